// The network map at 2,000 devices and 5,000 links, end to end: GET /api/netmap/topology
// through the running dashboard, and the map page drawing it in Chromium until its layout is
// stable (devices without a saved place settled, physics off).
//
//   VELMORA_BUILD_DIR=build node bench/netmap/map_page_bench.mjs [devices=2000] [links=5000] [runs=5]
//
// bench_netmap builds the netmap.db (a quarter of the devices placed, the rest left to the
// layout) in a temporary data folder; a dashboard is started on it. Prints medians of the
// route's time and of the page's times: from navigation to a stable map, and the drawing
// alone (the page's own measure from the document's arrival to the stable layout).
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import * as H from '../../tests/browser/harness.mjs';

const [devices = '2000', links = '5000', runs = '5'] = process.argv.slice(2);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const programData = fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-map-bench-'));
const built = execFileSync(path.join(H.BUILD_DIR, 'bench', 'bench_netmap'), [devices, links, '1', programData],
  { encoding: 'utf8' });
process.stdout.write(built.split('\n').filter((l) => l.startsWith('topology')).map((l) => 'store ' + l + '\n').join(''));

const dashboard = await H.startDashboard({ programData });
const chromium = await H.launchBrowser();
try {
  const context = await chromium.newContext({ viewport: { width: 1400, height: 1000 } });
  await H.apiLogin(context, dashboard.url, H.ADMIN);

  const route = [];
  for (let i = 0; i < Number(runs); i++) {
    const t0 = performance.now();
    const response = await context.request.get(dashboard.url + '/api/netmap/topology', { timeout: 120000 });
    const body = await response.json();
    route.push(performance.now() - t0);
    if (i === 0) console.log(`route: ${body.data.nodes.length} nodes, ${body.data.edges.length} edges`);
  }
  console.log(`GET /api/netmap/topology  median ${median(route).toFixed(1)} ms  (runs: ${route.map((x) => x.toFixed(0)).join(', ')})`);

  const page = await context.newPage();
  const total = [];
  const drawing = [];
  for (let i = 0; i < Number(runs); i++) {
    const t0 = performance.now();
    await page.goto(dashboard.url + '/network_map.html');
    await page.waitForSelector('body[data-map-stable="true"]', { state: 'attached', timeout: 300000 });
    total.push(performance.now() - t0);
    drawing.push(Number(await page.evaluate(() => document.body.dataset.mapStableMs)));
  }
  console.log(`page: navigation to a stable map  median ${median(total).toFixed(0)} ms  (runs: ${total.map((x) => x.toFixed(0)).join(', ')})`);
  console.log(`page: drawing to a stable layout  median ${median(drawing).toFixed(0)} ms  (runs: ${drawing.join(', ')})`);
  await page.screenshot({ path: path.join(H.SCREENSHOT_DIR, 'network-map-bench.png') });
} finally {
  await chromium.close();
  await dashboard.stop();
  fs.rmSync(programData, { recursive: true, force: true });
}
