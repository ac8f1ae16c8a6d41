// Chunks gone cold are packed: a chunk whose mesh was released (out of every
// view) is packed once it has waited `after` ms, a few chunks a frame, so
// that hours of exploring keep a few hundred bytes a chunk instead of 8 KB.
// Whatever meshes or writes a packed chunk thaws it (chunks.js), but for
// received edits, kept as a patch, and reads of single cells; a thawed chunk
// waits again from then on. Reads and writes of a chunk that is still plain are
// not clocked, as that would cost every idAt: such a chunk is packed on time
// and thawed by its next reader, which costs microseconds.

// enabled: false packs nothing, as a yardstick for measuring. after: ms a
// chunk waits. perFrame: chunks packed in a frame at most (about 20 µs each
// on generated land); look: waiting entries looked at in a frame at most.
export const COLD = Object.freeze({ enabled: true, after: 5000, perFrame: 16, look: 64 });

// isCold(k): whether chunk k has no mesh because no view can show it.
// wentCold(k): told of each chunk that has waited and is cold, packed or not
// (a sparse one stays as it is). now(): ms.
export function createColdChunks({ store, isCold, wentCold = () => {}, now = () => performance.now(), settings = COLD }) {
  // Chunks that may go cold, by the time they were noted, oldest first: a
  // Map keeps its keys in the order they were set.
  const waiting = new Map();
  const cold = { enabled: settings.enabled, waiting, packs: 0, note, packTick };

  function note(k) {
    waiting.delete(k);
    waiting.set(k, now());
  }

  // Run once a frame, after the rebuilds.
  function packTick() {
    if (!cold.enabled || waiting.size === 0) return;
    const t = now();
    let looked = 0;
    let packed = 0;
    for (const [k, since] of waiting) {
      if (t - since < settings.after || packed >= settings.perFrame || looked >= settings.look) break;
      looked++;
      waiting.delete(k);
      if (!isCold(k)) continue;
      if (store.pack(k)) packed++;
      wentCold(k);
    }
    cold.packs += packed;
  }

  store.hooks.thawed = note;
  return cold;
}
