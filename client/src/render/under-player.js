// The ground under the player is built in the frame that needs it, never
// left to a worker, to the queue's budget or to the returns' turn: every
// chunk of the 5 x 5 columns around the player's that waits for a mesh
// (queued, out with a worker, or back into sight after a respawn far from
// where the player was), so no frame shows the player without ground.
import { packKey } from '../world/chunks.js';

// Columns around the player's whose waiting chunks are built at once.
export const UNDER_PLAYER = Object.freeze({ around: 2 });

// The layers a column may hold chunks in (the span of chunks.js keys).
const LAYERS = Object.freeze({ lowest: -8, highest: 7 });

// square: the player's chunk column and the square around it ({ cx, cz, r }).
// hasMesh(k); waits(k): chunk k waits for a mesh. Calls take(k, cx, cy, cz)
// for each chunk to build now.
export function takeUnderPlayer({ square, hasMesh, waits }, take) {
  const { around } = UNDER_PLAYER;
  for (let cx = square.cx - around; cx <= square.cx + around; cx++) {
    for (let cz = square.cz - around; cz <= square.cz + around; cz++) {
      for (let cy = LAYERS.lowest; cy <= LAYERS.highest; cy++) {
        const k = packKey(cx, cy, cz);
        if (!hasMesh(k) && waits(k)) take(k, cx, cy, cz);
      }
    }
  }
}
