// A page of another origin, opened while an administrator is signed in, posts a form to
// the dashboard whose text/plain body is valid JSON. The dashboard must not act on it.
import assert from 'node:assert/strict';
import http from 'node:http';

const RUN = Math.random().toString(36).slice(2, 7);

function attackerPage(target, username) {
  // enctype text/plain sends "name=value" unencoded: the name opens a JSON object and the
  // value closes it, so the body reads {"username":...,"pad":"="}.
  const name = JSON.stringify({ username, password: 'Forged-pass-123', role: 'admin', is_active: true, pad: '' }).slice(0, -2);
  return `<!DOCTYPE html><html><body><h1>Cute cats</h1>
<form id="f" method="POST" action="${target}/api/users" enctype="text/plain">
<input type="hidden" name='${name}' value='"}'>
</form>
<script>document.getElementById('f').submit();</script></body></html>`;
}

export default async function (ctx) {
  const username = `forged_${RUN}`;
  const server = http.createServer((req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    res.end(attackerPage(ctx.baseUrl, username));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  ctx.defer(() => new Promise((resolve) => server.close(resolve)));
  const attacker = `http://127.0.0.1:${server.address().port}/`;

  // The administrator is signed in; the attacker's page opens in the same browser.
  const admin = await ctx.newPage();
  const page = await admin.context().newPage();
  const [answer] = await Promise.all([
    page.waitForResponse((r) => new URL(r.url()).pathname === '/api/users' && r.request().method() === 'POST'),
    page.goto(attacker),
  ]);
  assert.equal(answer.request().headers()['content-type'], 'text/plain', 'the form went out as text/plain');
  assert.equal(answer.status(), 403, 'a write from another origin is refused');
  await page.waitForLoadState();
  await ctx.screenshot(page, 'cross-site-form-refused');

  const api = await ctx.apiAs();
  const users = await api.get('/api/users');
  assert.ok(users.success);
  assert.ok(!users.users.some((u) => u.username === username), 'no user was created by the forged form');
  // The administrator's own session still works.
  await admin.reload();
  await ctx.waitForShell(admin);
}
