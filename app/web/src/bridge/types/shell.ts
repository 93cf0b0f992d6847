// The application shell: start-up warnings, errors, the breaker, settings'
// theme, updates and permissions.
export interface ShellCommands {
  startup_warnings: { args: Record<string, never>; value: string[] };
}

export interface ShellEvents {
  'app://error': string;
}
