// AI tool figures of the real program against a loopback stand-in of the
// chat-completion service. Prints the figures; not a test.
//
// 1. 200 sequential run_ai_tool calls from the page to a stand-in that answers
//    at once, against curl sending the same 200 bodies from one process (-K).
//    Measured on the tool's own screen once the program is idle (where a user
//    runs the tool), and for comparison on the home page, whose endless
//    animations keep the engine drawing. The stand-in runs in a process of
//    its own (bench/lib/chat-stand-in.mjs).
// 2. 16 runs left waiting on a stand-in that answers after 5 s: get_app_version
//    from the page while they wait against its idle figure, and the host's
//    resident memory growth.
//
//   node bench/ai_tools.mjs      (after bash scripts/build.sh)
import { fork, spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { once } from 'node:events';
import os from 'node:os';
import path from 'node:path';
import { start, startXvfb } from '../e2e/lib/program.mjs';
import { figure } from './lib/figure.mjs';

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

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const here = path.dirname(new URL(import.meta.url).pathname);
const stand = fork(path.join(here, 'lib', 'chat-stand-in.mjs'), [], { stdio: ['ignore', 'inherit', 'inherit', 'ipc'] });
const fromStand = (pick) => new Promise((resolve) => {
  const on = (m) => {
    const v = pick(m);
    if (v === undefined) return;
    stand.off('message', on);
    resolve(v);
  };
  stand.on('message', on);
});
const { port } = await fromStand((m) => (m.port ? m : undefined));
const base = `http://127.0.0.1:${port}`;
const takeBodies = async () => {
  const got = fromStand((m) => m.bodies);
  stand.send({ take: true });
  return (await got).map((b) => Buffer.from(b, 'base64'));
};

const xvfb = await startXvfb();
const program = await start({ name: 'bench-ai', display: xvfb.display, env: { LUMANTO_AI_BASE: base, LUMANTO_LOG: 'info' } });
const scratch = mkdtempSync(path.join(os.tmpdir(), 'lumanto-bench-ai-'));
try {
  const main = await program.page('main');
  const saved = await program.invoke('main', 'save_groq_key', { apiKey: KEY });
  if (!saved.ok) throw new Error(`save_groq_key: ${saved.error}`);

  // Idle first: the splash is gone and the start-up's idle work is done.
  await main.waitForFunction(() => !!document.querySelector('.home-page'), { timeout: 30000 });
  await sleep(8000);
  const goTo = async (route) => {
    await main.evaluate((to) => {
      history.pushState({}, '', to);
      dispatchEvent(new PopStateEvent('popstate'));
    }, route);
    await sleep(3000); // entry animations over
  };

  // 1. Sequential calls that answer at once, on a screen, then curl with the same bodies.
  const text = 'Lumanto Desktop reúne herramientas de PDF, medios y texto en el equipo del usuario. '.repeat(8);
  const request = { slug: 'text-summarizer', options: { text, length: 'short' } };
  const sequential = async (route) => {
    await goTo(route);
    const warm = await program.invoke('main', 'run_ai_tool', { request });
    if (!warm.ok) throw new Error(`run_ai_tool: ${warm.error}`);
    await takeBodies();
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
      each.sort((x, y) => x - y);
      return { pageMs: total, callMedian: each[Math.floor(n / 2)] };
    }, CALLS, request);
    // The floor: the same number of round trips through the bridge that do no work.
    const bridgeMs = await main.evaluate(async (n) => {
      const host = window.__LUMANTO_HOST__;
      const t0 = performance.now();
      for (let k = 0; k < n; k++) await host.invoke('get_app_version');
      return performance.now() - t0;
    }, CALLS);
    const bodies = await takeBodies();
    if (bodies.length !== CALLS) throw new Error(`the stand-in saw ${bodies.length} requests`);

    // The same bodies from one curl process, in the same order, while the
    // program stays on the same screen.
    const config = [];
    bodies.forEach((body, i) => {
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
      const t0 = process.hrtime.bigint();
      const curl = spawn('curl', ['-K', configFile], { stdio: 'ignore', env: { ...process.env, NO_PROXY: '127.0.0.1' } });
      const [code] = await once(curl, 'exit');
      if (code !== 0) throw new Error(`curl exited ${code}`);
      curlRuns.push(Number(process.hrtime.bigint() - t0) / 1e6);
    }
    await takeBodies();
    return { route, pageMs, callMedian, bridgeMs, curlRuns, curlMs: median(curlRuns) };
  };
  const onTool = await sequential('/ai/text-summarizer');
  const onHome = await sequential('/');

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
  let seen = 0;
  const counting = (m) => { if (m.seen) seen = m.seen; };
  stand.on('message', counting);
  stand.send({ delayMs: DELAY_MS, notify: true });
  await main.evaluate((n, req) => {
    window.__benchWaiting = Array.from({ length: n }, () => window.__LUMANTO_HOST__.invoke('run_ai_tool', { request: req }));
  }, WAITING, request);
  while (seen < WAITING) await sleep(20);
  const busyMs = await versionMedian();
  const rssWaiting = rssMiB(program.proc.pid);
  const results = await main.evaluate(() => Promise.allSettled(window.__benchWaiting).then((all) => all.map((a) => a.status)));
  const rssAfter = rssMiB(program.proc.pid);
  if (results.some((s) => s !== 'fulfilled')) throw new Error(`waiting runs: ${results.join(', ')}`);

  const f = (x) => x.toFixed(1);
  for (const [where, r, target] of [["on the tool's screen", onTool, '   (target <= 1.5)'], ['on the home page', onHome, '']]) {
    console.log(`run_ai_tool, ${CALLS} sequential calls from the page ${where} (${r.route}) to a loopback stand-in answering at once: ${f(r.pageMs)} ms (${f(r.pageMs / CALLS)} ms per call, median ${f(r.callMedian)} ms)`);
    console.log(`  curl -K, the same ${CALLS} bodies from one process (median of 3): ${f(r.curlMs)} ms   [${r.curlRuns.map(f).join(', ')}]`);
    console.log(`  ratio program / curl: ${(r.pageMs / r.curlMs).toFixed(2)}${target}`);
    console.log(`  floor: ${CALLS} get_app_version round trips ${f(r.bridgeMs)} ms; with curl's requests added ${((r.bridgeMs + r.curlMs) / r.curlMs).toFixed(2)} x curl`);
  }
  figure({ what: `run_ai_tool, ${CALLS} sequential calls on the tool's screen`, value: onTool.pageMs, unit: 'ms', target: '<=1.5x', peer: `curl -K, the same ${CALLS} bodies`, peerValue: onTool.curlMs });
  figure({ what: `run_ai_tool, ${CALLS} sequential calls on the home page`, value: onHome.pageMs, unit: 'ms', peer: `curl -K, the same ${CALLS} bodies`, peerValue: onHome.curlMs });
  figure({ what: `get_app_version median with ${WAITING} AI runs waiting`, value: busyMs * 1000, unit: 'µs', target: '<=2x', peer: 'the same, idle', peerValue: idleMs * 1000 });
  figure({ what: `host memory growth with ${WAITING} AI runs waiting`, value: Math.max(rssWaiting, rssAfter) - rssBefore, unit: 'MiB', target: '<16' });
  console.log(`get_app_version median, idle: ${(idleMs * 1000).toFixed(0)} µs; with ${WAITING} runs waiting ${DELAY_MS / 1000} s: ${(busyMs * 1000).toFixed(0)} µs   ratio ${(busyMs / idleMs).toFixed(2)} (target <= 2)`);
  console.log(`host resident memory: before ${f(rssBefore)} MiB, while waiting ${f(rssWaiting)} MiB, after ${f(rssAfter)} MiB; growth ${f(Math.max(rssWaiting, rssAfter) - rssBefore)} MiB (target < 16)`);
} finally {
  await program.stop();
  xvfb.stop();
  stand.kill();
  rmSync(scratch, { recursive: true, force: true });
}
