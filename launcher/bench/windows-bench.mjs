// The Windows executable beside the native one: file size, and the time from
// process start to the first answered request (median of several starts; under
// Wine with a Wine server kept running). Prints figures; asserts nothing.
//
//   node launcher/bench/windows-bench.mjs [NATIVE] [WINDOWS_EXE]

import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { startLauncher } from './launcher-start.mjs';

const native = resolve(process.argv[2] ?? 'build/release/launcher/blokkit');
const windowsExe = resolve(process.argv[3] ?? 'build/windows/launcher/blokkit.exe');
const runs = Number(process.env.BENCH_RUNS ?? 7);

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// Each launcher is ended at its first answer, well before it would open a window.
async function startTimes(command, env) {
  const times = [];
  for (let i = 0; i < runs; i++) {
    const launcher = await startLauncher(command, env);
    times.push(launcher.startMs);
    launcher.child.kill();
  }
  return times;
}

const scratch = mkdtempSync(join(tmpdir(), 'blokkit-winbench-'));
const noBrowsers = join(scratch, 'no-browsers');
mkdirSync(noBrowsers);
const wineEnv = { ...process.env, WINEPREFIX: join(scratch, 'prefix'), WINEDEBUG: '-all', WINEDLLOVERRIDES: 'mscoree,mshtml=' };
mkdirSync(wineEnv.WINEPREFIX);
try {
  execFileSync('wineserver', ['-p'], { env: wineEnv, stdio: 'ignore' });
  execFileSync('wine', ['wineboot', '-i'], { env: wineEnv, stdio: 'ignore' });
  const nativeTimes = await startTimes([native], { ...process.env, PATH: noBrowsers });
  const wineTimes = await startTimes(['wine', windowsExe], wineEnv);
  const row = (name, file, times) =>
    console.log(name.padEnd(24), `${(statSync(file).size / 1048576).toFixed(2)} MiB`.padStart(10),
      `${median(times).toFixed(1)} ms`.padStart(12), `(${times.map((t) => t.toFixed(0)).join(', ')})`);
  console.log('build'.padEnd(24), 'size'.padStart(10), 'start->answer'.padStart(12), `all ${runs} starts, ms`);
  row('native (Linux)', native, nativeTimes);
  row('blokkit.exe under Wine', windowsExe, wineTimes);
} finally {
  try {
    execFileSync('wineserver', ['-k'], { env: wineEnv, stdio: 'ignore' });
  } catch {
    // already gone
  }
  rmSync(scratch, { recursive: true, force: true });
}
