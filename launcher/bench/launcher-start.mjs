// Starts a launcher for a benchmark and measures the time from the start of its
// process to the first answered request.

import { spawn } from 'node:child_process';
import { request } from 'node:http';

export function get(port, path) {
  return new Promise((done, fail) => {
    const req = request({ host: '127.0.0.1', port, path }, (res) => {
      res.resume();
      res.on('end', () => done(res.statusCode));
    });
    req.on('error', fail);
    req.end();
  });
}

export async function firstAnswer(port) {
  for (;;) {
    try {
      return await get(port, '/');
    } catch {
      await new Promise((r) => setTimeout(r, 2));
    }
  }
}

// `command` is [program, ...args]; the port is read from the log line.
export async function startLauncher(command, env) {
  const started = performance.now();
  const child = spawn(command[0], command.slice(1), { env, stdio: ['ignore', 'ignore', 'pipe'] });
  const port = await new Promise((done, fail) => {
    let log = '';
    child.stderr.on('data', (d) => {
      log += d;
      const m = /startuje na http:\/\/127\.0\.0\.1:(\d+)\//.exec(log);
      if (m) done(Number(m[1]));
    });
    child.on('exit', (code) => fail(new Error(`launcher exited with ${code}: ${log}`)));
  });
  await firstAnswer(port);
  return { child, port, startMs: performance.now() - started };
}
