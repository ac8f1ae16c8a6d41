// Marks the page with the client variant that started, so the page (and its
// tests) can tell that the bundled script ran.
export function markClientStarted(root, variant) {
  root.dataset.client = variant;
}
