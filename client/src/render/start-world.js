// Starts the world of a record. Until the renderer and frame loop arrive it
// only shows the record's mode and name in the HUD.
export function startWorld(save) {
  document.querySelector('#modeLbl').textContent = save.mode;
  document.querySelector('#dbg-world').textContent = save.name;
}
