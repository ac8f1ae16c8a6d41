// A PeerJS signalling service on loopback for the browser tests, run as its
// own process: the server keeps timers that no close ends, so the tests end
// it by killing the process. Prints the port it listens on, then serves.
import { PeerServer } from 'peer';

PeerServer({ host: '127.0.0.1', port: 0, path: '/' }, (server) => {
  process.stdout.write(`${server.address().port}\n`);
});
