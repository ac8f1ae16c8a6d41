// The state one world start creates: chunk store, terrain, streaming and the
// chunk meshes, joined into one world context. Page-wide state (registry,
// scene, menus, multiplayer) stays outside and is passed in.
import { REGISTRY } from './blocks.js';
import { CHUNK_DIMS, createChunkStore } from './chunks.js';
import { COLD, createColdChunks } from './cold-chunks.js';
import { createStreaming, STREAMING } from './streaming.js';
import { createTerrain, genCol, heightAt, TERRAIN } from './terrain.js';
import { createChunkMeshes, MESH_STYLE } from '../render/chunk-meshes.js';
import { MAIN_FACE_RULE } from '../render/mesher.js';

// The column the player starts above, and how far above its top cell the feet go.
export const SPAWN = Object.freeze({ x: 8, z: 8, feetAboveTop: 3 });

// random: the page's source (the trees' seed is drawn from it); trees(wx,
// wz): a test's own tree draw (terrain.js), for worlds made in place.
// hooks: { tryFall(x, y, z), mpBroadcast(message) }, both doing nothing until
// the falling-blocks and multiplayer parts provide them; they can also be set
// later on world.hooks. sight and now: what the chunk meshes may be seen from
// (chunk-meshes.js) and the clock of cold chunks and of late mesh jobs, the
// page's own unless a test gives others. jobs: the page's job workers (jobs/setup-jobs.js), or
// null to do every job in place.
export function createWorld({
  scene,
  seed = 0,
  random = Math.random,
  trees = null,
  hooks,
  registry = REGISTRY,
  dims = CHUNK_DIMS,
  terrain = TERRAIN,
  faceRule = MAIN_FACE_RULE,
  meshStyle = MESH_STYLE,
  renderDistance = STREAMING.renderDistance,
  spawnAt = SPAWN,
  sparse,
  packed,
  peers,
  cold: coldSettings = COLD,
  sight,
  now,
  jobs = null,
}) {
  const store = createChunkStore({ dims, registry, hooks, sparse, packed, peers });
  const generator = createTerrain(store, { seed, random, terrain, trees });
  // Chunks whose meshes are released go cold: they are packed, and their
  // change times go once no mesh reads them.
  const chunkMeshes = createChunkMeshes({ store, scene, faceRule, style: meshStyle, sight, onRelease: (k) => cold.note(k), jobs, ...(now && { now }) });
  const cold = createColdChunks({
    store,
    isCold: (k) => chunkMeshes.release.released.has(k),
    wentCold: chunkMeshes.forgetChanges,
    now,
    settings: coldSettings,
  });
  const streaming = createStreaming({ store, generator, chunkMeshes, renderDistance, jobs });
  const { world, toBuild, hooks: worldHooks, idAt, setBlock, receiveBlock, schedule } = store;
  const { meshes, buildChunk } = chunkMeshes;
  const { ensureAround } = streaming;

  // The frame's rebuilds, then a few cold chunks packed. inFrame: false for
  // rebuilds worked off before the first frame.
  function remeshTick(limit, inFrame = true) {
    chunkMeshes.remeshTick(limit, inFrame);
    cold.packTick();
  }

  // Where the player's feet go at the spawn column, as the world stands now.
  function spawnFeet() {
    return { x: spawnAt.x, y: heightAt(generator, spawnAt.x, spawnAt.z) + spawnAt.feetAboveTop, z: spawnAt.z };
  }

  // Asks the job workers for the first square, before the page sets up the
  // rest of the world (spawn asks itself when this was not called).
  function askSpawn() {
    streaming.askSpawn(spawnAt.x, spawnAt.z);
  }

  // Generates the first square and returns where the player's feet go.
  function spawn() {
    streaming.spawnAround(spawnAt.x, spawnAt.z);
    return spawnFeet();
  }

  // No column or mesh is out with the job workers.
  const settled = () => streaming.spawning === null && streaming.asked.size === 0 && chunkMeshes.settled();

  return {
    store,
    streaming,
    chunkMeshes,
    cold,
    world,
    meshes,
    toBuild,
    hooks: worldHooks,
    idAt,
    setBlock,
    receiveBlock,
    schedule,
    generator,
    genCol: (wx, wz) => genCol(generator, wx, wz),
    heightAt: (wx, wz) => heightAt(generator, wx, wz),
    ensureAround,
    buildChunk,
    remeshTick,
    spawn,
    spawnFeet,
    whenSpawned: streaming.whenSpawned,
    askSpawn,
    settled,
  };
}

// setBlock is the one world operation reachable page-wide: the multiplayer
// handler exists before any world does and applies received edits only once
// a world has put its setBlock there.
export function publishSetBlock(worldContext, target = globalThis) {
  target.setBlock = worldContext.setBlock;
}
