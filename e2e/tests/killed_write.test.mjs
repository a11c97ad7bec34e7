// A run killed while it writes a merge leaves its hidden temp file beside the
// output; the next start of the program removes it and leaves the earlier
// output as it was.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { closeSync, existsSync, mkdirSync, openSync, readdirSync, readFileSync, rmSync, watch, writeSync } from 'node:fs';
import path from 'node:path';
import { makeHome, start } from '../lib/program.mjs';

// Both runs share one home, removed at the end.
const home = makeHome();
const programs = [];
after(async () => {
  for (const p of programs) await p.stop({ keepHome: true });
  rmSync(home.root, { recursive: true, force: true });
});

// A PDF of `pages` pages, each showing a grey image of random pixels: the
// data can't be compressed, so writing a merge of a few of them takes a while.
function writeImagePdf(file, pages, side) {
  const fd = openSync(file, 'w');
  let at = 0;
  const offsets = [];
  const put = (chunk) => {
    const b = typeof chunk === 'string' ? Buffer.from(chunk, 'latin1') : chunk;
    writeSync(fd, b);
    at += b.length;
  };
  const object = (n, body) => {
    offsets[n] = at;
    put(`${n} 0 obj\n`);
    body();
    put('\nendobj\n');
  };
  put('%PDF-1.4\n%\xE2\xE3\xCF\xD3\n');
  const kids = [];
  for (let i = 0; i < pages; i++) kids.push(`${3 + 3 * i} 0 R`);
  object(1, () => put('<< /Type /Catalog /Pages 2 0 R >>'));
  object(2, () => put(`<< /Type /Pages /Count ${pages} /Kids [${kids.join(' ')}] >>`));
  const draw = 'q 612 0 0 792 0 0 cm /Im1 Do Q';
  for (let i = 0; i < pages; i++) {
    const page = 3 + 3 * i;
    object(page, () =>
      put(`<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im1 ${page + 2} 0 R >> >> /Contents ${page + 1} 0 R >>`),
    );
    object(page + 1, () => put(`<< /Length ${draw.length} >>\nstream\n${draw}\nendstream`));
    object(page + 2, () => {
      put(`<< /Type /XObject /Subtype /Image /Width ${side} /Height ${side} /ColorSpace /DeviceGray /BitsPerComponent 8 /Length ${side * side} >>\nstream\n`);
      for (let left = side * side; left > 0; left -= 1 << 20) put(randomBytes(Math.min(left, 1 << 20)));
      put('\nendstream');
    });
  }
  const size = 3 + 3 * pages;
  const xref = at;
  put(`xref\n0 ${size}\n0000000000 65535 f \n`);
  for (let n = 1; n < size; n++) put(`${String(offsets[n]).padStart(10, '0')} 00000 n \n`);
  put(`trailer\n<< /Size ${size} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`);
  closeSync(fd);
}

const temps = (dir) => readdirSync(dir).filter((n) => n.startsWith('.lm-'));

async function runMerge(program, inputs, output) {
  const answer = await program.invoke('main', 'run_pdf_tool', {
    request: { slug: 'merge-pdf', input_paths: inputs, output_path: output, options: {} },
  });
  assert.ok(answer.ok, JSON.stringify(answer));
  return answer.value.job_id;
}

async function startedUp(program) {
  const main = await program.page('main');
  await main.waitForFunction(
    () => window.__LUMANTO_HOST__.invoke('get_bootstrap_progress').then((p) => p.stage === 'ready'),
    { timeout: 60000, polling: 100 },
  );
}

test('a merge killed mid-write leaves no temp file after the next start', { timeout: 240000 }, async () => {
  const work = path.join(home.HOME, 'Documentos');
  const outDir = path.join(work, 'salida');
  mkdirSync(outDir, { recursive: true });
  const inputs = [];
  for (let i = 0; i < 4; i++) {
    const file = path.join(work, `grande-${i}.pdf`);
    writeImagePdf(file, 10, 2000); // 10 pages of 4 MB: 40 MB a file
    inputs.push(file);
  }
  const small = path.join(work, 'chico.pdf');
  writeImagePdf(small, 1, 8);
  const output = path.join(outDir, 'unido.pdf');

  const first = await start({ name: 'killed-write', home });
  programs.push(first);
  await startedUp(first);
  // An earlier output, written by the program itself.
  await first.listen('main', 'lumanto://job-progress');
  const earlierJob = await runMerge(first, [small, small], output);
  const main = await first.page('main');
  await main.waitForFunction(
    (id) => window.__e2eEvents['lumanto://job-progress'].some((e) => e.payload.job_id === id && e.payload.status === 'completed'),
    { timeout: 60000, polling: 50 },
    earlierJob,
  );
  const earlier = readFileSync(output);
  assert.equal(earlier.subarray(0, 5).toString(), '%PDF-');
  assert.deepEqual(temps(outDir), []);

  // The big merge: the host is killed, with its engine processes, as soon
  // as its temp file is there.
  const seen = new Promise((resolve) => {
    const watcher = watch(outDir, () => {
      if (temps(outDir).length > 0) {
        first.killGroup('SIGKILL');
        watcher.close();
        resolve();
      }
    });
  });
  const job = await runMerge(first, inputs, output);
  // A merge that ends (or fails) before its temp file shows says why here.
  const ended = main
    .waitForFunction(
      (id) => window.__e2eEvents['lumanto://job-progress'].find((e) => e.payload.job_id === id && e.payload.status !== 'running')?.payload,
      { timeout: 0, polling: 50 },
      job,
    )
    .then((h) => h.jsonValue())
    .catch(() => null);
  const outcome = await Promise.race([seen.then(() => 'killed'), ended]);
  assert.equal(outcome, 'killed', `the merge ended before the kill: ${JSON.stringify(outcome)}`);
  assert.deepEqual(await first.exited, { code: null, signal: 'SIGKILL' });
  await first.stop({ keepHome: true });
  const left = temps(outDir);
  assert.equal(left.length, 1, 'the kill came while the merge was writing');
  assert.ok(readFileSync(output).equals(earlier), 'the earlier output is untouched by the killed run');

  // The next start sweeps what the killed run left.
  const second = await start({ name: 'killed-write-again', home });
  programs.push(second);
  await startedUp(second);
  assert.deepEqual(temps(outDir), []);
  assert.ok(readFileSync(output).equals(earlier), 'the earlier output is intact');
  for (const f of inputs) assert.ok(existsSync(f));
  const journal = path.join(home.XDG_DATA_HOME, 'Lumanto', 'temp-journal');
  assert.deepEqual(existsSync(journal) ? readdirSync(journal) : [], []);
});
