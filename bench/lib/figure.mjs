// One figure of a benchmark for the summary table that scripts/bench.sh prints
// at its end (bench/README.md, "The summary table"). The benchmark prints its
// own lines as well; this only appends a record to $LUMANTO_BENCH_FIGURES, and
// does nothing when the benchmark runs by hand without it.
//
//   figure({ what: 'route change /pdf <-> /images', value: 21.3, unit: 'ms', target: '<30' });
//   figure({ what: 'splash first frame', value: 55, unit: 'ms', target: '<=300',
//            peer: 'bare Qt WebEngine window', peerValue: 729, floor: true });
import { appendFileSync } from 'node:fs';

const field = (s) => String(s ?? '').replace(/[\t\r\n]/g, ' ');
const number = (x) => String(Number(x.toPrecision(6)));

export function figure({ what, value, unit = '', target = '', peer = '', peerValue = null, floor = false }) {
  const file = process.env.LUMANTO_BENCH_FIGURES;
  if (!file) return;
  const compared = peer !== '' && Number.isFinite(peerValue) && peerValue >= 0;
  const record = [what, number(value), unit, target, compared ? (floor ? 'floor' : 'peer') : '', compared ? peer : '', compared ? number(peerValue) : ''];
  appendFileSync(file, `${record.map(field).join('\t')}\n`);
}
