// Serving benchmark: the launcher against nginx over the same content tree, loaded
// with wrk on loopback, once with both on one processor (the launcher then runs
// one thread, nginx one worker) and once with both on all of them. Then clients
// that send endless trailers, to show what one connection can make it hold.
// Prints figures; asserts nothing.
//
//   node launcher/bench/serve-bench.mjs [LAUNCHER] [TREE_WEB_DIR]
//
// Defaults are the release build (scripts/bench-serve.sh builds it first).

import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { connect, createServer } from 'node:net';
import { cpus, tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { firstAnswer, startLauncher } from './launcher-start.mjs';

const launcherPath = resolve(process.argv[2] ?? 'build/release/launcher/blokkit');
const webDir = resolve(process.argv[3] ?? 'build/release/content/tree/web');
const seconds = Number(process.env.BENCH_SECONDS ?? 5);
// Runs of the two servers alternate, and each figure is the median of its runs,
// so that other load on the machine weighs on both alike.
const rounds = Number(process.env.BENCH_ROUNDS ?? 3);
const allProcessors = cpus().length;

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

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

function memoryMiB(pid, field) {
  const status = readFileSync(`/proc/${pid}/status`, 'utf8');
  return Number(new RegExp(`${field}:\\s+(\\d+)`).exec(status)[1]) / 1024;
}

// Runs on the first `processors` processors only.
const pinned = (processors, command) => ['/usr/bin/taskset', '-c', `0-${processors - 1}`, ...command];

function startBrowserlessLauncher(scratch, processors) {
  const emptyPath = join(scratch, 'no-browsers');
  mkdirSync(emptyPath, { recursive: true });
  return startLauncher(pinned(processors, [launcherPath]), { ...process.env, PATH: emptyPath });
}

async function startNginx(scratch, workers) {
  const port = await freePort();
  const conf = join(scratch, `nginx-${workers}.conf`);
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
  const [program, ...args] = pinned(workers, ['nginx', '-c', conf, '-p', scratch]);
  const child = spawn(program, args, { stdio: 'ignore' });
  await firstAnswer(port);
  return { child, port };
}

// `clients` connections that each send a chunked request whose trailer never
// ends, `bytesEach` bytes of it, as fast as the launcher takes them.
function endlessTrailers(port, clients, bytesEach) {
  const piece = Buffer.alloc(64 * 1024, 'a');
  const one = () => new Promise((done) => {
    const socket = connect(port, '127.0.0.1');
    let sent = 0;
    const pump = () => {
      while (sent < bytesEach && socket.write(piece)) sent += piece.length;
      if (sent >= bytesEach) socket.end();
    };
    socket.on('connect', () => {
      socket.write('GET / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n0\r\nX: ');
      pump();
    });
    socket.on('drain', pump);
    socket.on('data', () => {});
    socket.on('error', done);
    socket.on('close', done);
  });
  return Promise.all(Array.from({ length: clients }, one));
}

async function compare(scratch, processors) {
  const launcher = await startBrowserlessLauncher(scratch, processors);
  const nginx = await startNginx(scratch, processors);
  try {
    console.log(`\n${processors} processor(s): the launcher with ${processors} thread(s), nginx with ${processors} worker(s)`);
    console.log('load'.padEnd(40), 'launcher r/s'.padStart(14), 'nginx r/s'.padStart(12), 'ratio'.padStart(7));
    for (const load of loads) {
      const mineRuns = [], theirRuns = [];
      for (let r = 0; r < rounds; r++) {
        mineRuns.push(wrk(launcher.port, load));
        theirRuns.push(wrk(nginx.port, load));
      }
      const mine = median(mineRuns), theirs = median(theirRuns);
      console.log(load.name.padEnd(40), mine.toFixed(0).padStart(14), theirs.toFixed(0).padStart(12), (mine / theirs).toFixed(2).padStart(7));
    }
    console.log(`launcher resident memory after the loads: ${memoryMiB(launcher.child.pid, 'VmRSS').toFixed(1)} MiB`);
    console.log(`launcher start to first answered request: ${launcher.startMs.toFixed(1)} ms`);
    return launcher;
  } catch (e) {
    launcher.child.kill();
    throw e;
  } finally {
    nginx.child.kill('SIGQUIT');
  }
}

const scratch = mkdtempSync(join(tmpdir(), 'blokkit-bench-'));
try {
  console.log(`wrk: 1 thread, 32 connections, ${seconds} s per run; medians of ${rounds} alternating runs`);
  (await compare(scratch, 1)).child.kill();
  const launcher = await compare(scratch, allProcessors);
  try {
    await endlessTrailers(launcher.port, 4, 64 * 1024 * 1024);
    console.log(`\nafter 4 clients sending 64 MiB of trailer each: resident ${memoryMiB(launcher.child.pid, 'VmRSS').toFixed(1)} MiB, ` +
      `peak ${memoryMiB(launcher.child.pid, 'VmHWM').toFixed(1)} MiB`);
  } finally {
    launcher.child.kill();
  }
} finally {
  rmSync(scratch, { recursive: true, force: true });
}
