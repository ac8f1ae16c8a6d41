// The ground under the player is built in the frame that needs it, never
// left to a worker or to the queue's budget: the player's chunk and its 8
// neighbours whenever they wait for a mesh, and the 5 x 5 around the feet
// among the chunks that came back into sight (a respawn far from where the
// player was), so no frame shows the player without ground.
import { packKey } from '../world/chunks.js';

// Columns around the player's: `beside` for every chunk waiting for a
// mesh, `returning` for chunks that came back into sight.
export const UNDER_PLAYER = Object.freeze({ beside: 1, returning: 2 });

// The layers a column may hold chunks in (the span of chunks.js keys).
const LAYERS = Object.freeze({ lowest: -8, highest: 7 });

// square: the player's chunk column and the square around it ({ cx, cz, r }).
// hasMesh(k); waits(k): chunk k waits for a mesh (queued, or with the
// workers); returning: the chunks that came back. Calls take(k, cx, cy, cz)
// for each chunk to build now.
export function takeUnderPlayer({ square, hasMesh, waits, returning }, take) {
  const { beside, returning: around } = UNDER_PLAYER;
  for (let cx = square.cx - around; cx <= square.cx + around; cx++) {
    for (let cz = square.cz - around; cz <= square.cz + around; cz++) {
      const near = Math.abs(cx - square.cx) <= beside && Math.abs(cz - square.cz) <= beside;
      for (let cy = LAYERS.lowest; cy <= LAYERS.highest; cy++) {
        const k = packKey(cx, cy, cz);
        if (!hasMesh(k) && (returning.has(k) || (near && waits(k)))) take(k, cx, cy, cz);
      }
    }
  }
}
