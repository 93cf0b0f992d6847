// The agents that take hand-offs, the agent apps on this computer, and the setting changes assistants ask for.
export interface AgentCommands {}

export interface AgentEvents {}
