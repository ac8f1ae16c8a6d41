// A job worker's whole script: receive, run, hand the buffers back. The page
// bundles it as text and starts it from a Blob URL (setup-jobs.js).
import { answerJob } from './job-answer.js';

const state = {};

self.onmessage = ({ data }) => {
  const answer = answerJob(state, data);
  if (answer) self.postMessage(answer.message, answer.transfer);
};
