// The pause menu of a running world: pausing, the settings panel with the
// graphics preset and the render distance, and the way back to the title.
import { requestLock } from '../player/look.js';
import { $, show } from './dom.js';

// game: the page's game state (its `paused` flag); canvas(): the game canvas
// once a world runs. settings: { quality(value), renderDistance(value) }, what
// a choice changes.
export function setupPauseMenu({ win, game, canvas, settings }) {
  const doc = win.document;
  const menu = $('#pauseMenu', doc);
  const panels = { main: $('#pauseMain', doc), settings: $('#settingsMenu', doc) };
  const slider = $('#renderDist', doc);
  const sliderValue = $('#renderDistVal', doc);

  function showPanel(name) {
    show(panels.main, name === 'main');
    show(panels.settings, name === 'settings');
  }

  function togglePause(v = !game.paused) {
    game.paused = v;
    show(menu, v);
    if (v) {
      if (doc.pointerLockElement) doc.exitPointerLock();
    } else if (canvas()) {
      requestLock(canvas());
    }
  }

  $('#btnSettings', doc).addEventListener('click', () => showPanel('settings'));
  $('#btnBackToPause', doc).addEventListener('click', () => showPanel('main'));
  $('#btnExitPause', doc).addEventListener('click', () => win.location.reload());
  for (const radio of doc.querySelectorAll('input[name="quality"]')) {
    radio.addEventListener('change', () => radio.checked && settings.quality(radio.value));
  }
  // Dragging only shows the value; letting go commits it.
  slider.addEventListener('input', () => {
    sliderValue.textContent = slider.value;
  });
  slider.addEventListener('change', () => settings.renderDistance(Number(slider.value)));

  return { togglePause };
}
