// A token bucket: full at the start, refilled at `rate` a second. While its
// owner keeps it busy it holds at most `burst`; after a silence (ms) it may
// hold the silence's worth, up to `credit`, and tokens so earned stay until
// spent. Over any stretch of time at most the tokens held at its start plus
// the rate times its length pass.
export function createBucket({ rate, burst, credit = 0 }, now) {
  const b = {
    tokens: burst,
    at: now,
    refill(t, silence = 0) {
      const ceiling = Math.max(burst, Math.min((silence / 1000) * rate, credit));
      b.tokens = Math.min(b.tokens + (Math.max(0, t - b.at) / 1000) * rate, Math.max(b.tokens, ceiling));
      b.at = t;
    },
    take(count = 1) {
      if (b.tokens < count) return false;
      b.tokens -= count;
      return true;
    },
  };
  return b;
}
