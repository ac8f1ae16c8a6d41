// What travels between peers, and the one gate every received value passes:
// messages come from other machines, so nothing in them is trusted.
import { isBlockId } from '../world/blocks.js';

// No player can edit outside this band of heights.
export const EDIT_HEIGHTS = Object.freeze({ min: -1, max: 32 });
// A sender key longer than this is not a peer id the signalling service gave.
const MAX_KEY = 64;
// Names are typed into a 16-character field; a longer one is not a player's.
export const MAX_NAME = 64;

const isPlainObject = (value) => typeof value === 'object' && value !== null && !Array.isArray(value);
const isFiniteNumber = (value) => typeof value === 'number' && Number.isFinite(value);
const isCoordinate = (value) => Number.isSafeInteger(value);
const isName = (value) => typeof value === 'string' && value.length <= MAX_NAME;

const CHECKS = {
  hello: () => true,
  pos: (m) => isFiniteNumber(m.x) && isFiniteNumber(m.y) && isFiniteNumber(m.z) && (typeof m.name !== 'string' || isName(m.name)),
  edit: (m, registry) =>
    isCoordinate(m.x) && isCoordinate(m.z) && isCoordinate(m.y) &&
    m.y >= EDIT_HEIGHTS.min && m.y <= EDIT_HEIGHTS.max && isBlockId(registry, m.id),
  name: (m) => isName(m.name),
  // A host tells its joiners that one of them has gone.
  leave: (m) => typeof m.from === 'string' && m.from !== '',
  // A joiner tells its host how many messages it has applied.
  ack: (m) => Number.isSafeInteger(m.n) && m.n >= 0,
};

export const isKnownKind = (kind) => Object.hasOwn(CHECKS, kind);

// The message when it may be handled, else null. Kinds this page does not
// know pass (a host relays them for peers that do); `from`, when present,
// must be a short string.
export function validMessage(value, registry) {
  if (!isPlainObject(value) || typeof value.t !== 'string') return null;
  if (value.from !== undefined && !(typeof value.from === 'string' && value.from.length <= MAX_KEY)) return null;
  const check = isKnownKind(value.t) ? CHECKS[value.t] : null;
  return !check || check(value, registry) ? value : null;
}

// What a host sends its other joiners when joiner `from` has gone. Peers of
// an older protocol ignore the kind.
export const leaveMessage = (from) => ({ t: 'leave', from });

// The name an avatar shows: a position's name, or "Player" when it has none.
export const shownName = (name) => (typeof name === 'string' && name !== '' ? name : 'Player');

export const positionMessage = (pos, playerName) => ({ t: 'pos', x: pos.x, y: pos.y, z: pos.z, name: shownName(playerName) });

// What a host passes on of a message: only the fields its kind defines,
// so that a sender's padding costs nobody (a kind this page does not know
// goes as it came, and is counted by its length). Positions and names carry
// the joiner's peer id, so that the other joiners can tell the remote
// players apart; the host's own carry none.
const PASSED_ON = {
  edit: ({ x, y, z, id }) => ({ t: 'edit', x, y, z, id }),
  pos: ({ x, y, z, name }, from) => withSender({ t: 'pos', x, y, z, ...(typeof name === 'string' ? { name } : {}) }, from),
  name: ({ name }, from) => withSender({ t: 'name', name }, from),
  leave: ({ from }) => ({ t: 'leave', from }),
};
const withSender = (message, from) => (typeof from === 'string' ? { ...message, from } : message);

export function passedOn(message, senderId) {
  const encode = PASSED_ON[message.t];
  return encode ? encode(message, senderId) : message;
}

// The number a joiner gives its own edit when its host sends its edits back
// in the room's order (an int32, as the host keeps it).
export const editNumber = (message) => (Number.isInteger(message.n) && message.n >= 0 && message.n < 2 ** 31 ? message.n : -1);

// The room code typed into the join form, when it is one.
export const joinCodeFrom = (text) => {
  const code = String(text ?? '').trim();
  return /^[0-9]{4}$/.test(code) ? code : null;
};

export function nicknameFrom(text) {
  return String(text ?? '').trim().slice(0, 16) || 'Player';
}

export const rndRoom = (random = Math.random) => String(Math.floor(1000 + random() * 9000));
export const rndId = (random = Math.random) => String(Math.floor(10000 + random() * 89999));
export const hostPeerId = (code) => `bkt-${code}`;
