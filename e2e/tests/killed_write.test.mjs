// A run killed while it writes a merge or a split leaves its hidden temp
// files beside the outputs; the next start of the program removes them,
// leaves the earlier output as it was and no page file half written.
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

async function runTool(program, slug, inputs, output) {
  const answer = await program.invoke('main', 'run_pdf_tool', {
    request: { slug, input_paths: inputs, output_path: output, options: {} },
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

// The start-up sweep runs beside the first screen: wait for it to be done.
async function swept(dir, journal) {
  for (let i = 0; i < 600; i++) {
    const entries = existsSync(journal) ? readdirSync(journal) : [];
    if (temps(dir).length === 0 && entries.length === 0) return;
    await new Promise((r) => setTimeout(r, 100));
  }
}

const finished = (program, id) =>
  program.page('main').then((main) =>
    main.waitForFunction(
      (job) => window.__e2eEvents['lumanto://job-progress'].some((e) => e.payload.job_id === job && e.payload.status === 'completed'),
      { timeout: 60000, polling: 50 },
      id,
    ),
  );

// Starts the job and kills the host, with its engine processes, as soon as
// a temp file shows in `dir` (the program's scratch folder, where every
// result is written before it is published); a job that ends (or fails)
// first says why.
async function killDuring(program, dir, start) {
  let killed = false;
  const seen = new Promise((resolve) => {
    const watcher = watch(dir, () => {
      if (temps(dir).length > 0) {
        killed = true;
        program.killGroup('SIGKILL');
        watcher.close();
        resolve();
      }
    });
  });
  // The kill can land at any step: before the reply with the job's id comes
  // back, or while the page is looked up; each then fails under the kill.
  const ended = (async () => {
    try {
      const job = await start();
      const main = await program.page('main');
      const handle = await main.waitForFunction(
        (id) => window.__e2eEvents['lumanto://job-progress'].find((e) => e.payload.job_id === id && e.payload.status !== 'running')?.payload,
        { timeout: 0, polling: 50 },
        job,
      );
      return await handle.jsonValue();
    } catch (error) {
      if (killed) return 'killed';
      throw error;
    }
  })();
  const outcome = await Promise.race([seen.then(() => 'killed'), ended]);
  assert.equal(outcome, 'killed', `the job ended before the kill: ${JSON.stringify(outcome)}`);
  assert.deepEqual(await program.exited, { code: null, signal: 'SIGKILL' });
  await program.stop({ keepHome: true });
  assert.ok(temps(dir).length >= 1, 'the kill came while the job was writing');
}

test('jobs killed mid-write leave no temp file after the next start', { timeout: 360000 }, async () => {
  const work = path.join(home.HOME, 'Documentos');
  const outDir = path.join(work, 'salida');
  const pagesDir = path.join(work, 'partes');
  mkdirSync(outDir, { recursive: true });
  mkdirSync(pagesDir, { recursive: true });
  const journal = path.join(home.XDG_DATA_HOME, 'Lumanto', 'temp-journal');
  const scratch = path.join(home.XDG_DATA_HOME, 'Lumanto', 'scratch');
  const inputs = [];
  for (let i = 0; i < 4; i++) {
    const file = path.join(work, `grande-${i}.pdf`);
    writeImagePdf(file, 10, 2000); // 10 pages of 4 MB: 40 MB a file
    inputs.push(file);
  }
  const small = path.join(work, 'chico.pdf');
  writeImagePdf(small, 1, 8);
  const output = path.join(outDir, 'unido.pdf');
  let earlier;

  const cases = [
    {
      what: 'a merge over an earlier output',
      dir: outDir,
      start: (program) => runTool(program, 'merge-pdf', inputs, output),
      check: () => {
        assert.ok(readFileSync(output).equals(earlier), 'the earlier output is intact');
        for (const f of inputs) assert.ok(existsSync(f));
      },
    },
    {
      what: 'a split into pages',
      dir: pagesDir,
      start: (program) => runTool(program, 'split-pdf', [inputs[0]], pagesDir),
      check: () => {
        // Every page file there is whole; the others are absent.
        const pages = readdirSync(pagesDir);
        for (const name of pages) {
          assert.match(name, /^grande-0-p0(0[1-9]|10)\.pdf$/);
          const bytes = readFileSync(path.join(pagesDir, name));
          assert.equal(bytes.subarray(0, 5).toString(), '%PDF-', name);
          assert.match(bytes.subarray(-16).toString('latin1'), /%%EOF\s*$/, name);
        }
      },
    },
  ];

  let program = await start({ name: 'killed-write', home });
  programs.push(program);
  await startedUp(program);
  // An earlier output, written by the program itself.
  await program.listen('main', 'lumanto://job-progress');
  await finished(program, await runTool(program, 'merge-pdf', [small, small], output));
  earlier = readFileSync(output);
  assert.equal(earlier.subarray(0, 5).toString(), '%PDF-');
  assert.deepEqual(temps(outDir), []);

  for (const [i, c] of cases.entries()) {
    mkdirSync(scratch, { recursive: true });
    await killDuring(program, scratch, () => c.start(program));
    assert.deepEqual(temps(c.dir), [], `${c.what}: nothing half-written reaches the user's folder`);
    assert.ok(readFileSync(output).equals(earlier), `${c.what}: the earlier output is untouched by the killed run`);
    // The next start sweeps what the killed run left.
    program = await start({ name: `killed-write-${i + 1}`, home });
    programs.push(program);
    await startedUp(program);
    await program.listen('main', 'lumanto://job-progress');
    await swept(scratch, journal);
    assert.deepEqual(temps(scratch), [], c.what);
    assert.deepEqual(temps(c.dir), [], c.what);
    c.check();
    assert.deepEqual(existsSync(journal) ? readdirSync(journal) : [], [], c.what);
  }
});
