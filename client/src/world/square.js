// The square of chunk columns kept generated around the player: its centre
// column (cx, cz) and its radius r, in chunks; `extra` chunks wider.
export function inSquare(square, cx, cz, extra = 0) {
  const r = square.r + extra;
  return Math.abs(cx - square.cx) <= r && Math.abs(cz - square.cz) <= r;
}
