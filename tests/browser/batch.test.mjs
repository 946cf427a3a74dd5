// A batch of commands on a simulated switch from the Batch Processing page.
import assert from 'node:assert/strict';

import { expectText } from './harness.mjs';
import { addSimDevice, startSimDevices } from './sim_devices.mjs';

const RUN = Math.random().toString(36).slice(2, 7);

export const tests = {
  async 'run three commands and read the answer'(ctx) {
    const name = 'bt-' + RUN;
    const [sim] = await startSimDevices(ctx, [{ hostname: 'BT-' + RUN }]);
    const api = await ctx.apiAs();
    const id = await addSimDevice(api, sim, name);

    const page = await ctx.newPage();
    const frame = await ctx.openInShell(page, 'batch_processing');
    await frame.selectOption('#batch-device', String(id));
    await frame.click('[data-snippet="show version"]');
    await frame.click('[data-snippet="show clock"]');
    await frame.fill('#batch-commands', (await frame.inputValue('#batch-commands')) + '\nshow running-config | include hostname\n');
    await expectText(frame.locator('#command-count'), '3 commands in one session.');
    await frame.click('#run-button');
    await frame.waitForSelector('body[data-batch-state="completed"]', { timeout: 120000 });
    const out = await frame.locator('#batch-output').innerText();
    assert.ok(out.includes('Device: ' + name), out);
    for (const command of ['show version', 'show clock', 'hostname BT-' + RUN]) assert.ok(out.includes(command), command);
    await expectText(frame.locator('#runs-table tbody'), 'completed');
    await ctx.screenshot(page, 'batch-processing');
  },

  async 'refused commands are named, and a failed run shows a full red bar'(ctx) {
    const [sim] = await startSimDevices(ctx, [{ hostname: 'BR-' + RUN }]);
    const api = await ctx.apiAs();
    const good = await addSimDevice(api, sim, 'br-' + RUN);
    // The same device on a port where nothing listens: the run fails at once.
    const dead = await addSimDevice(api, sim, 'br-dead-' + RUN, { ip: `127.0.${200 + Math.floor(Math.random() * 50)}.1`, port: await ctx.freePort() });

    const page = await ctx.newPage();
    const frame = await ctx.openInShell(page, 'batch_processing');
    await frame.selectOption('#batch-device', String(good));
    await frame.fill('#batch-commands', 'show clock\nshow bogus\n');
    await frame.click('#run-button');
    await frame.waitForSelector('body[data-batch-state="completed"]', { timeout: 120000 });
    await expectText(frame.locator('#run-message'),
      "Commands executed, but the device refused 1 command: 'show bogus' (% Invalid input detected at '^' marker.)");
    assert.match(await frame.locator('#run-state').getAttribute('class'), /badge-warn/);
    assert.match(await frame.locator('#run-message').getAttribute('class'), /status-warn/);
    await ctx.screenshot(page, 'batch-refused-command');

    await frame.selectOption('#batch-device', String(dead));
    await frame.click('#run-button');
    await frame.waitForSelector('body[data-batch-state="failed"]', { timeout: 120000 });
    const bar = frame.locator('#run-bar');
    assert.match(await bar.getAttribute('class'), /\berror\b/);
    // The bar's width is animated: wait for it to settle at the whole track.
    const widths = () => bar.evaluate((b) => [b.getBoundingClientRect().width, b.parentElement.clientWidth]);
    await ctx.waitFor(async () => {
      const [barWidth, trackWidth] = await widths();
      return barWidth > 0 && Math.abs(barWidth - trackWidth) < 2;
    }, { timeout: 5000, message: 'the failed bar to fill its track' });
    await ctx.screenshot(page, 'batch-failed-run');
  },
};
