// The program's processes, read from /proc: which of them run its pages,
// their resident and proportional memory and the CPU they have used.
import { readFileSync, readdirSync, readlinkSync } from 'node:fs';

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

// The resident memory of the process's own (its heaps and buffers), without
// the pages of its libraries: those come and go as the machine reclaims and
// reads them again, which is no growth of the process.
export function anonymousBytes(pid: number): number {
  const status = readFileSync(`/proc/${pid}/status`, 'utf8');
  return Number(/RssAnon:\s+(\d+)/.exec(status)?.[1] ?? 0) * 1024;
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

// What holds a process's proportional memory, by the kind of mapping:
// memory of its own (heaps, the script engine's, drawing buffers), the
// OpenGL code (Mesa's drivers and the LLVM its software renderer compiles with), WebKit's and the script
// engine's code, the program's own code, shared memory and other files.
export function proportionalByKind(pid: number): Map<string, number> {
  const kinds = new Map<string, number>();
  let kind = '';
  let smaps: string;
  let program: string;
  try {
    smaps = readFileSync(`/proc/${pid}/smaps`, 'utf8');
    program = readlinkSync(`/proc/${pid}/exe`);
  } catch {
    return kinds; // ended meanwhile
  }
  for (const line of smaps.split('\n')) {
    const mapping = /^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \S+\s*(.*)$/.exec(line);
    if (mapping) {
      const name = mapping[1]!;
      kind =
        name === '' || name.startsWith('[heap]') || name.startsWith('[stack')
          ? 'own memory'
          : /libLLVM|_dri\.so|libgallium|libGL|libEGL|libgbm/.test(name)
            ? 'OpenGL code'
            : /libwebkit|libjavascriptcore/.test(name)
              ? 'WebKit code'
              : name === program
                ? 'program code'
                : /memfd:|SYSV|\/dev\/shm/.test(name)
                  ? 'shared memory'
                  : 'other libraries and files';
      continue;
    }
    const pss = /^Pss:\s+(\d+)/.exec(line);
    if (pss) kinds.set(kind, (kinds.get(kind) ?? 0) + Number(pss[1]) * 1024);
  }
  return kinds;
}
