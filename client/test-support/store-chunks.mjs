// Every chunk of a chunk store, whatever form holds it, as [key text, its
// cells as a plain array], in key order: two stores compare equal when a
// reader of either would see the same world.
import { keyText } from '../src/world/chunks.js';

export function storeChunks(store) {
  const size = store.dims.CHW * store.dims.CHH * store.dims.CHD;
  return [...store.world.keys(), ...store.held.keys()]
    .map((k) => [keyText(k), Array.from(store.cells(k, new Uint8Array(size)))])
    .sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0));
}
