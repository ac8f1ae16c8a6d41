// 16-bit PCM stereo WAV encoding for the game's sounds.

export const SAMPLE_RATE = 48000;
const CHANNELS = 2;
const BYTES_PER_SAMPLE = 2;
const BLOCK_ALIGN = CHANNELS * BYTES_PER_SAMPLE;
const HEADER_BYTES = 44;
const PCM_FORMAT = 1;

const toInt16 = (sample) => Math.round(Math.min(1, Math.max(-1, sample)) * 32767);

function writeHeader(view, dataBytes) {
  const ascii = (offset, text) => {
    for (let i = 0; i < text.length; i++) view.setUint8(offset + i, text.charCodeAt(i));
  };
  ascii(0, 'RIFF');
  view.setUint32(4, HEADER_BYTES - 8 + dataBytes, true);
  ascii(8, 'WAVE');
  ascii(12, 'fmt ');
  view.setUint32(16, 16, true);
  view.setUint16(20, PCM_FORMAT, true);
  view.setUint16(22, CHANNELS, true);
  view.setUint32(24, SAMPLE_RATE, true);
  view.setUint32(28, SAMPLE_RATE * BLOCK_ALIGN, true);
  view.setUint16(32, BLOCK_ALIGN, true);
  view.setUint16(34, BYTES_PER_SAMPLE * 8, true);
  ascii(36, 'data');
  view.setUint32(40, dataBytes, true);
}

// left and right: Float32Arrays of equal length, samples in [-1, 1].
export function encodeWav({ left, right }) {
  if (left.length !== right.length) throw new Error('channels differ in length');
  const dataBytes = left.length * BLOCK_ALIGN;
  const bytes = Buffer.alloc(HEADER_BYTES + dataBytes);
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  writeHeader(view, dataBytes);
  for (let frame = 0, offset = HEADER_BYTES; frame < left.length; frame++, offset += BLOCK_ALIGN) {
    view.setInt16(offset, toInt16(left[frame]), true);
    view.setInt16(offset + 2, toInt16(right[frame]), true);
  }
  return bytes;
}
