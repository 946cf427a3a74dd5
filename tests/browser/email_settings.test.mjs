// The mail settings page used the way an administrator uses it: fields checked before
// saving, settings saved, and a test mail that a real SMTP server (aiosmtpd) receives.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { expectText } from './harness.mjs';

const RUN = Math.random().toString(36).slice(2, 7);

// A plain SMTP server on a free loopback port that keeps every message in a folder.
async function startMailSink(ctx) {
  const port = await ctx.freePort();
  const folder = ctx.makeTempDir('velmora-mail-sink-');
  const sink = ctx.startProcess([ctx.PYTHON, path.join(ctx.rootDir, 'tests', 'peers', 'mail_sink.py'),
    '--port', String(port), '--folder', folder], { name: 'mail-sink' });
  await sink.waitForLine('mail sink listening', 30000);
  const delivered = () => fs.readdirSync(folder).filter((f) => f.endsWith('.eml')).sort();
  return { port, folder, sink, delivered };
}

// Headers, envelope and HTML text of a delivered message, decoded by Python's mail parser.
function readMessage(python, folder, name) {
  const script = [
    'import email, email.policy, json, sys',
    "msg = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=email.policy.default)",
    "part = msg.get_body(preferencelist=('html', 'plain'))",
    "print(json.dumps({'subject': str(msg['Subject']), 'from': str(msg['From']), 'to': str(msg['To']),",
    "                  'html': part.get_content() if part else ''}))",
  ].join('\n');
  const parsed = JSON.parse(execFileSync(python, ['-c', script, path.join(folder, name)], { encoding: 'utf8' }));
  parsed.envelope = JSON.parse(fs.readFileSync(path.join(folder, name.replace(/\.eml$/, '.json')), 'utf8'));
  return parsed;
}

function storedSettings(dashboard) {
  return JSON.parse(fs.readFileSync(path.join(dashboard.dataFolder, 'email_config.json'), 'utf8'));
}

async function fieldErrors(frame) {
  const boxes = frame.locator('.field-error:not([hidden]) > div');
  return (await boxes.allInnerTexts()).map((t) => t.trim());
}

export const tests = {
  async 'settings are checked, saved, and a test mail reaches the mail server'(ctx) {
    const mail = await startMailSink(ctx);
    const dashboard = await ctx.startDashboard();
    const page = await ctx.newPage({ baseUrl: dashboard.url });
    const frame = await ctx.openInShell(page, 'email_settings');

    // Nothing stored yet: the defaults, and the test mail is refused by the server.
    assert.equal(await frame.inputValue('#smtp-port'), '587');
    assert.equal(await frame.inputValue('#security'), 'STARTTLS');
    assert.equal(await frame.inputValue('#source-description'), 'Velmora');
    assert.equal(await frame.isChecked('#tls-verify'), true, 'certificate checks are on by default');
    assert.equal(await frame.isChecked('#backup-notify'), true);
    assert.equal(await frame.isChecked('#notifications-enabled'), false);
    await frame.click('#test-button');
    await expectText(frame.locator('#test-result'),
      'Email notifications are disabled. Please configure email settings first.', { exact: true });

    // Bad values are named at their fields, in the server's words, and nothing is stored.
    await frame.setChecked('#notifications-enabled', true);
    await frame.fill('#smtp-server', '');
    await frame.fill('#smtp-port', '0');
    await frame.fill('#from-address', 'velmora.example.net');
    await frame.fill('#to-addresses', `noc_${RUN}@example.net\nops-desk`);
    await frame.click('#save-button');
    await expectText(frame.locator('#save-error'), 'The settings were not saved: correct the marked fields.', { exact: true });
    assert.deepEqual(await fieldErrors(frame), [
      'SMTP server is required',
      'SMTP port must be between 1 and 65535',
      'From address must be a valid email',
      'Invalid recipient email: ops-desk',
    ]);
    await expectText(frame.locator('#smtp-port-error'), 'SMTP port must be between 1 and 65535', { exact: true });
    assert.equal(await frame.getAttribute('#to-addresses', 'aria-invalid'), 'true');
    await ctx.screenshot(page, 'email-settings-invalid');
    assert.ok(!fs.existsSync(path.join(dashboard.dataFolder, 'email_config.json')), 'refused settings must not be stored');

    // Correcting a marked field takes its message away.
    await frame.fill('#from-address', '');
    await expectText(frame.locator('#from-address-error'), 'From address is required', { exact: true });
    await frame.fill('#from-address', `velmora_${RUN}@example.net`);
    await frame.locator('#from-address-error').waitFor({ state: 'hidden' });

    // Valid settings that reach the sink: plain SMTP, two recipients, a password.
    const recipients = [`noc_${RUN}@example.net`, `ops_${RUN}@example.net`];
    await frame.fill('#smtp-server', '127.0.0.1');
    await frame.fill('#smtp-port', String(mail.port));
    await frame.setChecked('#tls-verify', false);
    await frame.selectOption('#security', 'None');
    assert.ok(await frame.locator('#tls-verify').isDisabled(), 'plain SMTP has no certificate to check');
    await frame.fill('#username', '');
    await frame.fill('#password', 'Relay-secret-1');
    await frame.fill('#to-addresses', recipients.join('\n'));
    await frame.fill('#source-description', `Lab ${RUN}`);
    await frame.setChecked('#syslog-notify-critical', true);
    await frame.setChecked('#snmp-notify-enabled', true);
    await frame.setChecked('#snmp-notify-warning', true);
    await frame.locator('#dirty-note').waitFor({ state: 'visible' });
    await frame.click('#save-button');
    await frame.locator('#dirty-note').waitFor({ state: 'hidden' });
    assert.deepEqual(await fieldErrors(frame), []);
    assert.equal(await frame.inputValue('#password'), '', 'the password is never shown');

    const stored = storedSettings(dashboard);
    assert.equal(stored.smtp_server, '127.0.0.1');
    assert.equal(stored.smtp_port, mail.port);
    assert.equal(stored.security, 'None');
    assert.equal(stored.use_tls, false);
    assert.equal(stored.tls_verify, false);
    assert.deepEqual(stored.to_addresses, recipients);
    assert.equal(stored.notifications_enabled, true);
    assert.equal(stored.syslog_notify_critical, true);
    assert.equal(stored.syslog_notify_error, false);
    assert.equal(stored.snmp_notify_warning, true);
    assert.equal(stored.snmp_notify_info, false);
    assert.equal(typeof stored.password, 'string');
    assert.ok(stored.password.length > 0 && !stored.password.includes('Relay-secret-1'), 'the password is stored, not in the clear');
    const storedPassword = stored.password;

    // The test mail goes out with the saved settings and arrives.
    await frame.click('#test-button');
    await expectText(frame.locator('#test-result'),
      `Test email sent successfully! Check your inbox at: ${recipients.join(', ')}`, { exact: true, timeout: 60000 });
    assert.equal(await frame.getAttribute('#test-result', 'class'), 'alert alert-ok');
    await ctx.screenshot(page, 'email-settings-test-sent');
    const [first] = await ctx.waitFor(() => { const d = mail.delivered(); return d.length >= 1 && d; },
      { timeout: 30000, message: 'the test mail to reach the SMTP server' });
    const message = readMessage(ctx.PYTHON, mail.folder, first);
    assert.equal(message.subject, 'Velmora - Test Email');
    assert.equal(message.envelope.mail_from, `velmora_${RUN}@example.net`);
    assert.deepEqual([...message.envelope.rcpt_tos].sort(), [...recipients].sort());
    assert.match(message.html, /This is a test email from Velmora/);
    assert.match(message.html, /127\.0\.0\.1/);
    assert.match(message.html, /2 configured/);

    // A change not yet saved is not what the test mail would use: the page says so.
    await frame.fill('#smtp-server', 'other.example.net');
    await frame.click('#test-button');
    await expectText(frame.locator('#test-result'), 'Save the changes first: the test mail is sent with the saved settings.', { exact: true });
    assert.equal(mail.delivered().length, 1, 'no mail while the form differs from the saved settings');

    // After a reload the page shows what is stored; saving with an empty password keeps it.
    await frame.click('#reload-button');
    await ctx.waitFor(async () => (await frame.inputValue('#smtp-server')) === '127.0.0.1', { message: 'the stored server after reload' });
    assert.equal(await frame.isChecked('#tls-verify'), false);
    assert.equal(await frame.inputValue('#to-addresses'), recipients.join('\n'));
    assert.equal(await frame.isChecked('#snmp-notify-warning'), true);
    await frame.fill('#source-description', `Lab ${RUN} 2`);
    await frame.click('#save-button');
    await ctx.waitFor(() => storedSettings(dashboard).source_description === `Lab ${RUN} 2`, { message: 'the second save' });
    assert.equal(storedSettings(dashboard).password, storedPassword, 'an empty password field keeps the stored password');
    assert.ok(!('password' in (await (await ctx.apiAs(ctx.admin, { baseUrl: dashboard.url })).get('/api/email/settings'))));
  },

  async 'a viewer or operator reads the settings with every change disabled'(ctx) {
    const api = await ctx.apiAs();
    for (const role of ['viewer', 'operator']) {
      const user = { username: `mail${role}_${RUN}`, password: 'Reader-mail-pw-1' };
      const created = await api.post('/api/users', { ...user, role, is_active: true, email: '' });
      assert.equal(created.success, true, JSON.stringify(created));

      const page = await ctx.newPage({ user });
      const frame = await ctx.openInShell(page, 'email_settings');
      await expectText(frame.locator('#role-note'), 'Only an administrator can change the mail settings');
      const live = await frame.locator('#settings-form').evaluate((form) =>
        [...form.elements].filter((c) => !c.disabled).map((c) => c.id || c.name));
      assert.deepEqual(live, [], 'controls a reader can still change');
      assert.ok(await frame.locator('#save-button').isDisabled());
      // Reading again and the test mail stay open to every signed-in user.
      assert.ok(await frame.locator('#reload-button').isEnabled());
      assert.ok(await frame.locator('#test-button').isEnabled());
      assert.equal(await frame.locator('#save-error').isVisible(), false);
      await ctx.screenshot(page, `email-settings-${role}-read-only`);
    }
  },
};
