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
};
