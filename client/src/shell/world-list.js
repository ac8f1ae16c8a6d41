// Draws the world list of the world screen from rows of world records.
import { element } from './dom.js';
// The empty-list text as pieces, a bold piece as { bold: text }: built from
// nodes, so no text here is ever read as markup.
const emptyListRow = (pieces) =>
  element('div', { className: 'emptyRow' }, pieces.map((piece) => (typeof piece === 'string' ? piece : element('b', { text: piece.bold }))));
function worldRow(row, { onPlay, onDelete }) {
  const play = element('button', { className: 'rbtn', text: 'Play' });
  const del = element('button', { className: 'rbtn del', text: 'Delete' });
  play.addEventListener('click', () => onPlay(row));
  del.addEventListener('click', () => onDelete(row));
  return element('div', { className: 'wrow' }, [
    element('div', { className: 'thumb' }),
    element('div', { className: 'winfo' }, [
      element('div', { className: 'wname', text: row.title }),
      element('div', { className: 'wmeta', text: row.details }),
    ]),
    play,
    del,
  ]);
}
// emptyList: the pieces of the empty-list row, or null for no such row.
export function renderWorldList(list, rows, { emptyList, onPlay, onDelete }) {
  const nodes = rows.map((row) => worldRow(row, { onPlay, onDelete }));
  if (emptyList) nodes.push(emptyListRow(emptyList));
  list.replaceChildren(...nodes);
}
