// What received edits may make the store hold. Another player's edits are
// kept as they come, but a write into a chunk this page holds nothing of
// makes the chunk, each new cell of a chunk kept sparse or packed an entry,
// and each edit where generation can still reach a record entry: one
// stranger's flood of such writes must not run the page out of memory. Only
// what other players add is counted: the world's own writes (terrain, falls,
// water) and the player's never meet the bound, but a chunk that the falls
// of a received edit make plain is held because of that edit, and counted.
//
// Each figure is the heap the structure holds in Node (8-byte pointers, more
// than the page's 4) with the real world, far chunks under the text keys far
// coordinates get, averaged over its tables' growth steps; the figures move
// by a tenth or so from run to run (peer-bound-heap.mjs prints them, and
// peer-bound.test.mjs holds each count within 1.5 times of them).
// chunkBytes: one far chunk of one received cell with every table it
// enters: the store's chunk (its entry in `held`, the sparse record and its
// array of one entry), the release bookkeeping of chunk-meshes.js that holds
// its rebuild until its column comes into sight (`released`, `byColumn`),
// its change time and its entry among the chunks going cold: 480 to 500
// bytes among 5,000 such chunks, about 300 among 60,000 once the change
// times and cold entries have gone (far-flood-bench.mjs). Out of sight it
// has no entry in the rebuild queue, `returning` or the build times: 460.
// cellBytes: one more entry of a sparse chunk or of a packed chunk's patch,
// 8 bytes and its array's spare room as it grows: 9 to 11, 10.
// roomBytes: a sparse chunk's second cell, whose array of one entry gives
// way to one with room for 17: 120 to 150 with the cell, 130.
// patchBytes: a packed chunk's patch, made by its first received cell: the
// array and its room, and the chunk's change time back (it went when the
// chunk went cold): 190 to 260 with the cell, 210.
// recordBytes: the record of the cells generation keeps in a column no
// generation has finished around (edited-cells.js): its entry in the map of
// records, its key and its Set, 230 to 260 with a first cell, 210.
// recordCellBytes: one more cell of it, a Set entry and its table's room:
// 20 in a full table, 40 in one just doubled, 27 averaged: 28.
// plainBytes: a chunk that a received edit or the falls it set off made
// plain (a sparse one past its 1,024 cells, a packed one past its patch or
// thawed by a fall), counted until it is packed again in place of what its
// form counted: 8,192 cells and the array's objects, 8,400 for a packed
// chunk thawed, 9,100 to 9,700 for a far sparse one, whose tables stay:
// 8,800.
// mostBytes: 40 MB.
// - Honest: a friend building at the fastest honest rate of 120 edits a
//   second, every edit a new cell of a column this page has not generated,
//   adds 120 × (10 + 28) = 4,560 bytes a second, and a new chunk, its room
//   and a record every 256 edits or more (a wall one block thick across a
//   chunk) 120 / 256 × (460 + 130 + 210) = 375: 17.8 MB an hour, about 2.4
//   hours of it without a pause before the bound (9.4 at a builder's usual
//   30 a second). Cells of a chunk that turns plain (past 1,024 of them)
//   leave the count for the plain chunk's 8,800; cells of a chunk whose
//   column this page generates leave it, and records once the columns
//   around theirs are generated.
// - A flood: a sender's budget lets through 160 edits a second and up to
//   600 s of credit, 96,000 + 96,000 edits in 10 minutes; each in a chunk of
//   its own they would take 192,000 × 626 (with change times) = 120 MB. The
//   bound stops them at 40 MB / (460 + 10 + 210 + 28) = 59,200 chunks, 33 MB
//   of heap after the burst and 30 MB at the end, once the change times
//   have gone (far-flood-bench.mjs). Into the packed chunks of a long flight
//   (3,206 of them), each edit a break whose falls may thaw its chunk, they
//   hold 14 MB after the burst, 11.8 MB of it counted, and 1.9 MB once the
//   thawed chunks are packed again (packed-flood-bench.mjs).
export const PEER_BOUND = Object.freeze({
  chunkBytes: 460,
  cellBytes: 10,
  roomBytes: 130,
  patchBytes: 210,
  recordBytes: 210,
  recordCellBytes: 28,
  plainBytes: 8800,
  mostBytes: 40 * 2 ** 20,
});

// The count kept against the bound. Its figures live on the store record
// (`store`), where tests and benchmarks read them: cells of sparse chunks;
// of those and of packed chunks' patches, the cells and chunks that
// received edits made, the sparse chunks whose entries they grew past the
// first and the patches they made; the chunks received edits made plain,
// counted until they are packed again; received writes refused. edits: the
// record of cells generation keeps (edited-cells.js), whose records count.
export function createPeerCount(store, edits, peers = PEER_BOUND) {
  // A bound without the records' figures counts them as nothing.
  const recordBytes = peers.recordBytes ?? 0;
  const recordCellBytes = peers.recordCellBytes ?? 0;
  const plainBytes = peers.plainBytes ?? 0;
  const roomBytes = peers.roomBytes ?? 0;
  const patchBytes = peers.patchBytes ?? 0;
  Object.assign(store, { sparseCells: 0, peerCells: 0, peerChunks: 0, peerRooms: 0, peerPatches: 0, peerPlain: new Set(), refused: 0 });
  // Bytes a received edit's record would add, owed while its write checks
  // its own room, so that both fit the bound or neither is kept.
  let owed = 0;
  // A received edit is being written: what it, and the falls it sets off
  // (the world's own writes, never refused), make plain is held because of it.
  let receiving = false;

  // What received edits made of a held chunk counts.
  const formBytes = (form) => (form.byPeer ? peers.chunkBytes : 0) + form.peerCells * peers.cellBytes +
    (form.peerRoom ? roomBytes : 0) + (form.patch ? patchBytes : 0);

  function peerBytes() {
    const records = edits.peer.size * recordBytes + edits.peerCells * recordCellBytes;
    const forms = store.peerChunks * peers.chunkBytes + store.peerCells * peers.cellBytes + store.peerRooms * roomBytes + store.peerPatches * patchBytes;
    return forms + store.peerPlain.size * plainBytes + records;
  }

  const hasRoom = (bytes) => peerBytes() + owed + bytes <= peers.mostBytes;

  function refuse() {
    store.refused++;
    return -1;
  }

  const count = {
    peerBytes,
    refuse,
    // write() with receiving set for its time.
    receive(write) {
      receiving = true;
      try {
        write();
      } finally {
        receiving = false;
      }
    },
    // Whether the record a received edit of this cell needs fits; owed until paid().
    oweRecord(cx, cz, cell) {
      const [records, cells] = edits.costOf(cx, cz, cell);
      owed = records * recordBytes + cells * recordCellBytes;
      if (owed === 0 || hasRoom(0)) return true;
      owed = 0;
      refuse();
      return false;
    },
    paid() {
      owed = 0;
    },
    madePlain(k) {
      if (receiving) store.peerPlain.add(k);
    },
    packed(k) {
      store.peerPlain.delete(k);
    },
    // What a received edit makes plain is counted in place of the form.
    plainRoom: (form) => hasRoom(plainBytes - (form ? formBytes(form) : 0)),
    newChunkRoom: () => hasRoom(peers.chunkBytes + peers.cellBytes),
    // A second entry grows a sparse array out of its first one's room.
    sparseRoom: (grows) => hasRoom(peers.cellBytes + (grows ? roomBytes : 0)),
    patchRoom: (form) => hasRoom(peers.cellBytes + (form.patch === null ? patchBytes : 0)),
    newSparse(form, peer) {
      store.sparseCells++;
      if (!peer) return;
      form.peerCells = 1;
      form.byPeer = true;
      store.peerCells++;
      store.peerChunks++;
    },
    sparseGrew(form, added, peer, grows) {
      store.sparseCells += added;
      if (peer) {
        form.peerCells += added;
        store.peerCells += added;
      }
      if (grows && added) {
        form.peerRoom = true;
        store.peerRooms++;
      }
    },
    // Received edits alone make a patch.
    patchGrew(form, before) {
      if (before === 0) store.peerPatches++;
      const added = form.patch.length - before;
      form.peerCells += added;
      store.peerCells += added;
    },
    // A sparse or patched chunk that becomes plain leaves the counts.
    leave(form, sparseCells) {
      store.sparseCells -= sparseCells;
      store.peerCells -= form.peerCells;
      if (form.byPeer) store.peerChunks--;
      if (form.peerRoom) store.peerRooms--;
      if (form.patch) store.peerPatches--;
    },
  };
  return count;
}
