// Background music: three tracks from a stock-audio CDN played in turn, the
// second first. A track that cannot be fetched or played leaves the game
// silent: no message and no retry.

export const MUSIC = Object.freeze({
  host: 'https://cdn.pixabay.com',
  tracks: Object.freeze([
    '/download/audio/2022/11/17/audio_821cd23b2b.mp3',
    '/download/audio/2022/08/04/audio_2d0016e332.mp3',
    '/download/audio/2021/11/23/audio_83383842f4.mp3',
  ]),
});

export const musicTracks = MUSIC.tracks.map((path) => MUSIC.host + path);

// audio: the page's audio element. Returns playNextTrack, also run whenever a track ends.
export function setupMusic(audio, tracks = musicTracks) {
  const state = { currentTrack: 0, playNextTrack };
  function playNextTrack() {
    state.currentTrack = (state.currentTrack + 1) % tracks.length;
    audio.src = tracks[state.currentTrack];
    // A refused play (no user gesture, no network) rejects; silence is the answer.
    Promise.resolve(audio.play()).catch(() => {});
  }
  audio.addEventListener('ended', playNextTrack);
  return state;
}
