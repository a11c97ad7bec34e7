// A loopback stand-in of the chat-completion service in a process of its own,
// so that neither the program nor curl waits on the event loop that drives
// the page. Run with child_process.fork: it sends { port } once listening;
// { delayMs, notify } sets the answer delay and whether each request is
// reported ({ seen }); { take: true } answers with the bodies seen since the
// last take (base64).
import http from 'node:http';

const answer = JSON.stringify({ choices: [{ index: 0, message: { role: 'assistant', content: 'Resumen breve.' } }] });
let delayMs = 0;
let notify = false;
let bodies = [];
const server = http.createServer((req, res) => {
  const chunks = [];
  req.on('data', (c) => chunks.push(c));
  req.on('end', () => {
    bodies.push(Buffer.concat(chunks));
    if (notify) process.send({ seen: bodies.length });
    const reply = () => {
      res.writeHead(200, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(answer) });
      res.end(answer);
    };
    if (delayMs > 0) setTimeout(reply, delayMs);
    else reply();
  });
});
server.keepAliveTimeout = 30000;
process.on('message', (m) => {
  if (typeof m.delayMs === 'number') delayMs = m.delayMs;
  if (typeof m.notify === 'boolean') notify = m.notify;
  if (m.take) {
    process.send({ bodies: bodies.map((b) => b.toString('base64')) });
    bodies = [];
  }
});
process.on('disconnect', () => process.exit(0));
server.listen(0, '127.0.0.1', () => process.send({ port: server.address().port }));
