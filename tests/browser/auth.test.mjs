// Signing in and out, the application shell, and user administration, used the way a
// person uses them: through the sign-in form, the menu and the user dialogs.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';

import { expectText } from './harness.mjs';

const RUN = Math.random().toString(36).slice(2, 7);

// Every page the menu must offer.
const MENU_PAGES = [
  'dashboard', 'syslog', 'syslog_dashboard', 'syslog_analysis', 'security_dashboard',
  'security_events', 'failed_logins', 'snmp_monitoring', 'snmp_alerts', 'network_map', 'backup_operations',
  'backup_history', 'backup_compliance', 'configuration_changes', 'configuration_timeline',
  'restore_insights', 'reports', 'network_devices', 'device_groups', 'backup_profiles',
  'batch_processing', 'system_backup', 'email_settings', 'system_settings', 'user_management',
];

const NO_PERMISSION = "You don't have permission for this action";

function userRow(frame, username) {
  return frame.locator(`#users-table tbody tr[data-key="${username}"]`);
}

// Fills and sends the add-user dialog; leaves it open (the caller checks the outcome).
async function submitNewUser(frame, { username, password, role = 'viewer', email = '', confirm = password, active = true }) {
  await frame.click('#add-user-button');
  await frame.locator('#user-dialog[open]').waitFor();
  await frame.fill('#user-username', username);
  await frame.fill('#user-email', email);
  await frame.selectOption('#user-role', role);
  await frame.setChecked('#user-active', active);
  await frame.fill('#user-password', password);
  await frame.fill('#user-password2', confirm);
  await frame.click('#user-save');
}

async function addUser(frame, user) {
  await submitNewUser(frame, user);
  await frame.locator('#user-dialog').waitFor({ state: 'hidden' });
  await userRow(frame, user.username).waitFor();
}

async function signOut(page) {
  await Promise.all([
    page.waitForURL((u) => u.pathname === '/login', { timeout: 60000 }),
    page.click('#logout-button'),
  ]);
}

async function submitLogin(page, username, password) {
  await page.fill('#username', username);
  await page.fill('#password', password);
  await Promise.all([
    page.waitForResponse((r) => new URL(r.url()).pathname === '/api/login', { timeout: 60000 }),
    page.click('#login-button'),
  ]);
}

export const tests = {
  async 'a wrong password and a visit without a session end on the sign-in page'(ctx) {
    const page = await ctx.newPage({ user: null, open: '/app_shell.html' });
    assert.equal(new URL(page.url()).pathname, '/login', 'the shell without a session must redirect to /login');

    await submitLogin(page, 'admin', 'not-the-password');
    await expectText(page.locator('#login-error'), 'Invalid username or password', { exact: true });
    assert.equal(new URL(page.url()).pathname, '/login');
    assert.equal(await page.inputValue('#password'), '', 'the refused password is cleared');

    await submitLogin(page, `nobody_${RUN}`, 'whatever-it-is');
    await expectText(page.locator('#login-error'), 'Invalid username or password', { exact: true });
    await ctx.screenshot(page, 'login-wrong-password');

    // The menu check page is open to anyone and shows where each entry leads.
    await page.goto(ctx.baseUrl + '/menu_debug.html');
    await page.waitForSelector('body[data-ready="true"]');
    const targets = await page.locator('#menu-table tbody tr td[data-key="url"]').allInnerTexts();
    assert.deepEqual([...targets].sort(), MENU_PAGES.map((p) => `/${p}.html`).sort());
    await page.click('#check-button');
    await expectText(page.locator('#menu-table tbody tr[data-key="user_management"] td[data-key="status"]'), 'redirect', { exact: true });
    await ctx.screenshot(page, 'menu-debug');
  },

  async 'the administrator adds a viewer, who signs in and is refused administration'(ctx) {
    const context = await ctx.newContext();
    const page = await context.newPage();
    await page.goto(ctx.baseUrl + '/login');
    await ctx.login(page, ctx.admin);

    await expectText(page.locator('#current-user'), 'admin', { exact: true });
    await expectText(page.locator('#current-role'), 'admin', { exact: true });
    const hrefs = await page.locator('#side-menu a.menu-link').evaluateAll((links) => links.map((a) => a.getAttribute('href')));
    for (const name of MENU_PAGES) assert.ok(hrefs.includes('#' + name), `the menu has no entry for ${name}`);
    assert.equal(hrefs.length, MENU_PAGES.length, `unexpected menu entries: ${hrefs.join(' ')}`);
    await ctx.screenshot(page, 'app-shell');

    // A page the dashboard does not have is stated plainly in the content area.
    await ctx.openInShell(page, 'no_such_page', { expect: 'missing' });
    await expectText(page.locator('#content-status'), 'Not available yet');

    const frame = await ctx.openInShell(page, 'user_management');
    assert.equal(await page.locator('#side-menu a.menu-link.active').getAttribute('data-page'), 'user_management');
    // The address keeps the page, so the browser's back button returns to the one before.
    await page.goBack();
    await page.waitForFunction(() => document.body.dataset.page === 'no_such_page' && document.body.dataset.pageState === 'missing');
    await page.goForward();
    await ctx.openInShell(page, 'user_management');
    const builtin = userRow(frame, 'admin');
    await expectText(builtin.locator('td[data-key="id"]'), '0', { exact: true });
    await expectText(builtin, 'built-in');
    assert.ok(await builtin.locator('button[data-action="delete"]').isDisabled(), 'the built-in administrator cannot be deleted');

    const viewer = { username: `viewer_${RUN}`, password: `Viewer-${RUN}-pw`, role: 'viewer', email: `viewer_${RUN}@example.net` };
    await addUser(frame, viewer);
    await expectText(userRow(frame, viewer.username).locator('td[data-key="role"]'), 'viewer', { exact: true });
    await expectText(userRow(frame, viewer.username).locator('td[data-key="email"]'), viewer.email, { exact: true });
    await ctx.screenshot(page, 'user-management');

    await signOut(page);
    await ctx.login(page, viewer);
    await expectText(page.locator('#current-user'), viewer.username, { exact: true });
    await expectText(page.locator('#current-role'), 'viewer', { exact: true });

    // The page is open to every signed-in user; for anyone but an administrator it says
    // so and offers no action that could only be refused.
    const refused = await ctx.openInShell(page, 'user_management');
    await expectText(refused.locator('#role-note'), 'Only an administrator can see and change user accounts. You are signed in as viewer.');
    assert.ok(await refused.locator('#add-user-button').isDisabled());
    assert.ok(await refused.locator('#refresh-button').isDisabled());
    assert.equal(await refused.locator('#list-error').isVisible(), false);
    await expectText(refused.locator('#users-table tbody'), 'Only an administrator can see and change user accounts.');
    await ctx.screenshot(page, 'viewer-refused');
    // The server still refuses, whatever the page offers.
    const sneaky = await page.evaluate(async (run) => (await fetch('/api/users', {
      method: 'POST', headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ username: `sneaky_${run}`, password: 'Sneaky-password-1', role: 'admin', is_active: true }),
    })).json(), RUN);
    assert.equal(sneaky.error, NO_PERMISSION);

    await signOut(page);
    await page.goto(ctx.baseUrl + '/app_shell.html');
    assert.equal(new URL(page.url()).pathname, '/login', 'after signing out the shell must send the browser to /login');
  },

  async 'user administration shows the server\'s refusals and keeps the list current'(ctx) {
    const page = await ctx.newPage();
    const frame = await ctx.openInShell(page, 'user_management');
    const name = `operator_${RUN}`;
    const dialogOpen = frame.locator('#user-dialog[open]');

    const refusals = [
      [{ username: name, password: 'short12' }, 'Password must be at least 8 characters'],
      [{ username: 'Admin', password: 'Long-enough-1' }, "Username 'admin' is reserved for the system administrator"],
      [{ username: name, password: 'Long-enough-1', confirm: 'Long-enough-2' }, 'The two passwords do not match.'],
    ];
    for (const [user, message] of refusals) {
      await submitNewUser(frame, user);
      await expectText(frame.locator('#user-form-error'), message, { exact: true });
      assert.ok(await dialogOpen.isVisible(), 'the dialog stays open with the error');
      await frame.click('#user-cancel');
    }

    await addUser(frame, { username: name, password: 'Operator-pw-1', role: 'operator' });
    await submitNewUser(frame, { username: name, password: 'Operator-pw-2', role: 'viewer' });
    await expectText(frame.locator('#user-form-error'), 'Username already exists', { exact: true });
    await ctx.screenshot(page, 'user-management-add-error');
    await frame.click('#user-cancel');

    // Change e-mail, role and activity; an empty password keeps the old one.
    await userRow(frame, name).locator('button[data-action="edit"]').click();
    await dialogOpen.waitFor();
    assert.equal(await frame.inputValue('#user-username'), name);
    assert.equal(await frame.inputValue('#user-email'), '', 'a user without e-mail shows an empty field');
    await frame.fill('#user-email', `${name}@example.net`);
    await frame.selectOption('#user-role', 'viewer');
    await frame.setChecked('#user-active', false);
    await frame.click('#user-save');
    await frame.locator('#user-dialog').waitFor({ state: 'hidden' });
    const row = userRow(frame, name);
    await expectText(row.locator('td[data-key="email"]'), `${name}@example.net`, { exact: true });
    await expectText(row.locator('td[data-key="role"]'), 'viewer', { exact: true });
    await expectText(row.locator('td[data-key="status"]'), 'Disabled', { exact: true });

    // Filter and sort.
    await addUser(frame, { username: `zulu_${RUN}`, password: 'Zulu-pw-12345', role: 'viewer' });
    await frame.fill('#user-filter', name);
    await ctx.waitFor(async () => (await frame.locator('#users-table tbody tr').count()) === 1, { message: 'the filter to leave one row' });
    await expectText(frame.locator('#user-count'), /^1 of \d+ users$/);
    await frame.fill('#user-filter', '');
    const usernames = () => frame.locator('#users-table tbody tr').evaluateAll((rows) => rows.map((r) => r.dataset.key));
    const header = frame.locator('#users-table th[data-key="username"]');
    await header.click();
    assert.equal(await header.getAttribute('aria-sort'), 'ascending');
    const ascending = await usernames();
    const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });
    assert.deepEqual(ascending, [...ascending].sort(collator.compare));
    await header.click();
    assert.deepEqual(await usernames(), [...ascending].reverse());

    // Delete, after confirming.
    await row.locator('button[data-action="delete"]').click();
    await frame.locator('#delete-dialog[open]').waitFor();
    await expectText(frame.locator('#delete-question'), name);
    await frame.click('#delete-confirm');
    await frame.locator('#delete-dialog').waitFor({ state: 'hidden' });
    await row.waitFor({ state: 'detached' });

    // The built-in administrator: only e-mail and password can change.
    await userRow(frame, 'admin').locator('button[data-action="edit"]').click();
    await dialogOpen.waitFor();
    assert.ok(await frame.locator('#user-username').isDisabled());
    assert.ok(await frame.locator('#user-role').isDisabled());
    await frame.fill('#user-email', `noc_${RUN}@example.net`);
    await frame.click('#user-save');
    await frame.locator('#user-dialog').waitFor({ state: 'hidden' });
    await expectText(userRow(frame, 'admin').locator('td[data-key="email"]'), `noc_${RUN}@example.net`, { exact: true });
  },

  async 'a locked account says so, and the administrator can release it'(ctx) {
    const api = await ctx.apiAs();
    const user = { username: `locked_${RUN}`, password: 'Locked-pw-123' };
    const created = await api.post('/api/users', { ...user, role: 'operator', is_active: true, email: '' });
    assert.equal(created.success, true, JSON.stringify(created));

    const page = await ctx.newPage({ user: null, open: '/login' });
    for (let attempt = 1; attempt <= 4; attempt += 1) {
      await submitLogin(page, user.username, 'wrong-password');
      await expectText(page.locator('#login-error'), 'Invalid username or password', { exact: true });
    }
    await submitLogin(page, user.username, 'wrong-password');
    await expectText(page.locator('#login-error'), 'Account locked due to too many failed login attempts', { exact: true });
    await submitLogin(page, user.username, user.password);
    await expectText(page.locator('#login-error'), 'Account is locked due to too many failed login attempts', { exact: true });
    await ctx.screenshot(page, 'login-locked');

    const admin = await ctx.newPage();
    const frame = await ctx.openInShell(admin, 'user_management');
    const row = userRow(frame, user.username);
    await expectText(row.locator('td[data-key="status"]'), 'Locked');
    await row.locator('button[data-action="edit"]').click();
    await frame.locator('#user-dialog[open]').waitFor();
    await frame.setChecked('#user-unlock', true);
    await frame.click('#user-save');
    await frame.locator('#user-dialog').waitFor({ state: 'hidden' });
    await expectText(row.locator('td[data-key="status"]'), 'Active', { exact: true });

    await ctx.login(page, user);
    await expectText(page.locator('#current-user'), user.username, { exact: true });
    await expectText(page.locator('#current-role'), 'operator', { exact: true });
  },

  async 'an ended session sends the shell and its pages to the sign-in page'(ctx) {
    const api = await ctx.apiAs();
    const first = { username: `gone_a_${RUN}`, password: 'Gone-pw-12345' };
    const second = { username: `gone_b_${RUN}`, password: 'Gone-pw-12345' };
    for (const user of [first, second]) {
      // The second one administers users: its page's refresh is a live request to refuse.
      const reply = await api.post('/api/users', { ...user, role: user === second ? 'admin' : 'viewer', is_active: true });
      assert.equal(reply.success, true, JSON.stringify(reply));
    }
    const idOf = async (username) => (await api.get('/api/users')).users.find((u) => u.username === username).id;

    const shell = await ctx.newPage({ user: first });
    const other = await ctx.newPage({ user: second });
    const inFrame = await ctx.openInShell(other, 'user_management');

    for (const user of [first, second]) {
      const reply = await api.delete('/api/users/' + await idOf(user.username));
      assert.equal(reply.success, true, JSON.stringify(reply));
    }

    // The heartbeat notices the ended session.
    await Promise.all([
      shell.waitForURL((u) => u.pathname === '/login', { timeout: 60000 }),
      shell.evaluate(() => SessionManager.check()).catch(() => {}),
    ]);
    await expectText(shell.locator('#login-notice'), 'Your session has ended. Please sign in again.', { exact: true });
    await ctx.screenshot(shell, 'session-ended');

    // A page in the content frame whose request is refused takes the whole window along.
    await Promise.all([
      other.waitForURL((u) => u.pathname === '/login', { timeout: 60000 }),
      inFrame.click('#refresh-button'),
    ]);
  },

  async 'a page switched off by syslog-only mode shows the server\'s reason'(ctx) {
    const dashboard = await ctx.startDashboard();
    execFileSync(ctx.PYTHON, ['-c', [
      'import sqlite3, sys',
      'db = sqlite3.connect(sys.argv[1])',
      "db.execute(\"UPDATE system_settings SET setting_value = 'true' WHERE setting_key = 'syslog_only_mode'\")",
      'db.commit()',
    ].join('\n'), path.join(dashboard.dataFolder, 'switches.db')]);
    const page = await ctx.newPage({ baseUrl: dashboard.url });
    await ctx.openInShell(page, 'reports', { expect: 'error' });
    await expectText(page.locator('#content-status'), 'Access denied in Syslog Only Mode');
    await ctx.openInShell(page, 'user_management');
  },

  async 'a dashboard that stops answering is reported, not taken for a sign-out'(ctx) {
    const dashboard = await ctx.startDashboard();
    const page = await ctx.newPage({ baseUrl: dashboard.url });
    assert.equal(await page.evaluate(() => SessionManager.check()), true);
    assert.ok(await page.locator('#connection-banner').isHidden());

    await dashboard.stop();
    assert.equal(await page.evaluate(() => SessionManager.check()), false);
    await page.locator('#connection-banner').waitFor({ state: 'visible' });
    assert.equal(new URL(page.url()).pathname, '/app_shell.html');
  },
  async 'a table counts one row in the singular'(ctx) {
    const page = await ctx.newPage({ user: null, open: '/login' });
    await page.addScriptTag({ url: '/data_table.js' });
    const counts = await page.evaluate(() => {
      const table = document.body.appendChild(document.createElement('table'));
      const count = document.body.appendChild(document.createElement('span'));
      const filter = document.body.appendChild(document.createElement('input'));
      const t = DataTable.create({ table, count, filter, noun: 'users', columns: [{ key: 'name', label: 'Name' }] });
      const seen = [];
      for (const rows of [[{ name: 'a' }], [{ name: 'a' }, { name: 'b' }], []]) {
        t.setRows(rows);
        seen.push(count.textContent);
      }
      t.setRows([{ name: 'a' }, { name: 'b' }]);
      filter.value = 'b';
      filter.dispatchEvent(new Event('input'));
      seen.push(count.textContent);
      return seen;
    });
    assert.deepEqual(counts, ['1 user', '2 users', '0 users', '1 of 2 users']);
  },
};
