/*
 * Mail settings: shows the stored settings (never the SMTP password), saves changes and
 * sends a test mail with what is saved. The server checks the settings only when it mails,
 * so the same checks run here before saving, with the server's own wording, and their
 * messages appear at the fields; what the server answers appears where the user acted.
 */
(function () {
  'use strict';

  const SECURITY_MODES = ['None', 'SSL/TLS', 'STARTTLS'];
  const SWITCHES = [
    'backup_notify',
    'syslog_notify_emergency', 'syslog_notify_alert', 'syslog_notify_critical', 'syslog_notify_error',
    'snmp_notify_enabled', 'snmp_notify_critical', 'snmp_notify_warning', 'snmp_notify_info',
  ];
  // Settings the server falls back to when a key is missing from the stored file.
  const DEFAULTS = {
    smtp_server: '', smtp_port: 587, username: '', from_address: '', to_addresses: [],
    security: 'STARTTLS', source_description: 'Velmora', notifications_enabled: false,
    backup_notify: true, tls_verify: true,
  };

  const $ = (id) => document.getElementById(id);
  const form = $('settings-form');
  const loadError = $('load-error');
  const reloadButton = $('reload-button');
  const saveButton = $('save-button');
  const saveError = $('save-error');
  const dirtyNote = $('dirty-note');
  const testButton = $('test-button');
  const testResult = $('test-result');

  const fields = {
    notifications_enabled: $('notifications-enabled'),
    smtp_server: $('smtp-server'),
    smtp_port: $('smtp-port'),
    security: $('security'),
    tls_verify: $('tls-verify'),
    username: $('username'),
    password: $('password'),
    from_address: $('from-address'),
    to_addresses: $('to-addresses'),
    source_description: $('source-description'),
  };
  for (const key of SWITCHES) fields[key] = $(key.replace(/_/g, '-'));

  // Which field shows the messages of each check.
  const errorBoxes = {
    smtp_server: $('smtp-server-error'),
    smtp_port: $('smtp-port-error'),
    security: $('security-error'),
    from_address: $('from-address-error'),
    to_addresses: $('to-addresses-error'),
  };

  let savedSnapshot = null;
  // Only an administrator may save; other roles read the settings and may send a test mail.
  let readOnly = false;

  // ---- values ----------------------------------------------------------------------------

  function splitRecipients(text) {
    return text.split(/[\n,;]+/).map((s) => s.trim()).filter((s) => s.length > 0);
  }

  // The port as typed: an integer, or null when the field holds something else.
  function portValue() {
    const text = fields.smtp_port.value.trim();
    return /^-?\d+$/.test(text) ? Number(text) : null;
  }

  function formSettings() {
    const settings = {
      smtp_server: fields.smtp_server.value.trim(),
      smtp_port: portValue(),
      security: fields.security.value,
      username: fields.username.value.trim(),
      from_address: fields.from_address.value.trim(),
      to_addresses: splitRecipients(fields.to_addresses.value),
      source_description: fields.source_description.value.trim(),
      notifications_enabled: fields.notifications_enabled.checked,
      tls_verify: fields.tls_verify.checked,
      // An empty password tells the server to keep the stored one.
      password: fields.password.value,
    };
    for (const key of SWITCHES) settings[key] = fields[key].checked;
    return settings;
  }

  function snapshot() {
    const s = formSettings();
    s.smtp_port = fields.smtp_port.value.trim();
    return JSON.stringify(s);
  }

  function text(value, fallback) {
    return typeof value === 'string' ? value : fallback;
  }

  function flag(value, fallback) {
    return typeof value === 'boolean' ? value : fallback;
  }

  function showSettings(stored) {
    const s = stored && typeof stored === 'object' ? stored : {};
    fields.notifications_enabled.checked = flag(s.notifications_enabled, DEFAULTS.notifications_enabled);
    fields.smtp_server.value = text(s.smtp_server, DEFAULTS.smtp_server);
    fields.smtp_port.value = Number.isInteger(s.smtp_port) ? String(s.smtp_port) : String(DEFAULTS.smtp_port);
    fields.username.value = text(s.username, DEFAULTS.username);
    fields.password.value = '';
    fields.from_address.value = text(s.from_address, DEFAULTS.from_address);
    const recipients = Array.isArray(s.to_addresses) ? s.to_addresses.filter((a) => typeof a === 'string') : [];
    fields.to_addresses.value = recipients.join('\n');
    fields.source_description.value = text(s.source_description, DEFAULTS.source_description);
    fields.tls_verify.checked = flag(s.tls_verify, DEFAULTS.tls_verify);
    for (const key of SWITCHES) fields[key].checked = flag(s[key], key === 'backup_notify');

    // A stored mode outside the three stays visible, so that its check can name it.
    const security = text(s.security, DEFAULTS.security);
    for (const option of [...fields.security.options]) {
      if (option.dataset.stored) option.remove();
    }
    if (!SECURITY_MODES.includes(security)) {
      fields.security.append(Dom.el('option', { value: security, dataset: { stored: 'true' } }, security + ' (not supported)'));
    }
    fields.security.value = security;

    clearFieldErrors();
    updateDependents();
    savedSnapshot = snapshot();
    updateDirty();
  }

  // ---- checks ----------------------------------------------------------------------------

  // The checks the server applies before it sends, in its order and with its words.
  // Returns { field: [messages] }.
  function validate(settings) {
    const errors = {};
    const add = (field, message) => { (errors[field] = errors[field] || []).push(message); };
    if (settings.smtp_server === '') add('smtp_server', 'SMTP server is required');
    if (settings.smtp_port === null || settings.smtp_port < 1 || settings.smtp_port > 65535) {
      add('smtp_port', 'SMTP port must be between 1 and 65535');
    }
    if (settings.from_address === '') add('from_address', 'From address is required');
    else if (!settings.from_address.includes('@')) add('from_address', 'From address must be a valid email');
    if (settings.to_addresses.length === 0) add('to_addresses', 'At least one recipient is required');
    for (const address of settings.to_addresses) {
      if (!address.includes('@')) add('to_addresses', 'Invalid recipient email: ' + address);
    }
    if (!SECURITY_MODES.includes(settings.security)) {
      add('security', "Security must be 'None', 'SSL/TLS', or 'STARTTLS'");
    }
    return errors;
  }

  // While notifications are off nothing is mailed, so settings may stay incomplete; what is
  // filled in must still be usable, and the port must be a number to be stored at all.
  const REQUIRED_ONLY = new Set(['SMTP server is required', 'From address is required', 'At least one recipient is required']);

  function blockingErrors(settings) {
    const errors = validate(settings);
    if (settings.notifications_enabled) return errors;
    const kept = {};
    for (const [field, messages] of Object.entries(errors)) {
      const left = messages.filter((m) => !REQUIRED_ONLY.has(m));
      if (left.length) kept[field] = left;
    }
    return kept;
  }

  function renderFieldError(field, messages) {
    const box = errorBoxes[field];
    box.replaceChildren(...messages.map((m) => Dom.el('div', null, m)));
    box.hidden = false;
    fields[field].setAttribute('aria-invalid', 'true');
    fields[field].setAttribute('aria-describedby', box.id);
  }

  function showFieldErrors(errors) {
    clearFieldErrors();
    let first = null;
    for (const [field, messages] of Object.entries(errors)) {
      renderFieldError(field, messages);
      if (!first) first = fields[field];
    }
    if (first) first.focus();
  }

  function clearFieldErrors(field) {
    for (const [key, box] of Object.entries(errorBoxes)) {
      if (field && key !== field) continue;
      box.replaceChildren();
      box.hidden = true;
      fields[key].removeAttribute('aria-invalid');
      fields[key].removeAttribute('aria-describedby');
    }
  }

  // ---- the form ------------------------------------------------------------------------

  function updateDependents() {
    const plain = fields.security.value === 'None';
    fields.tls_verify.disabled = plain;
    $('tls-verify-hint').textContent = plain
      ? 'Plain SMTP uses no certificate.'
      : 'Switch off only for a relay with a self-signed certificate.';
    for (const key of ['snmp_notify_critical', 'snmp_notify_warning', 'snmp_notify_info']) {
      fields[key].disabled = !fields.snmp_notify_enabled.checked;
    }
    if (readOnly) {
      for (const control of form.elements) control.disabled = true;
    }
  }

  function isDirty() {
    return savedSnapshot !== null && snapshot() !== savedSnapshot;
  }

  function updateDirty() {
    dirtyNote.hidden = !isDirty();
  }

  form.addEventListener('input', (event) => {
    const field = Object.keys(errorBoxes).find((key) => fields[key] === event.target);
    if (field && !errorBoxes[field].hidden) {
      // A marked field is checked again as it is corrected, so its message goes once it is right.
      const messages = blockingErrors(formSettings())[field];
      if (messages) renderFieldError(field, messages);
      else clearFieldErrors(field);
    }
    updateDependents();
    updateDirty();
  });
  form.addEventListener('change', () => {
    updateDependents();
    updateDirty();
  });

  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    Dom.clearError(saveError);
    const settings = formSettings();
    const errors = blockingErrors(settings);
    if (Object.keys(errors).length > 0) {
      showFieldErrors(errors);
      Dom.showError(saveError, 'The settings were not saved: correct the marked fields.');
      return;
    }
    clearFieldErrors();
    const reply = await Dom.run(saveButton, saveError, () => Api.post('/api/email/settings', settings));
    if (!reply) return;
    Dom.toast(reply.message || 'Settings saved', 'ok');
    await load();
  });

  // ---- test mail -----------------------------------------------------------------------

  function showTestResult(kind, message) {
    testResult.className = 'alert alert-' + kind;
    testResult.setAttribute('role', kind === 'error' ? 'alert' : 'status');
    testResult.textContent = message;
    testResult.hidden = false;
  }

  testButton.addEventListener('click', async () => {
    testResult.hidden = true;
    if (isDirty()) {
      showTestResult('warn', 'Save the changes first: the test mail is sent with the saved settings.');
      return;
    }
    showTestResult('info', 'Sending the test email…');
    testButton.disabled = true;
    try {
      const reply = await Api.post('/api/email/test', {});
      showTestResult('ok', reply.message || 'Test email sent.');
    } catch (err) {
      showTestResult('error', Dom.messageOf(err));
    } finally {
      testButton.disabled = false;
    }
  });

  // ---- start ---------------------------------------------------------------------------

  async function load() {
    await Dom.run(reloadButton, loadError, async () => {
      showSettings(await Api.get('/api/email/settings'));
    });
  }

  reloadButton.addEventListener('click', () => {
    Dom.clearError(saveError);
    testResult.hidden = true;
    load();
  });

  async function start() {
    try {
      const role = (await Api.get('/api/users/current')).role;
      readOnly = typeof role === 'string' && role !== 'admin';
    } catch (e) {
      readOnly = false;  // unknown: the server decides, and a refusal is shown where the user acted
    }
    if (readOnly) {
      saveButton.title = 'Only an administrator can change the mail settings';
      const note = $('role-note');
      note.textContent = 'Only an administrator can change the mail settings. You can read them and send a test mail.';
      note.hidden = false;
      updateDependents();
    }
    await load();
  }
  start().finally(Dom.markReady);
})();
