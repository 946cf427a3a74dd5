/*
 * Network devices: the inventory table, the add/edit dialog with a connection test, and
 * delete with confirmation. Group membership is kept through the group routes (a device
 * is in at most one group). A device may be in several backup profiles: the device routes
 * keep one, so the dialog sends its whole choice to the device's profile route afterwards and
 * a membership the user did not touch is never dropped. Stored
 * passwords are never sent to the page: an empty password field keeps the stored one.
 */
(function () {
  'use strict';

  const el = Dom.el;
  const MASK = '********';
  const READ_ONLY = 'Your role may only read the inventory';

  const listError = document.getElementById('list-error');
  const refreshButton = document.getElementById('refresh-button');
  const addButton = document.getElementById('add-device-button');

  const dialog = document.getElementById('device-dialog');
  const form = document.getElementById('device-form');
  const dialogTitle = document.getElementById('device-dialog-title');
  const f = {
    name: document.getElementById('device-name'),
    ip: document.getElementById('device-ip'),
    protocol: document.getElementById('device-protocol'),
    port: document.getElementById('device-port'),
    username: document.getElementById('device-username'),
    password: document.getElementById('device-password'),
    clearPassword: document.getElementById('device-clear-password'),
    enable: document.getElementById('device-enable'),
    clearEnable: document.getElementById('device-clear-enable'),
    type: document.getElementById('device-type'),
    model: document.getElementById('device-model'),
    group: document.getElementById('device-group'),
    syslog: document.getElementById('device-syslog'),
    exclude: document.getElementById('device-exclude'),
  };
  const clearPasswordLabel = document.getElementById('clear-password-label');
  const clearEnableLabel = document.getElementById('clear-enable-label');
  const testButton = document.getElementById('device-test');
  const testResult = document.getElementById('test-result');
  const formError = document.getElementById('device-form-error');
  const saveButton = document.getElementById('device-save');
  const profileList = document.getElementById('device-profiles');


  let editing = null;        // the device being edited (list object), null when adding
  let editingGroupId = '';   // its group when the dialog opened
  let canModify = true;
  let groups = [];           // [{id, name, description, devices?}]
  let groupOf = new Map();   // device id -> group id
  const rowTests = new Map(); // device id -> {ok, text} of the last test from the table

  function shown(value) {
    return value === undefined || value === null || value === 'NULL' ? '' : String(value);
  }

  function options(device) {
    try {
      const parsed = JSON.parse(device.backup_options || '{}');
      return parsed && typeof parsed === 'object' && !Array.isArray(parsed) ? parsed : {};
    } catch (e) {
      return {};
    }
  }

  function excluded(device) {
    return options(device).exclude_from_backup === true;
  }

  function statusBadge(status) {
    const kind = status === 'online' ? 'badge-ok' : status === 'offline' ? 'badge-error' : 'badge-muted';
    const title = status === 'unknown' ? 'Not monitored over SNMP (or not polled yet)' : 'SNMP status';
    return el('span', { className: 'badge ' + kind, title }, status);
  }

  function groupName(device) {
    const gid = groupOf.get(device.id);
    const group = groups.find((g) => g.id === gid);
    return group ? group.name : '';
  }

  function actionsCell(device) {
    const test = el('button', { type: 'button', className: 'btn-small', dataset: { action: 'test' }, onclick: (e) => testFromRow(device, e.target) }, 'Test');
    const edit = el('button', { type: 'button', className: 'btn-small', dataset: { action: 'edit' }, onclick: () => openEdit(device) }, canModify ? 'Edit' : 'View');
    const del = el('button', { type: 'button', className: 'btn-small btn-danger', dataset: { action: 'delete' }, onclick: () => openDelete(device),
      disabled: !canModify, title: canModify ? null : READ_ONLY }, 'Delete');
    const parts = [test, ' ', edit, ' ', del];
    const last = rowTests.get(device.id);
    if (last) parts.push(el('span', { className: 'test-note ' + (last.ok ? 'status-ok' : 'status-error') }, last.text));
    return parts;
  }

  const table = DataTable.create({
    table: document.getElementById('devices-table'),
    filter: document.getElementById('device-filter'),
    count: document.getElementById('device-count'),
    noun: 'devices',
    rowKey: 'name',
    rowClass: (d) => (excluded(d) ? 'row-excluded' : ''),
    empty: 'No devices yet. Add the first one with "Add device".',
    sort: { key: 'name', dir: 'asc' },
    columns: [
      { key: 'name', label: 'Name', render: (d) => el('strong', null, d.name) },
      { key: 'ip', label: 'Address', className: 'mono' },
      { key: 'port', label: 'Port', type: 'number' },
      { key: 'protocol', label: 'Protocol', value: (d) => shown(d.protocol).toUpperCase() },
      { key: 'device_type', label: 'Type', value: (d) => shown(d.device_type) },
      { key: 'device_model', label: 'Model', value: (d) => shown(d.device_model) },
      { key: 'group', label: 'Group', value: groupName },
      { key: 'profiles', label: 'Backup profiles', value: (d) => shown(d.profile_names).split(',').join(', ') },
      { key: 'status', label: 'Status', render: (d) => statusBadge(d.status) },
      { key: 'last_seen', label: 'Last seen', value: (d) => shown(d.last_seen), className: 'nowrap' },
      { key: 'actions', label: '', sortable: false, filterable: false, render: actionsCell, className: 'actions-cell nowrap' },
    ],
  });

  // Counted from the rows, so that the figures say what the status column says: the reply's
  // own offline figure also counts monitored devices that were never polled, which the rows
  // (rightly) show as unknown.
  function showStats(reply) {
    const rows = reply.data || [];
    const count = (status) => rows.filter((d) => d.status === status).length;
    document.getElementById('stat-total').textContent = rows.length;
    document.getElementById('stat-online').textContent = count('online');
    document.getElementById('stat-offline').textContent = count('offline');
    document.getElementById('stat-unknown').textContent = rows.length - count('online') - count('offline');
  }

  async function loadGroups() {
    const reply = await Api.get('/api/device-groups');
    groups = reply.data || [];
    const details = await Promise.all(groups.map((g) => Api.get('/api/device-groups/' + g.id, { allowFailure: true })));
    groupOf = new Map();
    details.forEach((detail, i) => {
      if (!detail || !detail.success) return;
      groups[i].devices = detail.data.devices || [];
      for (const d of groups[i].devices) groupOf.set(d.id, groups[i].id);
    });
    f.group.replaceChildren(el('option', { value: '' }, '(none)'),
      ...groups.map((g) => el('option', { value: String(g.id) }, g.name)));
  }

  async function loadProfiles() {
    const reply = await Api.get('/api/backup-profiles');
    const profiles = reply.data || [];
    profileList.replaceChildren(...(profiles.length ? profiles.map((p) => el('label', { className: 'check-label' },
      el('input', { type: 'checkbox', value: String(p.id), dataset: { name: p.name } }),
      p.name + ' (' + p.schedule_type + ' ' + p.schedule_time + ')'))
      : [el('span', { className: 'muted small' }, 'No backup profiles yet.')]));
  }

  function profileIdsOf(device) {
    return shown(device && device.profile_ids).split(',').map((t) => Number.parseInt(t, 10)).filter((n) => n > 0);
  }

  function chosenProfiles() {
    return [...profileList.querySelectorAll('input[type=checkbox]:checked')].map((box) => Number(box.value));
  }

  function showProfiles(ids) {
    const set = new Set(ids);
    for (const box of profileList.querySelectorAll('input[type=checkbox]')) {
      box.checked = set.has(Number(box.value));
      box.disabled = !canModify;
    }
  }

  async function load() {
    const loaded = await Dom.run(refreshButton, listError, async () => {
      const [reply] = await Promise.all([Api.get('/api/network-devices'), loadGroups(), loadProfiles()]);
      showStats(reply);
      table.setEmptyText('No devices yet. Add the first one with "Add device".');
      table.setRows(reply.data || []);
      return true;
    });
    if (!loaded && table.rows.length === 0) table.setEmptyText('The device list could not be loaded.');
  }

  async function loadRole() {
    canModify = await Api.mayModify();
    addButton.disabled = !canModify;
    if (!canModify) addButton.title = READ_ONLY;
  }

  // ---- add and edit --------------------------------------------------------------------

  function resetForm() {
    form.reset();
    // A role that may only read sees the device's settings as they are, not as a form it
    // could fill in but never save.
    for (const input of Object.values(f)) {
      input.removeAttribute('aria-invalid');
      input.disabled = !canModify;
    }
    saveButton.title = canModify ? '' : READ_ONLY;
    Dom.clearError(formError);
    testResult.hidden = true;
    clearPasswordLabel.hidden = true;
    clearEnableLabel.hidden = true;
    f.password.placeholder = '';
    f.enable.placeholder = 'only when the device asks for one';
  }

  function openAdd() {
    editing = null;
    editingGroupId = '';
    resetForm();
    dialogTitle.textContent = 'Add device';
    f.protocol.value = 'ssh';
    f.port.value = '22';
    f.syslog.checked = true;
    showProfiles([]);
    saveButton.textContent = 'Add device';
    saveButton.disabled = !canModify;
    dialog.showModal();
    f.name.focus();
  }

  async function openEdit(device) {
    editing = device;
    resetForm();
    dialogTitle.textContent = (canModify ? 'Edit ' : '') + device.name;
    f.name.value = device.name;
    f.ip.value = device.ip;
    f.protocol.value = device.protocol === 'telnet' ? 'telnet' : 'ssh';
    f.port.value = String(device.port);
    f.username.value = shown(device.username);
    f.type.value = shown(device.device_type);
    f.model.value = shown(device.device_model);
    f.syslog.checked = Number(device.syslog_enabled) !== 0;
    f.exclude.checked = excluded(device);
    showProfiles(profileIdsOf(device));
    editingGroupId = groupOf.has(device.id) ? String(groupOf.get(device.id)) : '';
    f.group.value = editingGroupId;
    if (device.password === MASK) {
      f.password.placeholder = 'stored (leave empty to keep)';
      clearPasswordLabel.hidden = false;
    }
    if (device.enable_password === MASK) {
      f.enable.placeholder = 'stored (leave empty to keep)';
      clearEnableLabel.hidden = false;
    }
    saveButton.textContent = 'Save changes';
    saveButton.disabled = !canModify;
    dialog.showModal();
    f.name.focus();
  }

  f.protocol.addEventListener('change', () => {
    const port = f.port.value.trim();
    if (f.protocol.value === 'telnet' && (port === '' || port === '22')) f.port.value = '23';
    if (f.protocol.value === 'ssh' && (port === '' || port === '23')) f.port.value = '22';
  });

  function fieldError(input, message) {
    input.setAttribute('aria-invalid', 'true');
    input.focus();
    Dom.showError(formError, message);
  }

  function backupOptions() {
    const opts = editing ? options(editing) : { running: true };
    if (f.exclude.checked) opts.exclude_from_backup = true;
    else delete opts.exclude_from_backup;
    return JSON.stringify(opts);
  }

  function bodyFromForm() {
    const body = {
      name: f.name.value.trim(),
      ip: f.ip.value.trim(),
      username: f.username.value.trim(),
      password: f.password.value,
      enable_password: f.enable.value,
      port: Number.parseInt(f.port.value, 10) || 0,
      protocol: f.protocol.value,
      device_type: f.type.value.trim(),
      device_model: f.model.value.trim(),
      backup_options: backupOptions(),
      syslog_enabled: f.syslog.checked ? 1 : 0,
      // The device routes keep one profile; the rest follow through the profile route.
      profile_id: chosenProfiles().length ? String(chosenProfiles()[0]) : '',
    };
    if (editing) {
      body.clear_password = f.clearPassword.checked;
      body.clear_enable_password = f.clearEnable.checked;
    }
    return body;
  }

  // Moves the device from one group to another through the group routes.
  async function applyGroup(deviceId, fromGroup, toGroup) {
    if (fromGroup === toGroup) return;
    const change = async (groupId, mutate) => {
      const detail = await Api.get('/api/device-groups/' + groupId);
      const group = detail.data;
      const ids = mutate((group.devices || []).map((d) => d.id));
      await Api.put('/api/device-groups/' + groupId, { name: group.name, description: shown(group.description), device_ids: ids });
    };
    if (fromGroup) await change(fromGroup, (ids) => ids.filter((id) => id !== deviceId));
    if (toGroup) await change(toGroup, (ids) => ids.filter((id) => id !== deviceId).concat([deviceId]));
  }

  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    for (const input of Object.values(f)) input.removeAttribute('aria-invalid');
    Dom.clearError(formError);
    if (!f.name.value.trim()) return fieldError(f.name, 'Enter the device name.');
    if (!f.ip.value.trim()) return fieldError(f.ip, 'Enter the device address.');
    const port = Number.parseInt(f.port.value, 10);
    if (!(port >= 0 && port <= 65535)) return fieldError(f.port, 'The port must be a number from 1 to 65535 (0 uses the protocol\'s default).');
    if (!editing && !f.username.value.trim()) return fieldError(f.username, 'Enter the user name the device accepts.');

    const body = bodyFromForm();
    const wasEditing = editing;
    const reply = await Dom.run(saveButton, formError, async () => {
      const saved = wasEditing
        ? await Api.put('/api/network-devices/' + wasEditing.id, body)
        : await Api.post('/api/network-devices', body);
      let id = wasEditing ? wasEditing.id : null;
      const profiles = chosenProfiles();
      if (id === null && (f.group.value || profiles.length > 1)) {
        const list = await Api.get('/api/network-devices');
        const added = (list.data || []).find((d) => d.name === body.name || d.ip === body.ip);
        id = added ? added.id : null;
      }
      if (id !== null) await applyGroup(id, editingGroupId, f.group.value);
      if (id !== null && profiles.length > 1) await Api.put('/api/network-devices/' + id + '/profiles', { profile_ids: profiles });
      return saved;
    });
    if (!reply) return;
    dialog.close();
    Dom.toast(reply.message || 'Saved', reply.snmp_sync === 'failed' ? 'warn' : 'ok');
    await load();
  });

  document.getElementById('device-cancel').addEventListener('click', () => dialog.close());

  // ---- connection test -----------------------------------------------------------------

  function showTest(reply) {
    testResult.hidden = false;
    testResult.className = 'alert ' + (reply.success ? 'alert-ok' : 'alert-error');
    testResult.textContent = reply.success
      ? reply.message + (reply.prompt ? ' (prompt ' + reply.prompt + ')' : '')
      : 'Connection failed: ' + (reply.error || 'unknown error');
  }

  testButton.addEventListener('click', async () => {
    Dom.clearError(formError);
    if (!f.ip.value.trim()) return fieldError(f.ip, 'Enter the device address to test.');
    const body = {
      ip: f.ip.value.trim(),
      port: Number.parseInt(f.port.value, 10) || (f.protocol.value === 'telnet' ? 23 : 22),
      username: f.username.value.trim(),
      password: f.password.value,
      device_type: f.type.value.trim() || 'cisco_ios',
      protocol: f.protocol.value,
      enable_password: f.enable.value,
    };
    if (editing && !f.password.value && editing.password === MASK && !f.clearPassword.checked) {
      body.password = MASK;
      body.device_id = editing.id;
    }
    if (editing && !f.enable.value && editing.enable_password === MASK && !f.clearEnable.checked) {
      body.enable_password = MASK;
      body.device_id = editing.id;
    }
    testResult.hidden = false;
    testResult.className = 'alert alert-info';
    testResult.textContent = 'Testing the login on ' + body.ip + ':' + body.port + '…';
    const reply = await Dom.run(testButton, formError, () => Api.post('/api/network-devices/test-connection', body, { allowFailure: true }));
    if (reply) showTest(reply);
    else testResult.hidden = true;
  });

  async function testFromRow(device, button) {
    const body = {
      ip: device.ip,
      port: device.port || (device.protocol === 'telnet' ? 23 : 22),
      username: shown(device.username),
      password: device.password === MASK ? MASK : '',
      device_type: shown(device.device_type) || 'cisco_ios',
      protocol: device.protocol === 'telnet' ? 'telnet' : 'ssh',
      enable_password: device.enable_password === MASK ? MASK : '',
      device_id: device.id,
    };
    rowTests.set(device.id, { ok: true, text: 'Testing…' });
    table.refresh();
    const reply = await Dom.run(button, listError, () => Api.post('/api/network-devices/test-connection', body, { allowFailure: true }));
    if (reply) {
      rowTests.set(device.id, reply.success
        ? { ok: true, text: '✓ ' + reply.message + (reply.prompt ? ' (' + reply.prompt + ')' : '') }
        : { ok: false, text: '✗ ' + (reply.error || 'failed') });
    } else {
      rowTests.delete(device.id);
    }
    table.refresh();
  }

  // ---- delete --------------------------------------------------------------------------

  function openDelete(device) {
    Widgets.confirmDelete({
      title: 'Delete device',
      question: 'Delete the device "' + device.name + '" (' + device.ip + ')?',
      note: 'Its backup history, progress and log entries, ping results, syslog messages, group and profile memberships, SNMP record and map entry are removed too. Configuration files already saved stay in the backup folder.',
      remove: () => Api.del('/api/network-devices/' + device.id),
      done: async () => {
        rowTests.delete(device.id);
        Dom.toast('Deleted ' + device.name, 'ok');
        await load();
      },
    });
  }

  // ---- start ---------------------------------------------------------------------------

  addButton.addEventListener('click', openAdd);
  refreshButton.addEventListener('click', load);
  loadRole().then(load).finally(Dom.markReady);
})();
