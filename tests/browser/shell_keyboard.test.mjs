// The shell as a keyboard user and a narrow window meet it: modal dialogs of a page keep the
// keyboard and block the shell around the frame, the menu folds away at 800 px and tables
// scroll inside their box, the open page's menu entry stays in sight, a skip link, and the
// keyboard landing on the page after a menu choice.
import assert from 'node:assert/strict';

import { expectText, waitFor } from './harness.mjs';

const RUN = Math.random().toString(36).slice(2, 7);

function deviceBody(fields) {
  return {
    username: 'u', password: 'p', enable_password: '', port: 22, protocol: 'ssh', device_type: 'Cisco IOS',
    device_model: '', backup_options: '{"running":true}', syslog_enabled: 1, profile_id: '', ...fields,
  };
}

// Where the keyboard is: 'shell:<id or tag>' or, inside the frame, 'frame:<id or tag>'.
async function focusedIn(page) {
  return page.evaluate(() => {
    const name = (e) => (e ? e.id || e.tagName.toLowerCase() : 'none');
    const top = document.activeElement;
    if (top && top.id === 'content-frame') return 'frame:' + name(top.contentDocument.activeElement);
    return 'shell:' + name(top);
  });
}

async function menuClickable(page) {
  return page.evaluate(() => !document.getElementById('side-menu').inert && !document.querySelector('.topbar').inert);
}

export const tests = {
  async 'a modal dialog keeps the keyboard, blocks the shell and closes on Escape'(ctx) {
    const page = await ctx.newPage();
    const frame = await ctx.openInShell(page, 'network_devices');

    // A dialog of the page's own markup (add device) and the shared delete dialog.
    await frame.click('#add-device-button');
    await frame.locator('#device-dialog[open]').waitFor();
    assert.equal(await menuClickable(page), false, 'the shell is blocked while the dialog is open');
    const seen = new Set();
    for (let i = 0; i < 30; i += 1) {
      await page.keyboard.press('Tab');
      const where = await focusedIn(page);
      seen.add(where);
      assert.ok(where.startsWith('frame:') && await frame.evaluate(() => document.getElementById('device-dialog').contains(document.activeElement)),
        `Tab ${i + 1} left the dialog for ${where}`);
    }
    assert.ok(seen.has('frame:device-save') && seen.has('frame:device-name'), 'Tab cycles through the whole dialog: ' + [...seen]);
    for (let i = 0; i < 3; i += 1) {
      await page.keyboard.press('Shift+Tab');
      assert.ok(await frame.evaluate(() => document.getElementById('device-dialog').contains(document.activeElement)), 'Shift+Tab stays inside');
    }
    await ctx.screenshot(page, 'shell-dialog-blocks-shell');

    // A click on the shell's menu behind the dialog does nothing.
    await page.locator('a.menu-link[data-page="device_groups"]').click({ force: true, timeout: 5000 }).catch(() => {});
    assert.equal(await page.evaluate(() => SpaNavigation.current), 'network_devices');
    assert.ok(await frame.evaluate(() => document.getElementById('device-dialog').open), 'the dialog is still open');

    // Focus taken to the shell by force still hands Escape to the dialog.
    await page.evaluate(() => document.body.focus());
    await page.keyboard.press('Escape');
    await frame.locator('#device-dialog').waitFor({ state: 'hidden' });
    await waitFor(() => menuClickable(page), { timeout: 5000, message: 'the shell to be usable again' });

    // The shared delete dialog, on a device of this test, closes on Escape the same way, and
    // a second Escape on a second opening still works.
    const api = await ctx.apiAs();
    const name = 'kbd-sw-' + RUN;
    const added = await api.post('/api/network-devices', deviceBody({ name, ip: '192.0.2.77' }));
    assert.equal(added.success, true, JSON.stringify(added));
    await frame.click('#refresh-button').catch(() => frame.evaluate(() => location.reload()));
    const row = frame.locator(`#devices-table tbody tr[data-key="${name}"]`);
    for (let round = 0; round < 2; round += 1) {
      await row.locator('button[data-action="delete"]').click();
      await frame.locator('#delete-dialog[open]').waitFor();
      assert.equal(await menuClickable(page), false);
      await page.keyboard.press('Tab');
      await page.keyboard.press('Tab');
      await page.keyboard.press('Tab');
      assert.ok(await frame.evaluate(() => document.getElementById('delete-dialog').contains(document.activeElement)));
      await page.keyboard.press('Escape');
      await frame.locator('#delete-dialog').waitFor({ state: 'hidden' });
      assert.equal(await menuClickable(page), true);
    }
    assert.ok((await api.get('/api/network-devices')).data.some((d) => d.name === name), 'Escape deleted nothing');

    // A page that takes an open dialog out of its document does not leave the shell blocked.
    await frame.click('#add-device-button');
    await frame.locator('#device-dialog[open]').waitFor();
    assert.equal(await menuClickable(page), false);
    await frame.evaluate(() => document.getElementById('device-dialog').remove());
    await waitFor(() => menuClickable(page), { timeout: 5000, message: 'the shell to be usable after the dialog went' });
  },

  async 'a page without the shared widgets gets the same dialog keeping'(ctx) {
    const page = await ctx.newPage();
    // The dashboard page loads no widgets.js of its own.
    const frame = await ctx.openInShell(page, 'dashboard');
    await frame.waitForFunction(() => typeof window.VelmoraDialogs === 'object');
    await frame.evaluate(() => {
      const dialog = document.createElement('dialog');
      dialog.id = 'made-here';
      dialog.innerHTML = '<button id="one">One</button><button id="two">Two</button>';
      document.body.appendChild(dialog);
      dialog.showModal();
    });
    await waitFor(async () => !(await menuClickable(page)), { timeout: 5000, message: 'the shell to be blocked' });
    for (let i = 0; i < 4; i += 1) {
      await page.keyboard.press('Tab');
      assert.ok(await frame.evaluate(() => document.getElementById('made-here').contains(document.activeElement)));
    }
    await page.keyboard.press('Escape');
    await waitFor(() => menuClickable(page), { timeout: 5000, message: 'the shell to be usable again' });
    assert.equal(await frame.evaluate(() => document.getElementById('made-here').open), false);
  },

  async 'at 800 px the menu folds away and tables keep their actions in sight'(ctx) {
    const api = await ctx.apiAs();
    const name = 'narrow-device-with-a-rather-long-name-' + RUN;
    const added = await api.post('/api/network-devices', deviceBody({ name, ip: '192.0.2.78', device_type: 'Cisco IOS-XE', device_model: 'Catalyst 9300-48UXM' }));
    assert.equal(added.success, true, JSON.stringify(added));
    const context = await ctx.newContext({ viewport: { width: 800, height: 700 } });
    const { apiLogin } = await import('./harness.mjs');
    await apiLogin(context, ctx.baseUrl, ctx.admin);
    const page = await context.newPage();
    await page.goto(ctx.baseUrl + '/app_shell.html');
    await ctx.waitForShell(page);
    const frame = await ctx.openInShell(page, 'network_devices');

    assert.equal(await page.locator('#side-menu').isVisible(), false, 'the menu is folded away');
    assert.equal(await page.locator('#menu-toggle').isVisible(), true);
    const content = await page.locator('#content-frame').boundingBox();
    assert.ok(content.x < 5 && content.width > 780, `the page has the window's width: ${JSON.stringify(content)}`);

    const row = frame.locator(`#devices-table tbody tr[data-key="${name}"]`);
    await row.waitFor();
    const button = await row.locator('button[data-action="delete"]').boundingBox();
    assert.ok(button && button.x >= 0 && button.x + button.width <= 800, `the delete button is on screen: ${JSON.stringify(button)}`);
    const wrap = await frame.evaluate(() => {
      const w = document.querySelector('#devices-table').closest('.table-wrap');
      return { scroll: w.scrollWidth, client: w.clientWidth, page: document.documentElement.scrollWidth, view: window.innerWidth };
    });
    assert.ok(wrap.page <= wrap.view, `the page itself does not scroll sideways: ${JSON.stringify(wrap)}`);
    await ctx.screenshot(page, 'shell-800-folded');

    // The Menu button opens it over the page; a choice folds it again and opens the page.
    await page.click('#menu-toggle');
    await page.locator('#side-menu').waitFor({ state: 'visible' });
    await ctx.screenshot(page, 'shell-800-menu-open');
    await page.click('a.menu-link[data-page="device_groups"]');
    await page.waitForFunction(() => document.body.dataset.page === 'device_groups' && document.body.dataset.pageState === 'ready');
    assert.equal(await page.locator('#side-menu').isVisible(), false);
    // Escape folds an open menu too.
    await page.click('#menu-toggle');
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('#side-menu').isVisible(), false);
  },

  async 'at 1280x800 the open page\'s menu entry is scrolled into view'(ctx) {
    const context = await ctx.newContext({ viewport: { width: 1280, height: 800 } });
    const { apiLogin } = await import('./harness.mjs');
    await apiLogin(context, ctx.baseUrl, ctx.admin);
    const page = await context.newPage();
    await page.goto(ctx.baseUrl + '/app_shell.html#user_management');
    await ctx.waitForShell(page);
    const box = await page.evaluate(() => {
      const menu = document.getElementById('side-menu').getBoundingClientRect();
      const link = document.querySelector('a.menu-link.active').getBoundingClientRect();
      return { menuTop: menu.top, menuBottom: menu.bottom, top: link.top, bottom: link.bottom, scrollable: document.getElementById('side-menu').scrollHeight > document.getElementById('side-menu').clientHeight };
    });
    assert.ok(box.scrollable, 'the menu is longer than the window (else this test shows nothing)');
    assert.ok(box.top >= box.menuTop && box.bottom <= box.menuBottom, `the active entry is in sight: ${JSON.stringify(box)}`);
    await ctx.screenshot(page, 'shell-1280-active-entry');
  },

  async 'a skip link leads past the menu and a menu choice moves the keyboard to the page'(ctx) {
    const page = await ctx.newPage({ open: '/app_shell.html#network_devices' });
    await page.keyboard.press('Tab');
    assert.equal(await focusedIn(page), 'shell:skip-link', 'the skip link is the first stop');
    await expectText(page.locator('#skip-link'), 'Skip to page content');
    await ctx.screenshot(page, 'shell-skip-link');
    await page.keyboard.press('Enter');
    await waitFor(async () => (await focusedIn(page)).startsWith('frame:'), { timeout: 5000, message: 'focus in the page' });
    const target = await page.frame({ name: 'content' }).evaluate(() => document.activeElement.className);
    assert.match(target, /\bpage\b/, 'the page block has the keyboard');
    assert.equal(await page.evaluate(() => location.hash), '#network_devices', 'the skip link does not change the open page');

    // Choose a page from the menu with the keyboard: focus lands in the new page.
    await page.locator('a.menu-link[data-page="device_groups"]').focus();
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.body.dataset.page === 'device_groups' && document.body.dataset.pageState === 'ready');
    await waitFor(async () => {
      const where = await focusedIn(page);
      return where.startsWith('frame:') && await page.frame({ name: 'content' }).evaluate(() => location.pathname === '/device_groups.html'
        && document.activeElement.classList.contains('page'));
    }, { timeout: 10000, message: 'the keyboard on the chosen page' });
    // Tab from there reaches the page's own controls, not the menu.
    await page.keyboard.press('Tab');
    assert.ok((await focusedIn(page)).startsWith('frame:'), 'the next Tab stays in the page');
  },
};

// The menu and the server's page routes are both made from static/pages.json; this checks
// what the two make of it, as the server answers and as the menu shows.
tests['the menu greys exactly the pages the server refuses in syslog-only mode'] = async (ctx) => {
  const { execFileSync } = await import('node:child_process');
  const path = await import('node:path');
  const dashboard = await ctx.startDashboard();
  execFileSync(ctx.PYTHON, ['-c', [
    'import sqlite3, sys',
    'db = sqlite3.connect(sys.argv[1])',
    "db.execute(\"UPDATE system_settings SET setting_value = 'true' WHERE setting_key = 'syslog_only_mode'\")",
    'db.commit()',
  ].join('\n'), path.join(dashboard.dataFolder, 'switches.db')]);
  const page = await ctx.newPage({ baseUrl: dashboard.url });
  const seen = await page.evaluate(async () => Promise.all(CommonMenu.items().map(async (item) => {
    const response = await fetch(item.url, { redirect: 'manual', cache: 'no-store' });
    const link = document.querySelector(`a.menu-link[data-page="${item.page}"]`);
    return { page: item.page, refused: response.status === 403, greyed: link.classList.contains('unavailable') };
  })));
  const disagree = seen.filter((s) => s.refused !== s.greyed);
  assert.deepEqual(disagree, [], 'menu marks and server refusals differ');
  assert.ok(seen.some((s) => s.refused), 'syslog-only mode refused no page: the check saw nothing');
};
