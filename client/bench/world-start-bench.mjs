// World start in headless Chromium (software WebGL on this machine): time from
// the Play click to the first drawn frame, then frames per second standing at
// the spawn for 10 s, at two window sizes. Prints figures; asserts nothing.
//
//   BLOKKIT_EXE=build/release/launcher/blokkit node client/bench/world-start-bench.mjs

import { newPlayer, startBrowser, startLauncher } from '../e2e/harness.mjs';

process.env.BLOKKIT_EXE ??= 'build/release/launcher/blokkit';
const SIZES = [{ width: 1280, height: 720 }, { width: 640, height: 360 }];
const SECONDS = Number(process.env.BENCH_SECONDS ?? 10);
const RECORD = { name: 'bench', mode: 'creative', seed: 12345, mp: 'sp', playerName: 'Player' };

async function measure(browser, url, viewport) {
  const { context, page } = await newPlayer(browser, { viewport });
  await page.goto(url);
  await page.evaluate((r) => localStorage.setItem(`bkt_world_${r.name}`, JSON.stringify(r)), RECORD);
  await page.click('#btnPlay1');
  const clicked = Date.now();
  await page.click('#worldList .wrow button:text-is("Play")');
  await page.waitForSelector('canvas', { timeout: 300_000 });
  await page.waitForSelector('.pageNotice', { state: 'detached', timeout: 300_000 });
  const firstFrameMs = Date.now() - clicked;
  const fps = await page.evaluate(
    (seconds) =>
      new Promise((done) => {
        let frames = 0;
        const start = performance.now();
        const count = () => {
          frames++;
          const elapsed = performance.now() - start;
          if (elapsed < seconds * 1000) requestAnimationFrame(count);
          else done(frames / (elapsed / 1000));
        };
        requestAnimationFrame(count);
      }),
    SECONDS,
  );
  await context.close();
  return { firstFrameMs, fps };
}

const launcher = await startLauncher();
const browser = await startBrowser();
try {
  console.log(`${'window'.padEnd(12)} ${'Play -> first frame'.padStart(20)} ${`fps over ${SECONDS} s`.padStart(16)}`);
  for (const size of SIZES) {
    const { firstFrameMs, fps } = await measure(browser, launcher.url, size);
    console.log(`${`${size.width}x${size.height}`.padEnd(12)} ${`${firstFrameMs} ms`.padStart(20)} ${fps.toFixed(1).padStart(16)}`);
  }
} finally {
  await browser.close();
  launcher.stop();
}
