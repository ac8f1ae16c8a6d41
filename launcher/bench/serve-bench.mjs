// Serving benchmark: the launcher against nginx over the same content tree, loaded
// with wrk on loopback. Prints figures; asserts nothing.
//
//   node launcher/bench/serve-bench.mjs [LAUNCHER] [TREE_WEB_DIR]
//
// Defaults are the release build (scripts/bench-serve.sh builds it first).

import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { cpus, tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { firstAnswer, startLauncher } from './launcher-start.mjs';

const launcherPath = resolve(process.argv[2] ?? 'build/release/launcher/blokkit');
const webDir = resolve(process.argv[3] ?? 'build/release/content/tree/web');
const seconds = Number(process.env.BENCH_SECONDS ?? 5);
const workers = cpus().length;

const loads = [
  { name: 'page /', path: '/', headers: [] },
  { name: 'texture /textures/stone.png', path: '/textures/stone.png', headers: [] },
  { name: 'range 64 KiB of /sounds/Music1.wav', path: '/sounds/Music1.wav', headers: ['Range: bytes=1000000-1065535'] },
];

function freePort() {
  return new Promise((done) => {
    const s = createServer().listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => done(port));
    });
  });
}

function wrk(port, load) {
  const args = ['-t', '1', '-c', '32', '-d', `${seconds}s`];
  for (const h of load.headers) args.push('-H', h);
  const out = execFileSync('wrk', [...args, `http://127.0.0.1:${port}${load.path}`], { encoding: 'utf8' });
  const rate = /Requests\/sec:\s+([\d.]+)/.exec(out);
  const errors = /Non-2xx or 3xx responses: (\d+)/.exec(out);
  if (errors) throw new Error(`${load.name}: ${errors[1]} failed answers`);
  return Number(rate[1]);
}

function residentKiB(pid) {
  const status = readFileSync(`/proc/${pid}/status`, 'utf8');
  return Number(/VmRSS:\s+(\d+)/.exec(status)[1]);
}

function startBrowserlessLauncher(scratch) {
  const emptyPath = join(scratch, 'no-browsers');
  mkdirSync(emptyPath);
  return startLauncher([launcherPath], { ...process.env, PATH: emptyPath });
}

async function startNginx(scratch) {
  const port = await freePort();
  const conf = join(scratch, 'nginx.conf');
  writeFileSync(conf, `
worker_processes ${workers};
pid ${scratch}/nginx.pid;
error_log ${scratch}/nginx-error.log;
daemon off;
events { worker_connections 1024; }
http {
  access_log off;
  sendfile on;
  keepalive_requests 100000;
  types { text/html html; image/png png; audio/wave wav; }
  server {
    listen 127.0.0.1:${port};
    root ${webDir};
    index index.html;
    autoindex on;
  }
}`);
  const child = spawn('nginx', ['-c', conf, '-p', scratch], { stdio: 'ignore' });
  await firstAnswer(port);
  return { child, port };
}

const scratch = mkdtempSync(join(tmpdir(), 'blokkit-bench-'));
const launcher = await startBrowserlessLauncher(scratch);
const nginx = await startNginx(scratch);
try {
  console.log(`wrk: 1 thread, 32 connections, ${seconds} s per run; nginx with ${workers} workers, the launcher with ${workers} threads`);
  console.log('load'.padEnd(40), 'launcher r/s'.padStart(14), 'nginx r/s'.padStart(12), 'ratio'.padStart(7));
  for (const load of loads) {
    const mine = wrk(launcher.port, load);
    const theirs = wrk(nginx.port, load);
    console.log(load.name.padEnd(40), mine.toFixed(0).padStart(14), theirs.toFixed(0).padStart(12), (mine / theirs).toFixed(2).padStart(7));
  }
  console.log(`launcher resident memory after the loads: ${(residentKiB(launcher.child.pid) / 1024).toFixed(1)} MiB`);
  console.log(`launcher start to first answered request: ${launcher.startMs.toFixed(1)} ms`);
} finally {
  launcher.child.kill();
  nginx.child.kill('SIGQUIT');
  rmSync(scratch, { recursive: true, force: true });
}
