// The four horizontal neighbours of a cell or a chunk column, as dx, dz
// pairs in one flat list: west, east, north, south, the order in which
// new chunks' neighbours are built.
export const SIDES = Object.freeze([-1, 0, 1, 0, 0, -1, 0, 1]);

// The same four in the order water spreads into them: east, west, south,
// north. With a budget of moves, the order decides which cells get water.
export const SPREAD_SIDES = Object.freeze([1, 0, -1, 0, 0, 1, 0, -1]);
