// The peers of the URL parsing benchmark: Node's built-in URL and the npm
// whatwg-url package, each parsing every input of the table with its base,
// `rounds` times. Prints one line: "<node ms> <whatwg-url ms>". Node's figure is
// the faster of two ways: `new URL` with a catch for the inputs that fail, and
// `URL.canParse` first, which spares it the thrown errors.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';

const here = path.dirname(new URL(import.meta.url).pathname);
const require = createRequire(path.join(here, '..', 'e2e', 'package.json'));
const whatwg = require('whatwg-url');

const [file, roundsText = '10000'] = process.argv.slice(2);
const rounds = Number(roundsText);
// The lone surrogates of the table become U+FFFD, as the C++ side reads them.
const cases = JSON.parse(readFileSync(file, 'utf8'))
  .filter((c) => typeof c === 'object')
  .map((c) => ({ input: c.input.toWellFormed(), base: c.base === null ? undefined : c.base }));

function time(Url, n, checkFirst = false) {
  let sink = 0;
  const t0 = process.hrtime.bigint();
  for (let r = 0; r < n; r += 1) {
    for (const c of cases) {
      if (checkFirst) {
        sink += Url.canParse(c.input, c.base) ? new Url(c.input, c.base).href.length : 1;
        continue;
      }
      try {
        sink += new Url(c.input, c.base).href.length;
      } catch {
        sink += 1;
      }
    }
  }
  const ms = Number(process.hrtime.bigint() - t0) / 1e6;
  if (sink === 0) throw new Error('nothing parsed');
  return ms;
}

time(URL, 200);
time(URL, 200, true);
const nodeMs = Math.min(time(URL, rounds), time(URL, rounds, true));
// whatwg-url is far slower: time a tenth of the rounds and scale.
time(whatwg.URL, 20);
const whatwgMs = time(whatwg.URL, Math.max(1, Math.round(rounds / 10))) * (rounds / Math.max(1, Math.round(rounds / 10)));
console.log(`${nodeMs.toFixed(0)} ${whatwgMs.toFixed(0)}`);
