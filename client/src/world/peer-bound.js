// What received edits may make the store hold. Another player's edits are
// kept as they come, but a write into a chunk this page holds nothing of
// makes the chunk, each new cell of a chunk kept sparse or packed an entry,
// and each edit where generation can still reach a record entry: one
// stranger's flood of such writes must not run the page out of memory. Only
// what other players add is counted: the world's own writes (terrain, falls,
// water) and the player's never meet the bound.
//
// chunkBytes: the heap one far chunk of one received cell takes with every
// table it enters: the store's chunk (its entry in `held`, the sparse record
// and its array of one entry) and the release bookkeeping of chunk-meshes.js
// that holds its rebuild until its column comes into sight (`released`,
// `byColumn`), 282 bytes; while they last, also its change time and its
// entry among the chunks going cold, 373 bytes in all. Out of sight it has
// no entry in the rebuild queue, `returning` or the build times. Measured
// in Node (8-byte pointers, more than the page's 4) with text keys, which
// far coordinates get (far-flood-bench.mjs prints the figure): counted as
// 380.
// cellBytes: one more entry of a sparse chunk or of a packed chunk's patch,
// 8 bytes, and its array's spare room as it grows (measured 10.9 a cell): 12.
// recordBytes: the record of the cells generation keeps in a column no
// generation has finished around (edited-cells.js): its entry in the map of
// records and its Set, 187 bytes with a first cell under number keys, 242
// under text keys, measured alone; in the far flood below a far chunk with
// its record measures 697 bytes while its change time lasts, against 373
// without one, so the record is counted as 280. recordCellBytes: one more
// cell of it, a Set entry and its table's spare room, measured 11 to 33 a
// cell as the table doubles, 20 to 25 in large ones: 25.
// plainBytes: a packed chunk that received edits made plain (its patch full,
// PACKED.patches), counted until it is packed again: 8,192 cells and the
// array's objects, 8,400.
// mostBytes: 40 MB.
// - Honest: a friend building at the fastest honest rate of 120 edits a
//   second, every edit a new cell of a column this page has not generated,
//   adds 120 × (12 + 25) = 4,440 bytes a second, and a new chunk and record
//   every 256 edits or more (a wall one block thick across a chunk) 120 /
//   256 × (380 + 280) = 309: 17 MB an hour, about 2.4 hours of it without a
//   pause before the bound (9.4 at a builder's usual 30 a second). Cells of
//   a chunk that turns plain (past 1,024 of them) or whose column this page
//   generates leave the count, and records once the columns around theirs
//   are generated.
// - A flood: a sender's budget lets through 160 edits a second and up to
//   600 s of credit, 96,000 + 96,000 edits in 10 minutes; each in a chunk of
//   its own they would take 192,000 × 697 (with change times) = 128 MB. The
//   bound stops them at 40 MB / (380 + 12 + 280 + 25) = 60,200 chunks, about
//   32 to 44 MB of heap after the burst (far-flood-bench.mjs, from run to
//   run) and 27 MB at the end, once the change times have gone. Into the packed
//   chunks of a long flight (3,206 of them), patched, they add 14 MB at the
//   most and 2.5 MB once the chunks their falls thawed are packed again
//   (packed-flood-bench.mjs).
export const PEER_BOUND = Object.freeze({
  chunkBytes: 380, cellBytes: 12, recordBytes: 280, recordCellBytes: 25, plainBytes: 8400, mostBytes: 40 * 2 ** 20,
});
