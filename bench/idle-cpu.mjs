// The program left alone: the CPU of its whole process tree (host and every
// engine process) over 10 s, starting 15 s after the last input, on the home
// screen with the window visible; beside the same tree once every animation
// of the page has been paused by script (the floor: what the engine costs
// when nothing moves). Prints the figures; not a test.
//
//   node bench/idle-cpu.mjs [runs]      (after bash scripts/build.sh)
import { readdirSync, readFileSync } from 'node:fs';
import { start, startXvfb } from '../e2e/lib/program.mjs';
import { figure } from './lib/figure.mjs';

const runs = Number(process.argv[2] || 3);
const AFTER_INPUT_MS = 15000;
const WINDOW_MS = 10000;
const TICKS = 100; // USER_HZ on Linux
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

// utime + stime of every process under `root`, in clock ticks, by pid.
function treeTicks(root) {
  const stats = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const text = readFileSync(`/proc/${name}/stat`, 'utf8');
      const f = text.slice(text.lastIndexOf(')') + 2).split(' ');
      stats.set(Number(name), { ppid: Number(f[1]), ticks: Number(f[11]) + Number(f[12]) });
    } catch {
      // gone meanwhile
    }
  }
  const tree = new Map([[root, stats.get(root)?.ticks ?? 0]]);
  for (let grew = true; grew; ) {
    grew = false;
    for (const [pid, s] of stats) if (!tree.has(pid) && tree.has(s.ppid)) tree.set(pid, s.ticks), (grew = true);
  }
  return tree;
}

// Percent of one core the tree used over the window; a process that started
// within it counts from zero, one that ended within it with what it had.
async function treeCpu(root) {
  const before = treeTicks(root);
  const began = performance.now();
  await sleep(WINDOW_MS);
  const after = treeTicks(root);
  const seconds = (performance.now() - began) / 1000;
  let ticks = 0;
  for (const [pid, t] of after) ticks += t - (before.get(pid) ?? 0);
  return (100 * ticks) / TICKS / seconds;
}

const xvfb = await startXvfb();
const idle = [];
const floor = [];
try {
  for (let i = 0; i < runs; i++) {
    const program = await start({ name: `bench-idle-${i}`, display: xvfb.display, env: { LUMANTO_LOG: 'info' } });
    try {
      const main = await program.page('main');
      await main.waitForFunction(() => !!document.querySelector('.home-page .hero-floating-card'), { timeout: 30000 });
      await main.setViewport({ width: 1366, height: 800 });
      // The last input: a person's mouse over the home page.
      await main.mouse.move(600, 400);
      await main.mouse.move(640, 420, { steps: 5 });
      await sleep(AFTER_INPUT_MS);
      idle.push(await treeCpu(program.proc.pid));
      await main.evaluate(() => document.getAnimations().forEach((a) => a.pause()));
      await sleep(2000);
      floor.push(await treeCpu(program.proc.pid));
      console.log(`run ${i + 1}: idle ${idle.at(-1).toFixed(2)} % of a core, every animation paused ${floor.at(-1).toFixed(2)} %`);
    } finally {
      await program.stop();
    }
  }
} finally {
  xvfb.stop();
}
const ours = median(idle);
const bare = median(floor);
// Within 1.5 times the floor or 2 % of a core, whichever is larger.
const limit = Math.max(1.5 * bare, 2);
console.log(`idle CPU on the home screen: ${ours.toFixed(2)} % of a core (floor ${bare.toFixed(2)} %, limit ${limit.toFixed(2)} %)`);
figure({
  what: 'idle CPU, home screen, 15 s after the last input',
  value: ours,
  unit: '% core',
  target: `<=${limit.toFixed(2)}`,
  peer: 'every animation paused',
  peerValue: bare,
  floor: true,
});
