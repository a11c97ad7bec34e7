// The summary table at the end of scripts/bench.sh: every figure the
// benchmarks recorded (bench/lib/figure.*), beside its peer or floor from the
// same run, the ratio, the target and whether it is met. Exits 1 only when a
// benchmark could not run.
//
//   node bench/summary.mjs <run folder>
// The run folder holds `benchmarks.tsv` (name, exit code, figures file per
// line, in the order they ran) and the figures files.
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';

const dir = process.argv[2];
const rows = (file) =>
  existsSync(file)
    ? readFileSync(file, 'utf8').split('\n').filter((l) => l.trim() !== '').map((l) => l.split('\t'))
    : [];

// "<=1.2x" compares the ratio to the peer or floor; "<150" the figure itself.
function judge({ value, target, kind, peerValue }) {
  if (!target) return { result: '', met: null };
  const m = /^\s*(<=|<|>=|>)\s*([0-9]*\.?[0-9]+)\s*(x?)\s*$/.exec(target);
  if (!m) return { result: `bad target "${target}"`, met: false };
  const [, op, limitText, ratio] = m;
  const limit = Number(limitText);
  const holds = (x, bound) => ({ '<=': x <= bound, '<': x < bound, '>=': x >= bound, '>': x > bound })[op];
  if (ratio) {
    if (peerValue === null || !(peerValue > 0)) return { result: 'MISSED (no peer ran)', met: false };
    return holds(value / peerValue, limit) ? { result: 'met', met: true } : { result: 'MISSED', met: false };
  }
  if (holds(value, limit)) return { result: 'met', met: true };
  // A limit that lies beyond the floor itself is met within 1.1x of the floor.
  const lowerIsBetter = op.startsWith('<');
  if (kind === 'floor' && peerValue !== null && lowerIsBetter && !holds(peerValue, limit))
    return value <= 1.1 * peerValue ? { result: 'met at its floor', met: true } : { result: 'MISSED (floor too)', met: false };
  return { result: 'MISSED', met: false };
}

const show = (x, unit) => {
  if (x === null || !Number.isFinite(x)) return '';
  const a = Math.abs(x);
  const text = a >= 1000 ? x.toFixed(0) : a >= 10 ? x.toFixed(1) : a >= 1 ? x.toFixed(2) : x.toPrecision(2);
  return unit ? `${text} ${unit}` : text;
};

function main() {
  const benchmarks = rows(path.join(dir, 'benchmarks.tsv'));
  const table = [['figure', 'value', 'peer or floor', 'its value', 'ratio', 'target', 'result']];
  const groups = [];
  const missed = [];
  const failed = [];
  const silent = [];
  let count = 0;
  let met = 0;
  for (const [name, code, file] of benchmarks) {
    if (code !== '0') failed.push(`${name} (exit ${code})`);
    const figures = rows(path.join(dir, file));
    if (figures.length === 0) {
      if (code === '0') silent.push(name);
      continue;
    }
    groups.push({ at: table.length, name: code === '0' ? name : `${name} (stopped, exit ${code})` });
    for (const [what, valueText, unit, target, kind, peer, peerText] of figures) {
      const value = Number(valueText);
      const peerValue = peerText === undefined || peerText === '' ? null : Number(peerText);
      const verdict = judge({ value, target, kind, peerValue });
      count += 1;
      if (verdict.met === true) met += 1;
      if (verdict.met === false) missed.push(`${name}: ${what}`);
      table.push([
        `  ${what}`,
        show(value, unit),
        kind === 'floor' ? `floor: ${peer}` : peer ?? '',
        show(peerValue, unit),
        peerValue > 0 ? `${(value / peerValue).toFixed(2)}x` : '',
        target ?? '',
        verdict.result,
      ]);
    }
  }
  const widths = table[0].map((_, c) => Math.max(...table.map((r) => r[c].length)));
  const line = (r) => r.map((cell, c) => (c === 1 || c === 3 || c === 4 ? cell.padStart(widths[c]) : cell.padEnd(widths[c]))).join('  ').trimEnd();
  console.log('\n== summary (every figure beside its peer or floor from this run; ratio = figure / peer or floor)');
  console.log(line(table[0]));
  table.slice(1).forEach((r, i) => {
    const group = groups.find((g) => g.at === i + 1);
    if (group) console.log(group.name);
    console.log(line(r));
  });
  console.log(`\n${count} figures: ${met} met, ${missed.length} missed, ${count - met - missed.length} without a target`);
  for (const m of missed) console.log(`  missed: ${m}`);
  for (const s of silent) console.log(`  ${s} ran but recorded no figure for this table`);
  if (failed.length > 0) {
    console.log(`could not run: ${failed.join(', ')}`);
    process.exitCode = 1;
  }
}

main();
