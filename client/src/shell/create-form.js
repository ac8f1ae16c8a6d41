// The create form of the world screen: its choice lists and the reading of its fields.
import { $, show } from './dom.js';
export const MODES = Object.freeze([
  { value: 'survival', label: 'Survival (2×2 craft, E)' },
  { value: 'creative', label: 'Creative' },
]);
// panel: the element shown exactly while this choice is selected.
export const MP_CHOICES = Object.freeze([
  { value: 'sp', label: 'Singleplayer' },
  { value: 'host', label: 'Multiplayer — Host', panel: '#mpHost' },
  { value: 'join', label: 'Multiplayer — Join', panel: '#mpJoin' },
]);
// The first choice ends up selected, as a new list selects its first option.
function fillChoices(select, choices) {
  select.replaceChildren(...choices.map(({ value, label }) => new Option(label, value)));
}
export function showMpPanel(value) {
  for (const { value: choice, panel } of MP_CHOICES) if (panel) show($(panel), choice === value);
}
export function setupCreateForm() {
  fillChoices($('#cwMode'), MODES);
  fillChoices($('#cwMP'), MP_CHOICES);
  $('#cwMP').addEventListener('change', (event) => showMpPanel(event.target.value));
}
export function readCreateForm() {
  return {
    name: $('#cwName').value,
    mode: $('#cwMode').value,
    seed: $('#cwSeed').value,
    mp: $('#cwMP').value,
    nickname: $('#joinName').value,
  };
}
// Mode and multiplayer choices stay as they are.
export function fillRandom(records) {
  $('#cwName').value = records.rndWorld();
  $('#cwSeed').value = String(records.rndSeed());
}
