// A download killed mid-transfer: the real yt-dlp against a media site on 127.0.0.1 that sends
// part of a file and then stalls. The program is killed with its whole group while the partial
// grows in the job's scratch folder; the next start marks the job interrupted and removes both
// the empty file reserved under the title's name and the scratch folder.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import path from 'node:path';
import { once } from 'node:events';
import { existsSync, mkdirSync, readdirSync, rmSync, statSync } from 'node:fs';
import { makeHome, start, until } from '../lib/program.mjs';

const home = makeHome();
const programs = [];
const stalled = [];
let site;
after(async () => {
  for (const p of programs) await p.stop({ keepHome: true });
  for (const res of stalled) res.destroy();
  site?.close();
  rmSync(home.root, { recursive: true, force: true });
});

function startSite() {
  const server = http.createServer((req, res) => {
    if (req.url === '/cdn-cgi/trace' || req.url === '/generate_204') {
      res.writeHead(200, { 'content-type': 'text/plain' });
      return res.end('ok');
    }
    if (req.url === '/media/lento.mp4') {
      // 256 KiB of a declared 64 MiB, then nothing more.
      res.writeHead(200, { 'content-type': 'video/mp4', 'content-length': 64 * 1024 * 1024 });
      if (req.method !== 'HEAD') res.write(Buffer.alloc(256 * 1024));
      stalled.push(res);
      return undefined;
    }
    res.writeHead(404);
    return res.end();
  });
  server.listen(0, '127.0.0.1');
  return server;
}

async function startedUp(program) {
  const main = await program.page('main');
  await main.waitForFunction(
    () => window.__LUMANTO_HOST__.invoke('get_bootstrap_progress').then((p) => p.stage === 'ready'),
    { timeout: 60000, polling: 100 },
  );
}

test('the next start removes what a download killed mid-transfer left', { timeout: 360000 }, async () => {
  site = startSite();
  await once(site, 'listening');
  const base = `http://127.0.0.1:${site.address().port}`;
  const folder = path.join(home.HOME, 'Descargas');
  mkdirSync(folder, { recursive: true });
  const temp = path.join(home.XDG_DATA_HOME, 'Lumanto', 'temp');

  const first = await start({ name: 'killed-download-1', home, env: { LUMANTO_PROBE_BASE: base } });
  programs.push(first);
  await startedUp(first);
  await first.waitForInternet();
  const started = await first.invoke('main', 'start_media_download', {
    request: { tool_slug: 'download-youtube-mp4', url: `${base}/media/lento.mp4`, output_directory: folder },
  });
  assert.ok(started.ok, JSON.stringify(started));
  const id = started.value.id;
  const scratch = path.join(temp, `dl-${id}`);
  const reserved = path.join(folder, 'lento.mp4');
  // Killed once the reservation is there and part of the transfer is on disk.
  await until('a partial in the scratch folder', () =>
    existsSync(reserved) &&
    existsSync(scratch) &&
    readdirSync(scratch).some((n) => n.endsWith('.part') && statSync(path.join(scratch, n)).size > 0), 120000);
  first.killGroup('SIGKILL');
  assert.deepEqual(await first.exited, { code: null, signal: 'SIGKILL' });
  await first.stop({ keepHome: true });
  assert.equal(statSync(reserved).size, 0, 'the kill left the empty reservation');

  const second = await start({ name: 'killed-download-2', home, env: { LUMANTO_PROBE_BASE: base } });
  programs.push(second);
  await startedUp(second);
  assert.deepEqual(readdirSync(folder), []);
  assert.equal(existsSync(scratch), false);
  const listed = await second.invoke('main', 'list_download_jobs', {});
  assert.ok(listed.ok, JSON.stringify(listed));
  const job = listed.value.find((j) => j.id === id);
  assert.equal(job?.status, 'interrupted', JSON.stringify(listed.value));
  assert.equal(job.error_code, 'DOWNLOAD_INTERRUPTED');
  assert.equal(job.final_filename, undefined);
});
