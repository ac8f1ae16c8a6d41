// Multiplayer on a page: the room (hosting and joining from the world screen's
// panels) and the avatars of remote players, set up once at page load; a world
// start then joins them to the running world.
import { REGISTRY } from '../world/blocks.js';
import { $ } from '../shell/dom.js';
import { createAvatars } from './avatars.js';
import { positionMessage } from './messages.js';
import { createRoom } from './room.js';

// game: the page's game record (the running world, once there is one).
// view: the page's scene and camera. Edits may carry any id of the full
// block table: a page whose own registry lacks one does not write it, but
// as a host still passes it on to joiners who know it.
export function setupNet({ win, game, view }) {
  const doc = win.document;
  const avatars = createAvatars({ doc, view, win });
  const room = createRoom({
    peerClass: () => win.Peer,
    ui: {
      alert: (text) => win.alert(text),
      showRoom: (code) => {
        $('#roomCode', doc).textContent = code || '----';
      },
      joinForm: () => ({ code: $('#joinCode', doc).value, name: $('#joinName', doc).value }),
    },
    avatars,
    applyEdit: ({ x, y, z, id }) => game.world?.receiveBlock(x, y, z, id),
    clock: () => win.performance.now(),
    registry: REGISTRY,
  });
  $('#btnHost', doc).addEventListener('click', room.host);
  $('#btnStopHost', doc).addEventListener('click', room.stop);
  $('#btnJoin', doc).addEventListener('click', room.join);
  // A page that closes or reloads (the pause menu's Exit) closes its
  // connections itself: the others remove its avatar at once, instead of
  // waiting out a lost connection.
  win.addEventListener('pagehide', () => room.leave());

  // At a world start, once the scene exists and before the world's blocks:
  // a record that says "host" or "join" starts it as its button would.
  function enterWorld(save) {
    avatars.joinScene();
    if (save.mp === 'host') room.host();
    else if (save.mp === 'join') room.join();
  }

  // The frame loop's steps: positions go out while a peer exists.
  const frameSteps = (player, save) => ({
    hasPeer: room.hasPeer,
    broadcastPos: () => room.mpBroadcast(positionMessage(player.pos, save.playerName)),
  });

  return { room, avatars, enterWorld, firstFrame: avatars.placeTags, mpBroadcast: room.mpBroadcast, frameSteps };
}
