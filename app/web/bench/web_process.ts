// The program's processes, read from /proc: which of them run its pages,
// their resident and proportional memory and the CPU they have used.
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

// `program` and every process below it (its web and network processes,
// the speech engine).
export function processTree(program: number): number[] {
  const parents = new Map<number, number>();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const ppid = /^PPid:\s+(\d+)$/m.exec(readFileSync(`/proc/${entry}/status`, 'utf8'))?.[1];
      if (ppid) parents.set(Number(entry), Number(ppid));
    } catch {
      // gone meanwhile
    }
  }
  const tree = [program];
  for (let i = 0; i < tree.length; i++)
    for (const [pid, ppid] of parents) if (ppid === tree[i] && !tree.includes(pid)) tree.push(pid);
  return tree;
}

// Proportional memory: each page shared with other processes counts for
// its share, so the figures of several processes add up.
export function proportionalBytes(pid: number): number {
  try {
    const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    return Number(/^Pss:\s+(\d+)/m.exec(rollup)?.[1] ?? 0) * 1024;
  } catch {
    return 0;
  }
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
