// Spare vertex buffers for chunk builds. Fresh memory is the costliest part of
// a build (the first touch of every page), so buffers of released and
// outgrown meshes are kept, and a few are made ahead in quiet frames.
// A buffer holds three attributes of `capacity` floats each.

// ready: buffers kept made ahead; most: buffers kept at all; slack: a buffer
// serves builds down to 1/slack of its capacity; room: new buffers are this
// much larger than a typical build; perQuietFrame: buffers made in a frame
// whose rebuild budget was not used up.
export const POOL = Object.freeze({ ready: 16, most: 48, slack: 2, room: 1.5, perQuietFrame: 2 });

export const capacityOf = (buffer) => buffer.byteLength / 12;

export function createVertexPool(settings = POOL) {
  const buffers = [];
  // enabled: false makes every build take fresh memory, as a yardstick.
  const pool = { buffers, enabled: true, typical: 0, made: 0, taken: 0 };

  // The smallest kept buffer that fits `floats` without wasting more than the slack.
  function take(floats) {
    if (!pool.enabled) return null;
    let best = -1;
    for (let i = 0; i < buffers.length; i++) {
      const capacity = capacityOf(buffers[i]);
      if (floats <= capacity && floats * settings.slack >= capacity && (best < 0 || capacity < capacityOf(buffers[best]))) best = i;
    }
    if (best < 0) return null;
    const buffer = buffers[best];
    buffers[best] = buffers[buffers.length - 1];
    buffers.pop();
    pool.taken++;
    return buffer;
  }

  function giveBack(buffer) {
    if (pool.enabled && buffers.length < settings.most) buffers.push(buffer);
  }

  // Every build's size feeds the typical size that new buffers are made for.
  function noteBuild(floats) {
    pool.typical = pool.typical === 0 ? floats : pool.typical * 0.9 + floats * 0.1;
  }

  // Makes up to `count` buffers while fewer than `ready` are kept, each
  // written once so that its pages are in memory before a build needs them.
  function topUp(count) {
    for (let i = 0; pool.enabled && i < count && buffers.length < settings.ready && pool.typical > 0; i++) {
      const buffer = new ArrayBuffer(Math.ceil(pool.typical * settings.room) * 12);
      new Uint32Array(buffer).fill(0);
      buffers.push(buffer);
      pool.made++;
    }
  }

  return Object.assign(pool, { take, giveBack, noteBuild, topUp });
}
