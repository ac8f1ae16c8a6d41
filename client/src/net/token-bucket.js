// A token bucket: it starts with `burst` tokens and gains `rate` a second,
// holding at most `credit` (no more than `burst` unless given): what a
// sender leaves unused, by a silence or by sending slowly, it may spend
// later up to that. Over any stretch of time at most the tokens held at its
// start plus the rate times its length pass.
export function createBucket({ rate, burst, credit = burst }, now) {
  const most = Math.max(burst, credit);
  const b = {
    tokens: burst,
    at: now,
    refill(t) {
      b.tokens = Math.min(most, b.tokens + (Math.max(0, t - b.at) / 1000) * rate);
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

// A bucket's limits for `rate` a second: a burst of `burstSeconds` of it,
// and a credit of `creditSeconds` (the burst unless given).
export const bucketLimits = (rate, { burstSeconds, creditSeconds = burstSeconds }) =>
  ({ rate, burst: rate * burstSeconds, credit: rate * creditSeconds });
