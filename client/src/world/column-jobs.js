// Chunk columns made by the job workers. Each column asked goes through one
// lifecycle: asked; then answered (made from the answer and drawn), or
// taken back from a worker that ended (asked again of a live one, once),
// or failed (made here). Either way it is made, or, once no worker is left,
// left to the frame that needs it; the meshes that waited for it go on
// when it is made (chunk-meshes.js markGenerated).
//
// The first square's columns beyond those under the spawn are all asked at
// once, and the first frame waits for them: one of them taken back or
// failed is made here at once.
import { jobsUsable, JOB_TAKEN } from '../jobs/job-pool.js';
import { packKey } from './chunks.js';
import { terrainIds, treeSeedOf } from './terrain.js';

// Times a column is asked again after its worker ended before it is made
// here: a column that ends every worker it goes to must not go round them.
const ASK_AGAIN = 1;

// jobs: the page's job workers (jobs/job-pool.js). make(x, z, column):
// puts the column into the store and draws it; column undefined: made here.
export function createColumnJobs({ store, generator, jobs, make }) {
  const { generated } = store;
  // Columns out with the workers: key -> the job's own record, so that an
  // answer for a column made here meanwhile finds its record gone.
  const asked = new Map();
  // The columns to ask for next, as x, z pairs from `next` on.
  const wanted = { list: [], next: 0, cx: NaN, cz: NaN, reach: -1 };
  // spawning: the keys of the first square's columns not made yet, while the
  // workers make them (null otherwise). spawned: what waits for them.
  const columns = { asked, spawning: null, pending, askSpawn, wantAround, askWanted, made, endSpawn, whenSpawned };
  const spawned = [];

  // The workers learn the columns' tables with the first column asked, once
  // the tree seed is drawn. A test's own tree draw (terrain.js createTerrain
  // `trees`) stays on the page: the workers draw from the tree seed.
  let told = false;
  function tellWorkers() {
    told = true;
    const { seed, terrain } = generator;
    jobs.broadcast({ setup: 'column', dims: store.dims, ids: terrainIds(store.registry), seed, terrain, treeSeed: treeSeedOf(generator) });
  }

  // Whether column k is still to come from a worker.
  function pending(k) {
    return asked.has(k) || columns.spawning?.has(k) === true;
  }

  // The spawn's columns, as x, z pairs, asked all at once.
  function askSpawn(list, cx, cz) {
    Object.assign(wanted, { list, next: 0, cx, cz, reach: -1 });
    columns.spawning = new Set();
    for (let i = 0; i < list.length; i += 2) columns.spawning.add(packKey(list[i], 0, list[i + 1]));
    askWanted();
  }

  // The columns of the square of `reach` around (cx, cz) not made yet,
  // nearest ring first.
  function wantAround(cx, cz, reach) {
    if (wanted.cx !== cx || wanted.cz !== cz || wanted.reach !== reach) {
      const list = [];
      for (let ring = 1; ring <= reach; ring++) {
        for (let x = cx - ring; x <= cx + ring; x++) {
          const step = x === cx - ring || x === cx + ring ? 1 : 2 * ring;
          for (let z = cz - ring; z <= cz + ring; z += step) if (!generated.has(packKey(x, 0, z))) list.push(x, z);
        }
      }
      Object.assign(wanted, { list, next: 0, cx, cz, reach });
    }
    askWanted();
  }

  // Asks the workers for the wanted columns, in order, while they have room.
  function askWanted() {
    const { list } = wanted;
    while (wanted.next < list.length && jobsUsable(jobs)) {
      const x = list[wanted.next];
      const z = list[wanted.next + 1];
      const k = packKey(x, 0, z);
      if (!generated.has(k) && !asked.has(k) && !ask(k, { x, z, tries: 0 })) return;
      wanted.next += 2;
    }
  }

  // The spawn's columns are all sent at once, the first frame waits for
  // every one of them; one asked again was counted when first asked.
  function ask(k, job) {
    const beyondRoom = job.tries > 0 || columns.spawning?.has(k) === true;
    if (!told) tellWorkers();
    if (!jobs.post('column', { cx: job.x, cz: job.z }, [], (result, why) => arrive(k, job, result, why), { beyondRoom })) return false;
    asked.set(k, job);
    return true;
  }

  // A column back from a worker goes into the store at once (between
  // frames, like a received edit) and is drawn.
  function arrive(k, job, result, why) {
    if (asked.get(k) === job) {
      asked.delete(k);
      if (result) make(job.x, job.z, result.column);
      else failed(k, job, why);
    }
    if (columns.spawning?.size === 0) endSpawn();
  }

  // A column its worker did not make: asked again of a live worker, or made
  // here. Without workers, one of the spawn is made here at once (the first
  // frame waits for it anyway); any other is left to the frame that needs
  // it, so that a pool that breaks does not make many in one callback.
  function failed(k, job, why) {
    const spawn = columns.spawning?.has(k) === true;
    const again = why === JOB_TAKEN && !spawn && job.tries < ASK_AGAIN;
    if (again && jobsUsable(jobs) && ask(k, { ...job, tries: job.tries + 1 })) return;
    if (spawn || jobsUsable(jobs)) make(job.x, job.z);
  }

  // Column k is made, whoever made it: an answer still out for it is dropped.
  function made(k) {
    asked.delete(k);
    columns.spawning?.delete(k);
  }

  // The spawn is over: all its columns are in, or the first frame came and
  // makes the rest. What waited for it runs.
  function endSpawn() {
    columns.spawning = null;
    for (const done of spawned.splice(0)) done();
  }

  // done() runs once the first square's columns are all in: at once when
  // no worker makes them.
  function whenSpawned(done) {
    if (columns.spawning) spawned.push(done);
    else done();
  }

  return columns;
}
