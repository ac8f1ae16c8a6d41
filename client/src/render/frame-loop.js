// The game's one main loop: one call per animation frame, running the steps of
// the running world in a fixed order and at fixed cadences.

export const LOOP = Object.freeze({
  maxDt: 0.05, // s: a slower frame advances the game by this much only
  remeshBudget: 48, // chunk rebuilds per frame
  waterEvery: 0.08, // s of game time between water steps
  waterBudget: 160,
  posEvery: 0.1, // s of game time between position messages
  fpsEvery: 1000, // ms between FPS writes
  startGameTime: 8000,
});

// Steps that later parts of the game fill in; a world runs without them.
const NO_STEPS = Object.freeze({
  showFps() {},
  writeDebug() {},
  dayNight() {},
  move() {},
  ensureAround() {},
  remeshTick() {},
  phys() {},
  wTick() {},
  hasPeer: () => false,
  broadcastPos() {},
  render() {},
});

// clock: { now() } in ms; requestFrame(callback) asks for the next frame.
// table: the budgets and cadences, LOOP unless a page runs its own.
export function createFrameLoop({ clock, requestFrame, isPaused = () => false, steps, table = LOOP }) {
  const run = { ...NO_STEPS, ...steps };
  const start = clock.now();
  const state = { last: start, frames: 0, prevTime: start, wT: 0, posAcc: 0, gameTime: table.startGameTime };

  function countFrame() {
    state.frames += 1;
    const now = clock.now();
    if (now >= state.prevTime + table.fpsEvery) {
      run.showFps(state.frames);
      state.frames = 0;
      state.prevTime = now;
    }
  }

  function waterStep(dt) {
    state.wT += dt;
    if (state.wT > table.waterEvery) {
      state.wT = 0;
      run.wTick(table.waterBudget);
    }
  }

  function positionStep(dt) {
    if (!run.hasPeer()) return;
    state.posAcc += dt;
    if (state.posAcc > table.posEvery) {
      state.posAcc = 0;
      run.broadcastPos();
    }
  }

  // The next frame is asked for first, so a step that throws ends only this frame.
  function loop(t) {
    requestFrame(loop);
    // The first frame's time stamp can be older than the loop's start: a
    // negative step would run the world backwards.
    const dt = Math.max(0, Math.min(table.maxDt, (t - state.last) / 1000));
    state.last = t;
    if (isPaused()) return run.render();
    countFrame();
    run.writeDebug();
    run.dayNight(dt, state);
    run.move(dt);
    run.ensureAround();
    run.remeshTick(table.remeshBudget);
    run.phys(dt);
    waterStep(dt);
    positionStep(dt);
    run.render();
  }

  return { state, loop, start: () => requestFrame(loop) };
}
