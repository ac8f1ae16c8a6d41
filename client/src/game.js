// The page's game state that is not the world's, read across the client:
// the mode ("creative" until a world runs), the pause flag and, once a world
// runs, its record and the running world's parts.
export const game = { mode: 'creative', paused: false, save: null, world: null, player: null, look: null, frameLoop: null };

export const worldRunning = () => game.world !== null;
