// The square of chunk columns kept generated around the player: its centre
// column (cx, cz) and its radius r, in chunks.
export function inSquare(square, cx, cz) {
  return Math.abs(cx - square.cx) <= square.r && Math.abs(cz - square.cz) <= square.r;
}
