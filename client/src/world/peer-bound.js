// What received edits may make the store hold. Another player's edits are
// kept as they come, but a write into a chunk this page holds nothing of
// makes the chunk, and each new cell of a chunk kept sparse an entry: one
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
// cellBytes: one more entry of a sparse chunk, 8 bytes, and its array's
// spare room as it grows (measured 10.9 a cell): 12.
// mostBytes: 40 MB.
// - Honest: a friend building at the fastest honest rate of 120 edits a
//   second, every edit a new cell of a chunk this page has not generated,
//   adds 120 × 12 = 1,440 bytes a second, and a new chunk every 256 edits or
//   more (a wall one block thick across a chunk) 120 / 256 × 380 = 178:
//   5.8 MB an hour, about 7 hours of it without a pause before the bound (28
//   at a builder's usual 30 a second). Cells of a chunk that turns plain
//   (past 1,024 of them) or whose column this page generates leave the count.
// - A flood: a sender's budget lets through 160 edits a second and up to
//   600 s of credit, 96,000 + 96,000 edits in 10 minutes; each in a chunk of
//   its own they would take 192,000 × 373 = 68 MB. The bound stops them at
//   40 MB / 392 = 107,000 chunks, about 40 MB of heap at the most and 30 MB
//   once the change times have gone.
export const PEER_BOUND = Object.freeze({ chunkBytes: 380, cellBytes: 12, mostBytes: 40 * 2 ** 20 });
