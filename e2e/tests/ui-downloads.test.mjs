// A media download in the real program: the real yt-dlp and FFmpeg against a small media site on
// 127.0.0.1 (which also answers the connectivity probes). On /video/download-youtube-mp4 a person
// pastes the address, sees its title, presses "Descargar video" and finds the file in Downloads.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import path from 'node:path';
import { once } from 'node:events';
import { spawnSync } from 'node:child_process';
import { existsSync, readFileSync, statSync } from 'node:fs';
import { start, makeHome } from '../lib/program.mjs';
import { mouseClick, settled, typeLabelled, wheelUntilVisible } from '../lib/mouse.mjs';
import { seriousFindings } from '../lib/axe.mjs';

let program;
let main;
let site;
let base;
let home;
let clip;

function startSite() {
  const server = http.createServer((req, res) => {
    if (req.url === '/cdn-cgi/trace' || req.url === '/generate_204') {
      res.writeHead(200, { 'content-type': 'text/plain' });
      return res.end('ok');
    }
    if (req.url.startsWith('/media/') && req.url.endsWith('.mp4')) {
      res.writeHead(200, { 'content-type': 'video/mp4', 'content-length': clip.length });
      return res.end(clip);
    }
    res.writeHead(404);
    res.end();
  });
  server.listen(0, '127.0.0.1');
  return server;
}

before(async () => {
  home = makeHome();
  const file = path.join(home.root, 'clip.mp4');
  const made = spawnSync('ffmpeg', ['-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc=duration=3:size=160x120:rate=10',
    '-f', 'lavfi', '-i', 'sine=duration=3', '-c:v', 'libx264', '-c:a', 'aac', '-shortest', '-movflags', '+faststart', file]);
  assert.equal(made.status, 0, String(made.stderr));
  clip = readFileSync(file);
  site = startSite();
  await once(site, 'listening');
  base = `http://127.0.0.1:${site.address().port}`;
  program = await start({ name: 'ui-downloads', home, env: { LUMANTO_PROBE_BASE: base } });
  main = await program.page('main');
  await main.waitForSelector('.app-shell', { timeout: 30000 });
  await program.waitForInternet();
});
after(async () => {
  await program?.stop();
  site?.close();
});

async function click(selector, text) {
  await main.waitForFunction((s, t) => [...document.querySelectorAll(s)].some((e) => e.textContent.trim() === t && !e.disabled),
    { timeout: 30000, polling: 50 }, selector, text);
  await settled(main);
  await wheelUntilVisible(main, selector, text);
  await mouseClick(main, selector, text);
}

const textOf = (selector) => main.$$eval(selector, (els) => els.map((e) => e.textContent.trim()));

test('a video address shows its title and downloads into the Downloads folder', async () => {
  await click('.sidebar .nav-item', 'Video');
  await click('.tool-card__title', 'Descargar YouTube MP4');
  await main.waitForSelector('.media-download-page', { timeout: 15000 });
  assert.equal(await main.evaluate(() => location.pathname), '/video/download-youtube-mp4');

  await typeLabelled(main, 'Enlace', `${base}/media/Mi%20video%3A%20uno.mp4`);
  const buttonTop = () => main.$eval('.media-download .form-actions .btn-primary', (b) => b.getBoundingClientRect().top);
  const typedAt = await buttonTop();
  await main.waitForFunction(() => document.querySelector('.media-meta-preview strong')?.textContent === 'Mi video: uno',
    { timeout: 60000, polling: 100 });
  assert.equal(await buttonTop(), typedAt, 'the button moved when the video\'s details came');
  assert.match((await textOf('.media-meta-preview .muted'))[0], /^generic · Formato: MP4 · Calidad: Mejor disponible$/);
  // The screen's own content; the shell around it has its own scenario.
  assert.deepEqual(await seriousFindings(main, '.media-download-page'), []);

  await click('.media-download button', 'Descargar video');
  await main.waitForFunction(() => [...document.querySelectorAll('.media-download .alert--success strong')]
    .some((e) => e.textContent === 'Descarga completada'), { timeout: 120000, polling: 100 });
  assert.deepEqual(await textOf('.media-download .alert--success span'), ['Mi video - uno.mp4']);
  const saved = path.join(home.HOME, 'Downloads', 'Mi video - uno.mp4');
  assert.ok(existsSync(saved), saved);
  assert.equal(statSync(saved).size, clip.length);
  assert.deepEqual(await textOf('.media-download [role="alert"]'), []);
  // The result offers the file itself.
  assert.ok((await textOf('.media-download button')).includes('Abrir archivo'));
});
