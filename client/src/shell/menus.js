// The title and world screens: from the page's load to the start of one world.
// A page with a different world screen passes its differences as a variant.
import { fillRandom, readCreateForm, setupCreateForm } from './create-form.js';
import { $, show } from './dom.js';
import { deleteQuestion, WORLD_SLOTS } from './world-records.js';
import { renderWorldList } from './world-list.js';
// emptyList: the empty-list row as pieces (see world-list.js).
// onCreated, onCancel: run before the list is rebuilt.
export const MAIN_MENUS = Object.freeze({
  emptyList: ['No worlds yet. Fill the form on the left and press ', { bold: 'Create' }, '.'],
  onCreated() {},
  onCancel() {},
});
// records: from createWorldRecords; startWorld(save): starts the world of a record.
export function setupMenus({ records, startWorld, win = window, variant = MAIN_MENUS }) {
  function usedCount(keyCount = records.wKeys().length) {
    $('#cwCount').textContent = `World slots used: ${keyCount}/${WORLD_SLOTS}`;
  }
  function refreshWorldList() {
    const keys = records.wKeys();
    usedCount(keys.length);
    renderWorldList($('#worldList'), records.worldRows(keys), {
      emptyList: keys.length === 0 ? variant.emptyList : null,
      onPlay: (row) => boot(row.save),
      onDelete: deleteWorld,
    });
  }
  function deleteWorld(row) {
    if (!win.confirm(deleteQuestion(row))) return;
    records.wDel(row.keyName);
    refreshWorldList();
  }
  function createFromForm() {
    const { refusal } = records.createWorld(readCreateForm());
    if (refusal) {
      win.alert(refusal);
      return;
    }
    variant.onCreated();
    refreshWorldList();
  }
  function boot(save) {
    show($('#menuWorld'), false);
    startWorld(save);
  }
  setupCreateForm();
  $('#btnPlay1').addEventListener('click', () => {
    show($('#menuTitle'), false);
    show($('#menuWorld'), true);
    refreshWorldList();
  });
  // Browsers close only windows that a script opened; otherwise the page stays.
  $('#btnExit1').addEventListener('click', () => win.close());
  $('#btnRand').addEventListener('click', () => fillRandom(records));
  $('#btnCreate').addEventListener('click', createFromForm);
  $('#btnCancel').addEventListener('click', () => {
    variant.onCancel();
    refreshWorldList();
  });
  return { refreshWorldList, usedCount, boot };
}
