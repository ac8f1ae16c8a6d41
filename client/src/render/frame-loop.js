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
  firstFrameWait: 10000, // ms the first frame waits at most for the world to be ready
  readyPoll: 4, // ms between looks at whether it is
  helpSlice: 12, // ms of the workers' waiting jobs done on this thread before each look
  // Share of the first frame's wait this thread spends on the workers' jobs
  // at most. On two cores a page thread that helps more takes the core its
  // one worker needs (measured with one worker: a share of 0.5 left the wait
  // no shorter than 0.3 did, with a third more of this thread's script).
  helpShare: 0.25,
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
  ready: () => true,
  whileWaiting: () => false,
  hasPeer: () => false,
  broadcastPos() {},
  render() {},
});

// clock: { now() } in ms; requestFrame(callback) asks for the next frame;
// later(callback, ms) calls back after a while. table: the budgets and
// cadences, LOOP unless a page runs its own.
export function createFrameLoop({ clock, requestFrame, later = (callback, ms) => setTimeout(callback, ms), isPaused = () => false, steps, table = LOOP }) {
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

  // The first frame is asked for once the world is ready (its spawn made by
  // the job workers), so it shows the whole spawn. Meanwhile this thread does
  // some of the waiting jobs itself, for helpShare of the wait at most
  // (whileWaiting(ms) is true when it did). A world whose workers never
  // answer starts after firstFrameWait and builds what it shows in place.
  function startLoop() {
    const asked = clock.now();
    let helped = 0;
    const help = () => {
      const start = clock.now();
      if (helped > table.helpShare * (start - asked) || !run.whileWaiting(table.helpSlice)) return false;
      helped += clock.now() - start;
      return true;
    };
    const go = () => {
      if (run.ready() || clock.now() - asked >= table.firstFrameWait) requestFrame(loop);
      else later(go, help() ? 0 : table.readyPoll);
    };
    go();
  }

  return { state, loop, start: startLoop };
}
