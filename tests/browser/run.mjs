#!/usr/bin/env node
// Runs the browser tests against the real dashboard.
//
//   node tests/browser/run.mjs [filter ...]      (VELMORA_BUILD_DIR, default ./build)
//
// Starts build/bin/dashboard once, on a free port with a temporary PROGRAMDATA, launches
// Debian's chromium headless, and runs every tests/browser/*.test.mjs in file-name order
// (only those whose "file › test" name contains one of the filters, when given). A test
// file exports either
//
//   export default async function (ctx) { ... }                 // one test
//   export const tests = { 'does this': async (ctx) => {...} }  // several, run in order
//   export const timeout = 300000;                              // optional, per test (ms)
//
// ctx is described in makeContext below. A test fails when it throws, when it runs past
// its time, when a page it opened throws an uncaught error (unless it sets
// ctx.allowPageErrors), or when the dashboard dies under it. Failures save a screenshot of
// every open page as build/screenshots/FAILED-<test>-<n>.png and print the tail of the
// dashboard's console. Exit code 1 when anything failed.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

import * as H from './harness.mjs';

const HERE = path.dirname(fileURLToPath(import.meta.url));
const DEFAULT_TIMEOUT = 240000;
const SETTLED = ['ready', 'missing', 'error'];

process.on('SIGINT', () => process.exit(130));
process.on('SIGTERM', () => process.exit(143));

async function collectTests(filters) {
  const files = fs.readdirSync(HERE).filter((f) => f.endsWith('.test.mjs')).sort();
  const tests = [];
  for (const file of files) {
    const base = file.replace(/\.test\.mjs$/, '');
    const mod = await import(pathToFileURL(path.join(HERE, file)).href);
    const timeout = mod.timeout || DEFAULT_TIMEOUT;
    const found = [];
    if (typeof mod.default === 'function') found.push({ name: base, fn: mod.default, timeout });
    if (mod.tests) {
      const entries = Array.isArray(mod.tests)
        ? mod.tests.map((t) => [t.name, t.run || t.fn])
        : Object.entries(mod.tests);
      for (const [name, fn] of entries) found.push({ name: `${base} › ${name}`, fn, timeout });
    }
    if (found.length === 0) throw new Error(`${file} exports no test (a default function or "tests")`);
    tests.push(...found);
  }
  if (filters.length === 0) return tests;
  return tests.filter((t) => filters.some((f) => t.name.includes(f)));
}

// The object every test receives.
function makeContext(shared, testName) {
  const cleanups = [];
  const pages = [];
  const pageErrors = [];
  const consoleErrors = [];

  function watch(page) {
    pages.push(page);
    page.on('pageerror', (err) => pageErrors.push(`${page.url()}: ${err.message}`));
    page.on('console', (msg) => {
      if (msg.type() === 'error') consoleErrors.push(`${page.url()}: ${msg.text()}`);
    });
  }

  const ctx = {
    name: testName,
    // The dashboard shared by every test of the run (state accumulates: use unique names).
    baseUrl: shared.dashboard.url,
    dashboard: shared.dashboard,            // { url, port, programData, dataFolder, process, stop }
    programData: shared.dashboard.programData,
    dataFolder: shared.dashboard.dataFolder, // PROGRAMDATA/Velmora
    browser: shared.browser,
    admin: H.ADMIN,                          // { username, password } of the built-in administrator
    rootDir: H.ROOT,
    buildDir: H.BUILD_DIR,
    binDir: H.BIN_DIR,
    screenshotDir: H.SCREENSHOT_DIR,
    allowPageErrors: false,

    // Runs fn after the test, last registered first, whether the test passed or not.
    defer(fn) { cleanups.push(fn); },

    log(...args) { console.log('    ', ...args); },

    // A fresh browser context (own cookies), closed after the test.
    async newContext({ baseUrl = ctx.baseUrl, viewport = { width: 1366, height: 820 } } = {}) {
      const context = await shared.browser.newContext({ viewport, baseURL: baseUrl });
      context.setDefaultTimeout(30000);
      context.setDefaultNavigationTimeout(60000);
      context.on('page', watch);
      cleanups.push(() => context.close());
      return context;
    },

    // A page in a fresh context, signed in through the API as `user` (default: the built-in
    // administrator; null: not signed in) and opened at `open` (default the shell, waited
    // for until it has loaded; null: about:blank).
    async newPage({ user = H.ADMIN, baseUrl = ctx.baseUrl, open = '/app_shell.html' } = {}) {
      const context = await ctx.newContext({ baseUrl });
      if (user) await H.apiLogin(context, baseUrl, user);
      const page = await context.newPage();
      if (open) {
        await page.goto(baseUrl + open);
        if (user && open.startsWith('/app_shell.html')) await ctx.waitForShell(page);
      }
      return page;
    },

    // JSON calls signed in as `user` (default the built-in administrator), for setting up
    // and checking data: const api = await ctx.apiAs(); await api.post('/api/users', {...}).
    // Each call resolves to the parsed reply, whatever its success; a reply that is not JSON
    // throws.
    async apiAs(user = H.ADMIN, { baseUrl = ctx.baseUrl } = {}) {
      const context = await ctx.newContext({ baseUrl });
      if (user) await H.apiLogin(context, baseUrl, user);
      const call = async (method, url, data) => {
        const response = await context.request.fetch(baseUrl + url, {
          method,
          // Always a body on writes: the server waits for one when Content-Length is missing.
          data: method === 'GET' ? undefined : (data === undefined ? '' : data),
          maxRedirects: 0,
          timeout: 60000,
        });
        const text = await response.text();
        try {
          return JSON.parse(text);
        } catch {
          throw new Error(`${method} ${url}: HTTP ${response.status()}, not JSON: ${text.slice(0, 200)}`);
        }
      };
      return {
        context,
        get: (url) => call('GET', url),
        post: (url, data) => call('POST', url, data === undefined ? {} : data),
        put: (url, data) => call('PUT', url, data === undefined ? {} : data),
        delete: (url) => call('DELETE', url),
      };
    },

    // Signs in through the sign-in form of `page` and waits for the shell.
    async login(page, user = H.ADMIN) {
      if (new URL(page.url()).pathname !== '/login') await page.goto(new URL('/login', page.url() === 'about:blank' ? ctx.baseUrl : page.url()).href);
      await page.fill('#username', user.username);
      await page.fill('#password', user.password);
      await Promise.all([
        page.waitForURL((u) => u.pathname === '/app_shell.html', { timeout: 60000 }),
        page.click('#login-button'),
      ]);
      await ctx.waitForShell(page);
    },

    // Waits until the shell knows its user and has settled on a page.
    async waitForShell(page) {
      await page.waitForSelector('body[data-ready="true"]', { timeout: 60000 });
      await page.waitForFunction((settled) => settled.includes(document.body.dataset.pageState), SETTLED, { timeout: 60000 });
    },

    // Opens a page (file name without .html) in the shell's content frame and returns the
    // frame once the page has marked itself ready (Dom.markReady). expect: 'ready' (default),
    // 'missing' ("Not available yet") or 'error'; waitReady false skips the ready mark.
    async openInShell(page, name, { expect = 'ready', waitReady = true } = {}) {
      await page.evaluate((n) => SpaNavigation.open(n), name);
      await page.waitForFunction(([n, settled]) => document.body.dataset.page === n && settled.includes(document.body.dataset.pageState),
        [name, SETTLED], { timeout: 60000 });
      const state = await page.evaluate(() => document.body.dataset.pageState);
      if (expect && state !== expect) {
        const text = await page.locator('#content-status').innerText().catch(() => '');
        throw new Error(`opening ${name} in the shell ended "${state}", not "${expect}": ${text}`);
      }
      const frame = page.frame({ name: 'content' });
      if (state === 'ready' && waitReady) await frame.waitForSelector('body[data-ready="true"]', { state: 'attached', timeout: 60000 });
      return frame;
    },

    // Saves build/screenshots/<name>.png and returns its path.
    async screenshot(page, name, options = {}) {
      const file = path.join(H.SCREENSHOT_DIR, `${H.slug(name)}.png`);
      await page.screenshot({ path: file, ...options });
      return file;
    },

    // Another dashboard with its own data folder (stopped after the test); see harness.mjs.
    async startDashboard(options) {
      const dashboard = await H.startDashboard(options);
      cleanups.push(() => dashboard.stop());
      return dashboard;
    },

    // A peer or program of ours (stopped after the test); see harness.mjs.
    startProcess(argv, options) {
      const proc = H.startProcess(argv, options);
      cleanups.push(() => proc.stop());
      return proc;
    },

    expectText: H.expectText,
    freePort: H.freePort,
    freeUdpPort: H.freeUdpPort,
    waitFor: H.waitFor,
    makeTempDir: H.makeTempDir,
    apiLogin: H.apiLogin,
    PYTHON: H.PYTHON,
  };

  return { ctx, cleanups, pages, pageErrors, consoleErrors };
}

function withTimeout(promise, ms, name) {
  let timer;
  return Promise.race([
    promise,
    new Promise((_, reject) => { timer = setTimeout(() => reject(new Error(`${name} ran past its ${ms} ms`)), ms); }),
  ]).finally(() => clearTimeout(timer));
}

async function runOne(shared, test) {
  const started = Date.now();
  const { ctx, cleanups, pages, pageErrors, consoleErrors } = makeContext(shared, test.name);
  let error = null;
  try {
    await withTimeout(Promise.resolve().then(() => test.fn(ctx)), test.timeout, test.name);
    if (pageErrors.length > 0 && !ctx.allowPageErrors) {
      error = new Error('uncaught errors in the page:\n      ' + pageErrors.join('\n      '));
    }
  } catch (err) {
    error = err;
  }
  if (!error && shared.dashboard.process.exited) {
    error = new Error(`the dashboard exited (${shared.dashboard.process.exitCode}) during the test`);
  }

  if (error) {
    let n = 0;
    for (const page of pages) {
      if (page.isClosed()) continue;
      n += 1;
      const file = path.join(H.SCREENSHOT_DIR, `FAILED-${H.slug(test.name)}-${n}.png`);
      await page.screenshot({ path: file, timeout: 10000 }).then(() => console.log(`    screenshot: ${file}`)).catch(() => {});
    }
  }
  for (const fn of cleanups.reverse()) {
    try { await withTimeout(Promise.resolve().then(fn), 30000, 'cleanup'); } catch { /* keep cleaning up */ }
  }

  const seconds = ((Date.now() - started) / 1000).toFixed(1);
  if (!error) {
    console.log(`PASS  ${test.name} (${seconds}s)`);
    return true;
  }
  console.log(`FAIL  ${test.name} (${seconds}s)`);
  console.log('    ' + String(error.stack || error).split('\n').join('\n    '));
  if (pageErrors.length) console.log('    page errors:\n      ' + pageErrors.join('\n      '));
  if (consoleErrors.length) console.log('    browser console errors:\n      ' + consoleErrors.slice(-20).join('\n      '));
  console.log('    dashboard console (last 40 lines):\n      ' + shared.dashboard.process.output(40).split('\n').join('\n      '));
  return false;
}

async function main() {
  const filters = process.argv.slice(2);
  const tests = await collectTests(filters);
  if (tests.length === 0) {
    console.log('No browser tests' + (filters.length ? ` match ${filters.join(', ')}` : '') + '.');
    return 0;
  }
  fs.mkdirSync(H.SCREENSHOT_DIR, { recursive: true });
  // Failure pictures of an earlier run would be mistaken for this run's.
  for (const file of fs.readdirSync(H.SCREENSHOT_DIR)) {
    if (file.startsWith('FAILED-')) fs.rmSync(path.join(H.SCREENSHOT_DIR, file), { force: true });
  }

  console.log(`Browser tests: ${tests.length}, build ${H.BUILD_DIR}`);
  const shared = {};
  let failed = 0;
  try {
    shared.dashboard = await H.startDashboard();
    console.log(`  dashboard at ${shared.dashboard.url}, data folder ${shared.dashboard.dataFolder}`);
    shared.browser = await H.launchBrowser();
    console.log(`  chromium ${shared.browser.version()}`);
    for (const test of tests) {
      if (!(await runOne(shared, test))) failed += 1;
      if (shared.dashboard.process.exited) {
        const rest = tests.length - tests.indexOf(test) - 1;
        if (rest > 0) console.log(`The dashboard is no longer running; ${rest} test(s) not run.`);
        failed += rest;
        break;
      }
    }
  } catch (err) {
    console.log('The browser tests could not start: ' + (err.stack || err));
    failed += 1;
  } finally {
    if (shared.browser) await shared.browser.close().catch(() => {});
    if (shared.dashboard) await shared.dashboard.stop();
    H.removeTempDirs();
  }
  console.log(failed === 0 ? `All ${tests.length} browser tests passed.` : `${failed} of ${tests.length} browser tests failed.`);
  return failed === 0 ? 0 : 1;
}

process.exit(await main());
