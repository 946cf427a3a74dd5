// Building blocks of the browser tests: free ports, child processes of our own with their
// console captured, a dashboard on a temporary data folder, Debian's chromium driven by
// Playwright, and waiting for conditions instead of sleeping. run.mjs uses them to give
// every test its context; tests import them directly to start extra peers.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { chromium } from 'playwright-core';

export const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
export const BUILD_DIR = path.resolve(ROOT, process.env.VELMORA_BUILD_DIR || 'build');
export const BIN_DIR = path.join(BUILD_DIR, 'bin');
export const SCREENSHOT_DIR = path.join(BUILD_DIR, 'screenshots');
export const CHROMIUM = process.env.VELMORA_CHROMIUM || '/usr/bin/chromium';
// Debian's interpreter carries netmiko, paramiko, aiosmtpd; another python3 may come first on PATH.
export const PYTHON = '/usr/bin/python3';

export const ADMIN = Object.freeze({
  username: 'admin',
  password: process.env.VELMORA_ADMIN_DEFAULT_PASSWORD || 'ParcelOtter5820#Zq',
});

export const CHROMIUM_ARGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--disable-dev-shm-usage',
];

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// ---- waiting ------------------------------------------------------------------------

// Polls `check` until it returns a truthy value (which is returned) or the time is up.
export async function waitFor(check, { timeout = 30000, interval = 100, message = 'condition' } = {}) {
  const deadline = Date.now() + timeout;
  let lastError = null;
  for (;;) {
    try {
      const value = await check();
      if (value) return value;
    } catch (err) {
      if (err && err.fatal) throw err;
      lastError = err;
    }
    if (Date.now() >= deadline) {
      throw new Error(`timed out after ${timeout} ms waiting for ${message}` + (lastError ? `: ${lastError.message}` : ''));
    }
    await sleep(interval);
  }
}

// ---- ports and folders ------------------------------------------------------------------

// A TCP port free on 127.0.0.1 right now.
export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// A UDP port free on 127.0.0.1 right now (syslog, traps).
export async function freeUdpPort() {
  const dgram = await import('node:dgram');
  return new Promise((resolve, reject) => {
    const socket = dgram.createSocket('udp4');
    socket.on('error', reject);
    socket.bind(0, '127.0.0.1', () => {
      const { port } = socket.address();
      socket.close(() => resolve(port));
    });
  });
}

const tempDirs = new Set();

export function makeTempDir(prefix = 'velmora-browser-') {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  tempDirs.add(dir);
  return dir;
}

export function removeTempDirs() {
  if (process.env.VELMORA_KEEP_TEST_DATA === '1') {
    for (const dir of tempDirs) console.log(`  kept ${dir}`);
    return;
  }
  for (const dir of tempDirs) fs.rmSync(dir, { recursive: true, force: true });
  tempDirs.clear();
}

// ---- processes --------------------------------------------------------------------------

const running = new Set();

// Kills whatever is still running when the runner ends abruptly. Only our own children,
// by their process group.
process.on('exit', () => {
  for (const child of running) {
    try { process.kill(-child.pid, 'SIGKILL'); } catch { /* already gone */ }
  }
});

// Starts a program of ours or a peer in its own process group, standard input closed,
// standard output and error captured line by line (and echoed when VELMORA_TEST_VERBOSE=1).
export function startProcess(argv, { env = {}, cwd = ROOT, name = path.basename(argv[0]) } = {}) {
  const child = spawn(argv[0], argv.slice(1), {
    cwd,
    env: { ...process.env, ...env },
    stdio: ['ignore', 'pipe', 'pipe'],
    detached: true,
  });
  running.add(child);
  const lines = [];
  const waiters = new Set();
  let exitCode = null;
  let exited = false;
  const exitPromise = new Promise((resolve) => {
    child.on('exit', (code, signal) => {
      exited = true;
      exitCode = code === null ? signal : code;
      running.delete(child);
      for (const w of waiters) w();
      resolve(exitCode);
    });
    child.on('error', (err) => {
      lines.push(`[spawn error] ${err.message}`);
      exited = true;
      running.delete(child);
      for (const w of waiters) w();
      resolve(-1);
    });
  });

  for (const stream of [child.stdout, child.stderr]) {
    let partial = '';
    stream.setEncoding('utf8');
    stream.on('data', (chunk) => {
      partial += chunk;
      const parts = partial.split('\n');
      partial = parts.pop();
      for (const line of parts) {
        lines.push(line);
        if (process.env.VELMORA_TEST_VERBOSE === '1') console.log(`  [${name}] ${line}`);
      }
      for (const w of waiters) w();
    });
  }

  const handle = {
    name,
    pid: child.pid,
    lines,
    get exited() { return exited; },
    get exitCode() { return exitCode; },
    output(last = lines.length) { return lines.slice(-last).join('\n'); },

    // Resolves with the first line containing `text` (a string or a RegExp).
    waitForLine(text, timeout = 30000) {
      const matches = (line) => (text instanceof RegExp ? text.test(line) : line.includes(text));
      return new Promise((resolve, reject) => {
        let timer = null;
        const check = () => {
          const line = lines.find(matches);
          if (line !== undefined) { done(); resolve(line); return; }
          if (exited) {
            done();
            reject(new Error(`${name} exited (${exitCode}) before printing ${text}\n${handle.output(60)}`));
          }
        };
        const done = () => { waiters.delete(check); clearTimeout(timer); };
        timer = setTimeout(() => {
          done();
          reject(new Error(`${name} printed no line with ${text} within ${timeout} ms\n${handle.output(60)}`));
        }, timeout);
        waiters.add(check);
        check();
      });
    },

    waitForExit(timeout = 30000) {
      return Promise.race([exitPromise, sleep(timeout).then(() => { throw new Error(`${name} did not exit within ${timeout} ms`); })]);
    },

    signal(sig = 'SIGTERM') {
      if (!exited) {
        try { process.kill(child.pid, sig); } catch { /* gone meanwhile */ }
      }
    },

    // SIGTERM, then SIGKILL of the whole process group when it does not end in time.
    async stop(timeout = 10000) {
      if (!exited) {
        handle.signal('SIGTERM');
        const ended = await Promise.race([exitPromise.then(() => true), sleep(timeout).then(() => false)]);
        if (!ended) {
          try { process.kill(-child.pid, 'SIGKILL'); } catch { /* gone meanwhile */ }
          await Promise.race([exitPromise, sleep(5000)]);
        }
      }
      return exitCode;
    },
  };
  return handle;
}

// Resolves once anything answers HTTP at `url` (any status, redirects not followed).
export async function waitForHttp(url, { timeout = 60000, process: proc = null } = {}) {
  await waitFor(async () => {
    if (proc && proc.exited) throw Object.assign(new Error(`${proc.name} exited (${proc.exitCode})\n${proc.output(60)}`), { fatal: true });
    try {
      const response = await fetch(url, { redirect: 'manual', signal: AbortSignal.timeout(3000) });
      await response.arrayBuffer().catch(() => {});
      return true;
    } catch (err) {
      return false;
    }
  }, { timeout, interval: 150, message: `${url} to answer` });
}

// Starts build/bin/dashboard on a free port with its own data folder (PROGRAMDATA) and
// legacy-location variables pointing into it, so that nothing of the machine leaks in.
// Options: env (more variables), programData (reuse a folder), port.
export async function startDashboard({ env = {}, programData = null, port = null, name = 'dashboard' } = {}) {
  const root = programData || makeTempDir('velmora-programdata-');
  fs.mkdirSync(root, { recursive: true });
  const home = makeTempDir('velmora-home-');
  const httpPort = port || await freePort();
  const program = path.join(BIN_DIR, 'dashboard');
  if (!fs.existsSync(program)) throw new Error(`${program} is missing: build the dashboard first`);
  const proc = startProcess([program], {
    name,
    cwd: BIN_DIR,
    env: {
      PROGRAMDATA: root,
      LOCALAPPDATA: path.join(home, 'AppData', 'Local'),
      USERPROFILE: home,
      VELMORA_HTTP_PORT: String(httpPort),
      // Each dashboard's trap receiver on a port of its own, never the shared UDP 162.
      VELMORA_TRAP_PORT: String(await freeUdpPort()),
      // MAC-vendor look-ups go to a closed local port, never to the public services.
      VELMORA_MAC_LOOKUP_URLS: 'https://127.0.0.1:9,https://127.0.0.1:9',
      ...env,
    },
  });
  const url = `http://127.0.0.1:${httpPort}`;
  try {
    await waitForHttp(url + '/', { timeout: 90000, process: proc });
  } catch (err) {
    await proc.stop();
    throw err;
  }
  return {
    url,
    port: httpPort,
    programData: root,
    dataFolder: path.join(root, 'Velmora'),
    process: proc,
    stop: () => proc.stop(),
  };
}

// ---- the browser ------------------------------------------------------------------------

// Playwright gives every launch a fresh temporary --user-data-dir of its own.
export function launchBrowser() {
  return chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: CHROMIUM_ARGS,
    timeout: 120000,
  });
}

// Signs a browser context in through the API (sharing the context's cookies).
export async function apiLogin(context, baseUrl, { username, password }) {
  const response = await context.request.post(baseUrl + '/api/login', {
    data: { username, password },
    timeout: 60000,
  });
  const reply = await response.json().catch(() => null);
  if (!reply || reply.success !== true) {
    throw new Error(`login as ${username} failed: HTTP ${response.status()} ${JSON.stringify(reply)}`);
  }
  return reply;
}

// Waits until the locator's visible text contains `expected` (equals it with exact, or
// matches a RegExp); returns the text. The error names what was shown instead.
export async function expectText(locator, expected, { timeout = 30000, exact = false } = {}) {
  let last = null;
  try {
    await waitFor(async () => {
      last = (await locator.innerText({ timeout: 5000 })).trim();
      if (expected instanceof RegExp) return expected.test(last);
      return exact ? last === expected : last.includes(expected);
    }, { timeout, message: String(expected) });
  } catch (err) {
    throw new Error(`expected ${locator} to ${exact ? 'read' : 'contain'} ${JSON.stringify(String(expected))}, `
      + `it shows ${JSON.stringify(last)} (${err.message})`);
  }
  return last;
}

export function slug(text) {
  return String(text).toLowerCase().replace(/[^a-z0-9]+/g, '-').replace(/^-+|-+$/g, '') || 'page';
}
