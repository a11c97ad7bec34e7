// A key given in the environment stays with the program: the web engine's
// processes never inherit it, and the program still uses it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { start } from '../lib/program.mjs';

const KEY = 'gsk_e2e_environment_key_7342';
const TOKEN = 'e2e-service-token-9917';

let program;
before(async () => {
  program = await start({ name: 'secrets-env', env: { GROQ_API_KEY: KEY, LUMANTO_SERVICE_TOKEN: TOKEN } });
  const main = await program.page('main');
  await main.waitForFunction(() => document.visibilityState === 'visible', { timeout: 15000 });
});
after(async () => {
  await program?.stop();
});

function processes() {
  const out = [];
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const close = stat.lastIndexOf(')');
      const comm = stat.slice(stat.indexOf('(') + 1, close);
      const ppid = Number(stat.slice(close + 2).split(' ')[1]);
      out.push({ pid: Number(name), ppid, comm });
    } catch {
      // gone meanwhile
    }
  }
  return out;
}

function descendants(root, all) {
  const found = [];
  const queue = [root];
  while (queue.length) {
    const pid = queue.shift();
    for (const p of all) if (p.ppid === pid) { found.push(p); queue.push(p.pid); }
  }
  return found;
}

test('no process the program starts holds the key or a token of ours', async () => {
  const all = processes();
  const host = descendants(program.proc.pid, all).find((p) => p.comm.startsWith('lumanto-deskto'));
  assert.ok(host, 'the program runs');
  const children = descendants(host.pid, all);
  assert.ok(children.some((p) => /QtWebEngine/.test(p.comm)), `the engine's processes: ${JSON.stringify(children)}`);
  for (const child of children) {
    let environ = '';
    try {
      environ = readFileSync(`/proc/${child.pid}/environ`, 'latin1');
    } catch {
      continue;
    }
    assert.ok(!environ.includes(KEY), `${child.comm} (${child.pid}) holds GROQ_API_KEY`);
    assert.ok(!environ.includes(TOKEN), `${child.comm} (${child.pid}) holds LUMANTO_SERVICE_TOKEN`);
  }
  const status = await program.invoke('main', 'get_groq_status', {});
  assert.equal(status.ok, true, JSON.stringify(status));
  assert.equal(status.value.configured, true, 'the key held from the environment is still the one in use');
});
