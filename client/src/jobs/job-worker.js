// A job worker's whole script: receive, run, hand the buffers back. The page
// bundles it as text and starts it from a Blob URL (setup-jobs.js).
import { answerMessage } from './job-answer.js';

const state = {};
const send = (message, transfer) => self.postMessage(message, transfer);

self.onmessage = ({ data }) => answerMessage(state, data, send);
