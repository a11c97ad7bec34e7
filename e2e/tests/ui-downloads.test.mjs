// A media download in the real program: the real yt-dlp and FFmpeg against a small media site on
// 127.0.0.1 (which also answers the connectivity probes). On /video/download-youtube-mp4 a person
// pastes the address, sees its title, presses "Descargar video" and finds the file in Downloads.
// A page of the site names its video's thumbnail on a second, HTTPS service on 127.0.0.1 whose
// port is in LUMANTO_WEB_TEST_LOOPBACK_PORTS, so that the host judges it public; other pages
// name one on a third loopback service, outside that list, which stands for the user's network,
// at once or through the public service's redirects. The host fetches every thumbnail itself.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import https from 'node:https';
import path from 'node:path';
import { once } from 'node:events';
import { spawnSync } from 'node:child_process';
import { existsSync, readFileSync, statSync } from 'node:fs';
import { loopbackCertificate } from '../lib/tls.mjs';
import { start, makeHome } from '../lib/program.mjs';
import { mouseClick, settled, typeLabelled, wheelUntilVisible } from '../lib/mouse.mjs';
import { seriousFindings } from '../lib/axe.mjs';

let program;
let main;
let site;
let base;
let home;
let clip;
let thumbs;
let lan;
let thumbBase;
let lanBase;
let thumb;
const thumbRequests = [];
const lanRequests = [];
let lanConnections = 0;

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
    // A page with one video and its poster, as a video site's page names them: /ver/ on the
    // service that stands for the public network, /red/ on the one that stands for the LAN.
    // /salto/ names one on the public service that redirects to the LAN, /saltos/ through two hops.
    const page = /^\/(ver|red|salto|saltos)\/([a-z]+)$/.exec(req.url);
    if (page) {
      const poster = {
        ver: `${thumbBase}/${page[2]}.jpg`,
        red: `${lanBase}/${page[2]}.jpg`,
        salto: `${thumbBase}/redir/${page[2]}.jpg`,
        saltos: `${thumbBase}/redir2/${page[2]}.jpg`,
      }[page[1]];
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
      return res.end(`<!DOCTYPE html><html><head><title>Clip ${page[2]}</title><meta property="og:image" content="${poster}"></head>`
        + `<body><video src="/media/${page[2]}.mp4" poster="${poster}"></video></body></html>`);
    }
    res.writeHead(404);
    res.end();
  });
  server.listen(0, '127.0.0.1');
  return server;
}

function startThumbs(tls, requests) {
  const server = https.createServer(tls, (req, res) => {
    requests.push(req.url);
    const hop = /^\/(redir2?)\/(.*)$/.exec(req.url);
    if (hop) {
      res.writeHead(302, { location: hop[1] === 'redir2' ? `${thumbBase}/redir/${hop[2]}` : `${lanBase}/${hop[2]}` });
      return res.end();
    }
    res.writeHead(200, { 'content-type': 'image/jpeg', 'content-length': thumb.length });
    res.end(thumb);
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
  const still = path.join(home.root, 'thumb.jpg');
  const shot = spawnSync('ffmpeg', ['-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc=size=320x180', '-frames:v', '1', still]);
  assert.equal(shot.status, 0, String(shot.stderr));
  thumb = readFileSync(still);
  const tls = loopbackCertificate(home.root);
  site = startSite();
  thumbs = startThumbs(tls, thumbRequests);
  lan = startThumbs(tls, lanRequests);
  // Any connection at all, before TLS or a request.
  lan.on('connection', () => { lanConnections += 1; });
  await Promise.all([once(site, 'listening'), once(thumbs, 'listening'), once(lan, 'listening')]);
  base = `http://127.0.0.1:${site.address().port}`;
  thumbBase = `https://127.0.0.1:${thumbs.address().port}`;
  lanBase = `https://127.0.0.1:${lan.address().port}`;
  program = await start({
    name: 'ui-downloads',
    home,
    env: {
      LUMANTO_PROBE_BASE: base,
      LUMANTO_WEB_TEST_LOOPBACK_PORTS: String(thumbs.address().port),
      // The host, which fetches the thumbnails, trusts the test certificate.
      SSL_CERT_FILE: tls.certFile,
    },
  });
  main = await program.page('main');
  await main.waitForSelector('.app-shell', { timeout: 30000 });
  await program.waitForInternet();
});
after(async () => {
  await program?.stop();
  site?.close();
  thumbs?.close();
  lan?.close();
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

test('the button stays where it was when a video\'s details come with a thumbnail, wide and in one column', async () => {
  const button = () => main.$eval('.media-download .form-actions .btn-primary', (b) => {
    const r = b.getBoundingClientRect();
    return { top: r.top, left: r.left, width: r.width, height: r.height };
  });
  try {
    for (const [width, name] of [[1280, 'ancho'], [600, 'estrecho']]) {
      // Opened wide, where the side menu is; then the window takes its width.
      await main.setViewport({ width: 1280, height: 800 });
      await click('.sidebar .nav-item', 'Video');
      await click('.tool-card__title', 'Descargar YouTube MP4');
      await main.waitForSelector('.media-download-page', { timeout: 15000 });
      await main.setViewport({ width, height: 800 });
      await typeLabelled(main, 'Enlace', `${base}/ver/${name}`);
      await settled(main);
      const typedAt = await button();
      await main.waitForFunction(() => {
        const img = document.querySelector('.media-meta-preview__thumb');
        return img?.complete && img.naturalWidth > 0 && document.querySelector('.media-meta-preview strong')?.textContent;
      }, { timeout: 60000, polling: 100 });
      assert.ok(thumbRequests.includes(`/${name}.jpg`), `the thumbnail was not loaded: ${JSON.stringify(thumbRequests)}`);
      const thumbBox = await main.$eval('.media-meta-preview__thumb', (img) => img.getBoundingClientRect().height);
      assert.ok(thumbBox > 100, `the thumbnail is ${thumbBox} px tall`);
      assert.deepEqual(await button(), typedAt, `at ${width} px the button moved when the video's details came`);
    }
  } finally {
    await main.setViewport({ width: 1280, height: 800 });
  }
});

test('a thumbnail on this machine\'s network is never loaded, at once or through redirects', async () => {
  await click('.sidebar .nav-item', 'Video');
  await click('.tool-card__title', 'Descargar YouTube MP4');
  await main.waitForSelector('.media-download-page', { timeout: 15000 });
  for (const [kind, name, publicHops] of [['red', 'router', []], ['salto', 'camara', ['/redir/camara.jpg']],
    ['saltos', 'nas', ['/redir2/nas.jpg', '/redir/nas.jpg']]]) {
    const before = thumbRequests.length;
    await typeLabelled(main, 'Enlace', `${base}/${kind}/${name}`);
    await main.waitForFunction((n) => document.querySelector('.media-meta-preview strong')?.textContent.startsWith(`Clip ${n}`),
      { timeout: 60000, polling: 100 }, name);
    // The proof that the host answered the screen's request for the image: the preview is no
    // longer busy with it.
    await main.waitForFunction(() => document.querySelector('.media-meta-preview')?.getAttribute('aria-busy') === 'false',
      { timeout: 60000, polling: 100 });
    assert.equal(await main.$('.media-meta-preview__thumb'), null, `${kind}: an image was shown`);
    assert.deepEqual(thumbRequests.slice(before), publicHops, `${kind}: the public hops`);
    assert.equal(lanConnections, 0, `${kind}: the user's network was reached`);
    assert.deepEqual(lanRequests, []);
  }
});
