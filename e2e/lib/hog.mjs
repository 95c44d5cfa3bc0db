// A CPU hog a journey starts and ends itself: one busy loop per core.
import { spawn } from 'node:child_process';
import os from 'node:os';

export function startHog() {
  const loops = Array.from({ length: os.availableParallelism() }, () =>
    spawn(process.execPath, ['-e', 'for (;;) {}'], { stdio: 'ignore' }));
  return () => {
    for (const loop of loops) loop.kill('SIGKILL');
  };
}
