// The web process behind the program's window, read from /proc: which
// process it is, its resident memory and the CPU it has used.
import { readFileSync, readdirSync } from 'node:fs';

// The web processes `program` started (one per page it shows).
export function webProcesses(program: number): number[] {
  const found: number[] = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const status = readFileSync(`/proc/${entry}/status`, 'utf8');
      if (/^Name:\s+WebKitWebProces/m.test(status) && new RegExp(`^PPid:\\s+${program}$`, 'm').test(status))
        found.push(Number(entry));
    } catch {
      // gone meanwhile
    }
  }
  return found;
}

export function residentBytes(pid: number): number {
  const status = readFileSync(`/proc/${pid}/status`, 'utf8');
  return Number(/VmRSS:\s+(\d+)/.exec(status)?.[1] ?? 0) * 1024;
}

// User and system time in clock ticks (a hundredth of a second).
export function cpuTicks(pid: number): number {
  const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1]!.split(' ');
  return Number(fields[11]) + Number(fields[12]);
}
