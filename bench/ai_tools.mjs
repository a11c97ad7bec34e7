// AI tool figures of the real program against a loopback stand-in of the
// chat-completion service. Prints the figures; not a test.
//
// 1. 200 sequential run_ai_tool calls from the page to a stand-in that answers
//    at once, against curl sending the same 200 bodies from one process (-K).
// 2. 16 runs left waiting on a stand-in that answers after 5 s: get_app_version
//    from the page while they wait against its idle figure, and the host's
//    resident memory growth.
//
//   node bench/ai_tools.mjs      (after bash scripts/build.sh)
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { once } from 'node:events';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { start, startXvfb } from '../e2e/lib/program.mjs';

const KEY = 'gsk_benchkey000000000000000000000000000000';
const CALLS = 200;
const WAITING = 16;
const DELAY_MS = 5000;

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const rssMiB = (pid) => {
  const line = readFileSync(`/proc/${pid}/status`, 'utf8').split('\n').find((l) => l.startsWith('VmRSS:'));
  return Number(line.split(/\s+/)[1]) / 1024;
};

// The stand-in: records every body, answers after `delayMs`.
const stand = { delayMs: 0, bodies: [] };
const answer = JSON.stringify({ choices: [{ index: 0, message: { role: 'assistant', content: 'Resumen breve.' } }] });
const server = http.createServer((req, res) => {
  const chunks = [];
  req.on('data', (c) => chunks.push(c));
  req.on('end', () => {
    stand.bodies.push(Buffer.concat(chunks));
    const reply = () => {
      res.writeHead(200, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(answer) });
      res.end(answer);
    };
    if (stand.delayMs > 0) setTimeout(reply, stand.delayMs);
    else reply();
  });
});
server.keepAliveTimeout = 30000;
await new Promise((r) => server.listen(0, '127.0.0.1', r));
const base = `http://127.0.0.1:${server.address().port}`;

const xvfb = await startXvfb();
const program = await start({ name: 'bench-ai', display: xvfb.display, env: { LUMANTO_AI_BASE: base, LUMANTO_LOG: 'info' } });
const scratch = mkdtempSync(path.join(os.tmpdir(), 'lumanto-bench-ai-'));
try {
  const main = await program.page('main');
  const saved = await program.invoke('main', 'save_groq_key', { apiKey: KEY });
  if (!saved.ok) throw new Error(`save_groq_key: ${saved.error}`);

  // 1. Sequential calls that answer at once.
  const text = 'Lumanto Desktop reúne herramientas de PDF, medios y texto en el equipo del usuario. '.repeat(8);
  const request = { slug: 'text-summarizer', options: { text, length: 'short' } };
  const warm = await program.invoke('main', 'run_ai_tool', { request });
  if (!warm.ok) throw new Error(`run_ai_tool: ${warm.error}`);
  stand.bodies = [];
  const { pageMs, callMedian } = await main.evaluate(async (n, req) => {
    const host = window.__LUMANTO_HOST__;
    const each = [];
    const t0 = performance.now();
    for (let k = 0; k < n; k++) {
      const t = performance.now();
      await host.invoke('run_ai_tool', { request: req });
      each.push(performance.now() - t);
    }
    const total = performance.now() - t0;
    each.sort((a, b) => a - b);
    return { pageMs: total, callMedian: each[Math.floor(n / 2)] };
  }, CALLS, request);
  if (stand.bodies.length !== CALLS) throw new Error(`the stand-in saw ${stand.bodies.length} requests`);

  // The same bodies from one curl process, in the same order.
  const config = [];
  stand.bodies.forEach((body, i) => {
    const file = path.join(scratch, `body-${i}.json`);
    writeFileSync(file, body);
    if (i > 0) config.push('next');
    config.push(`url = "${base}/openai/v1/chat/completions"`);
    config.push(`header = "Authorization: Bearer ${KEY}"`);
    config.push('header = "Content-Type: application/json"');
    // As the program sends it: no 100-continue round.
    config.push('header = "Expect:"');
    config.push(`data-binary = "@${file}"`);
    config.push('output = "/dev/null"');
    config.push('silent');
  });
  const configFile = path.join(scratch, 'curl.cfg');
  writeFileSync(configFile, `${config.join('\n')}\n`);
  const curlRuns = [];
  for (let r = 0; r < 3; r++) {
    // Asynchronously: the stand-in answering curl lives in this process.
    const t0 = process.hrtime.bigint();
    const curl = spawn('curl', ['-K', configFile], { stdio: 'ignore', env: { ...process.env, NO_PROXY: '127.0.0.1' } });
    const [code] = await once(curl, 'exit');
    if (code !== 0) throw new Error(`curl exited ${code}`);
    curlRuns.push(Number(process.hrtime.bigint() - t0) / 1e6);
  }
  const curlMs = median(curlRuns);

  // 2. Runs left waiting on a slow answer.
  const versionMedian = () =>
    main.evaluate(async () => {
      const host = window.__LUMANTO_HOST__;
      const each = [];
      for (let k = 0; k < 300; k++) {
        const t0 = performance.now();
        await host.invoke('get_app_version');
        each.push(performance.now() - t0);
      }
      each.sort((a, b) => a - b);
      return each[Math.floor(each.length / 2)];
    });
  await versionMedian();
  const idleMs = await versionMedian();
  const rssBefore = rssMiB(program.proc.pid);
  stand.delayMs = DELAY_MS;
  stand.bodies = [];
  await main.evaluate((n, req) => {
    window.__benchWaiting = Array.from({ length: n }, () => window.__LUMANTO_HOST__.invoke('run_ai_tool', { request: req }));
  }, WAITING, request);
  while (stand.bodies.length < WAITING) await new Promise((r) => setTimeout(r, 20));
  const busyMs = await versionMedian();
  const rssWaiting = rssMiB(program.proc.pid);
  const results = await main.evaluate(() => Promise.allSettled(window.__benchWaiting).then((all) => all.map((a) => a.status)));
  const rssAfter = rssMiB(program.proc.pid);
  if (results.some((s) => s !== 'fulfilled')) throw new Error(`waiting runs: ${results.join(', ')}`);

  const f = (x) => x.toFixed(1);
  console.log(`run_ai_tool, ${CALLS} sequential calls from the page to a loopback stand-in answering at once: ${f(pageMs)} ms (${f(pageMs / CALLS)} ms per call, median ${f(callMedian)} ms)`);
  console.log(`curl -K, the same ${CALLS} bodies from one process (median of 3): ${f(curlMs)} ms   [${curlRuns.map(f).join(', ')}]`);
  console.log(`  ratio program / curl: ${(pageMs / curlMs).toFixed(2)}   (target <= 1.5)`);
  console.log(`get_app_version median, idle: ${(idleMs * 1000).toFixed(0)} µs; with ${WAITING} runs waiting ${DELAY_MS / 1000} s: ${(busyMs * 1000).toFixed(0)} µs   ratio ${(busyMs / idleMs).toFixed(2)} (target <= 2)`);
  console.log(`host resident memory: before ${f(rssBefore)} MiB, while waiting ${f(rssWaiting)} MiB, after ${f(rssAfter)} MiB; growth ${f(Math.max(rssWaiting, rssAfter) - rssBefore)} MiB (target < 16)`);
} finally {
  await program.stop();
  xvfb.stop();
  server.close();
  rmSync(scratch, { recursive: true, force: true });
}
