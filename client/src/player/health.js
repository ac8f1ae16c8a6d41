// Survival health: drowning after five seconds with the head under water,
// damage from hard landings, and death with a new start at the spawn column.
// Creative mode never runs these steps.

export const HEALTH = Object.freeze({
  max: 20,
  drownAfter: 5, // s of game time with the head under water
  drownEvery: 1000, // ms of real time between hits
  drownHit: 2,
  safeLanding: 8, // units/s: landings faster than this hurt, 1 HP per unit/s beyond
});

// now(): real time in ms. respawn(): puts the feet back at the spawn column.
// dialog(text): the blocking death message.
export function createHealth({ player, now, respawn, dialog, settings = HEALTH }) {
  const state = { inWaterTime: 0, lastDmgTime: 0 };

  function hurt(points) {
    player.hp = Math.max(0, player.hp - points);
    // Reaching 0 under water ends in death as a landing does, never in a
    // game that goes on at 0 HP.
    if (player.hp <= 0) die();
  }

  function die() {
    dialog('You died!');
    respawn();
    player.hp = settings.max;
  }

  // Before any motion of the frame.
  function drowning(dt, headInWater) {
    if (!headInWater) {
      state.inWaterTime = 0;
      return;
    }
    state.inWaterTime += dt;
    const t = now();
    if (state.inWaterTime > settings.drownAfter && t - state.lastDmgTime > settings.drownEvery) {
      state.lastDmgTime = t;
      hurt(settings.drownHit);
    }
  }

  // After the vertical move: vy0 the frame's starting vertical speed, water
  // whether the feet were in water at its start.
  function fallDamage(vy0, water) {
    if (!(vy0 < -settings.safeLanding) || player.vel.y !== 0 || water) return;
    const dmg = Math.floor(Math.abs(vy0) - settings.safeLanding);
    if (dmg > 0) hurt(dmg);
  }

  return { state, drowning, fallDamage };
}
