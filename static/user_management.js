/*
 * User management: lists the dashboard's users (the built-in administrator first, id 0)
 * and lets an administrator add, change and delete them. The server checks everything;
 * its refusals are shown in the dialog or above the list, where the user acted.
 */
(function () {
  'use strict';

  const el = Dom.el;
  const BUILTIN_ID = 0;

  const listError = document.getElementById('list-error');
  const refreshButton = document.getElementById('refresh-button');
  const addButton = document.getElementById('add-user-button');

  const dialog = document.getElementById('user-dialog');
  const form = document.getElementById('user-form');
  const dialogTitle = document.getElementById('user-dialog-title');
  const builtinNote = document.getElementById('builtin-note');
  const lockedNote = document.getElementById('user-locked-note');
  const fields = {
    username: document.getElementById('user-username'),
    email: document.getElementById('user-email'),
    role: document.getElementById('user-role'),
    active: document.getElementById('user-active'),
    password: document.getElementById('user-password'),
    password2: document.getElementById('user-password2'),
  };
  const passwordHint = document.getElementById('user-password-hint');
  const formError = document.getElementById('user-form-error');
  const saveButton = document.getElementById('user-save');


  let editing = null;      // the user object being edited, null when adding
  let unlockBox = null;

  // The server sends a missing value as the text NULL; "-" marks the built-in administrator.
  function shown(value) {
    return value === undefined || value === null || value === 'NULL' || value === '-' ? '' : String(value);
  }

  function roleBadge(role) {
    const kind = role === 'admin' ? 'badge-error' : role === 'operator' ? 'badge-warn' : 'badge-info';
    return el('span', { className: 'badge ' + kind }, role);
  }

  function statusCell(user) {
    const parts = [user.is_active
      ? el('span', { className: 'badge badge-ok' }, 'Active')
      : el('span', { className: 'badge badge-muted' }, 'Disabled')];
    if (user.is_locked) parts.push(' ', el('span', { className: 'badge badge-error', title: 'Locked after too many failed sign-ins' }, 'Locked'));
    return parts;
  }

  function statusText(user) {
    return (user.is_active ? 'active' : 'disabled') + (user.is_locked ? ' locked' : '');
  }

  function actionsCell(user) {
    const edit = el('button', { type: 'button', className: 'btn-small', dataset: { action: 'edit' }, onclick: () => openEdit(user) }, 'Edit');
    const del = el('button', {
      type: 'button',
      className: 'btn-small btn-danger',
      dataset: { action: 'delete' },
      onclick: () => openDelete(user),
      disabled: user.id === BUILTIN_ID,
      title: user.id === BUILTIN_ID ? 'The built-in administrator cannot be deleted' : null,
    }, 'Delete');
    return [edit, ' ', del];
  }

  const table = DataTable.create({
    table: document.getElementById('users-table'),
    filter: document.getElementById('user-filter'),
    count: document.getElementById('user-count'),
    noun: 'users',
    rowKey: 'username',
    rowClass: (u) => (u.is_active ? '' : 'row-disabled'),
    empty: 'No users',
    sort: null,
    columns: [
      { key: 'id', label: 'ID', type: 'number' },
      {
        key: 'username',
        label: 'Username',
        render: (u) => [el('strong', null, u.username),
          u.id === BUILTIN_ID ? el('span', { className: 'badge badge-muted builtin-tag' }, 'built-in') : null],
      },
      { key: 'email', label: 'E-mail', value: (u) => shown(u.email) },
      { key: 'role', label: 'Role', render: (u) => roleBadge(u.role) },
      { key: 'status', label: 'Status', value: statusText, render: statusCell },
      {
        key: 'last_login',
        label: 'Last login (UTC)',
        value: (u) => shown(u.last_login),
        render: (u) => shown(u.last_login) || (u.id === BUILTIN_ID ? '—' : el('span', { className: 'muted' }, 'never')),
        className: 'nowrap',
      },
      { key: 'created_at', label: 'Created (UTC)', value: (u) => shown(u.created_at), render: (u) => shown(u.created_at) || '—', className: 'nowrap' },
      { key: 'actions', label: '', sortable: false, filterable: false, render: actionsCell, className: 'actions-cell' },
    ],
  });

  async function load() {
    const loaded = await Dom.run(refreshButton, listError, async () => {
      const reply = await Api.get('/api/users');
      table.setEmptyText('No users');
      table.setRows(reply.users || []);
      return true;
    });
    if (!loaded && table.rows.length === 0) table.setEmptyText('The user list could not be loaded.');
  }

  // ---- add and edit ------------------------------------------------------------------

  function resetForm() {
    form.reset();
    for (const input of Object.values(fields)) {
      input.disabled = false;
      input.removeAttribute('aria-invalid');
    }
    Dom.clearError(formError);
    lockedNote.hidden = true;
    lockedNote.replaceChildren();
    unlockBox = null;
    builtinNote.hidden = true;
  }

  function openAdd() {
    editing = null;
    resetForm();
    dialogTitle.textContent = 'Add user';
    fields.role.value = 'viewer';
    fields.active.checked = true;
    passwordHint.textContent = 'At least 8 characters.';
    saveButton.textContent = 'Add user';
    dialog.showModal();
    fields.username.focus();
  }

  function openEdit(user) {
    editing = user;
    resetForm();
    const builtin = user.id === BUILTIN_ID;
    dialogTitle.textContent = builtin ? 'Built-in administrator' : 'Edit user ' + user.username;
    fields.username.value = user.username;
    fields.email.value = shown(user.email);
    fields.role.value = user.role;
    fields.active.checked = !!user.is_active;
    passwordHint.textContent = 'Leave empty to keep the current password. At least 8 characters.';
    saveButton.textContent = 'Save changes';
    if (builtin) {
      builtinNote.hidden = false;
      fields.username.disabled = true;
      fields.role.disabled = true;
      fields.active.disabled = true;
    }
    if (user.is_locked) {
      unlockBox = el('input', { type: 'checkbox', id: 'user-unlock' });
      lockedNote.append(
        el('div', null, 'This account is locked after too many failed sign-ins.'),
        el('label', { className: 'check-label' }, unlockBox, ' Unlock it and reset the failed sign-in count'));
      lockedNote.hidden = false;
    }
    dialog.showModal();
    (builtin ? fields.email : fields.username).focus();
  }

  function fieldError(input, message) {
    input.setAttribute('aria-invalid', 'true');
    input.focus();
    Dom.showError(formError, message);
  }

  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    for (const input of Object.values(fields)) input.removeAttribute('aria-invalid');
    Dom.clearError(formError);

    const password = fields.password.value;
    if (password !== fields.password2.value) {
      fieldError(fields.password2, 'The two passwords do not match.');
      return;
    }

    let request;
    if (editing === null) {
      request = () => Api.post('/api/users', {
        username: fields.username.value.trim(),
        password,
        role: fields.role.value,
        is_active: fields.active.checked,
        email: fields.email.value.trim(),
      });
    } else if (editing.id === BUILTIN_ID) {
      const body = { email: fields.email.value.trim() };
      if (password) body.password = password;
      request = () => Api.put('/api/users/' + BUILTIN_ID, body);
    } else {
      const body = {
        username: fields.username.value.trim(),
        email: fields.email.value.trim(),
        role: fields.role.value,
        is_active: fields.active.checked,
      };
      if (password) body.password = password;
      if (unlockBox && unlockBox.checked) body.is_locked = false;
      request = () => Api.put('/api/users/' + editing.id, body);
    }

    const reply = await Dom.run(saveButton, formError, request);
    if (!reply) return;
    dialog.close();
    Dom.toast(reply.message || 'Saved', 'ok');
    await load();
  });

  document.getElementById('user-cancel').addEventListener('click', () => dialog.close());

  // ---- delete --------------------------------------------------------------------------

  function openDelete(user) {
    Widgets.confirmDelete({
      title: 'Delete user',
      question: 'Delete the user "' + user.username + '"? They are signed out and can no longer sign in.',
      remove: () => Api.del('/api/users/' + user.id),
      done: async (reply) => {
        Dom.toast(reply.message || 'User deleted', 'ok');
        await load();
      },
    });
  }

  // ---- start ---------------------------------------------------------------------------

  // Only an administrator may list or change users: any other role gets the page's
  // actions disabled and a plain note, not live buttons that end in a refusal.
  async function currentRole() {
    try {
      return (await Api.get('/api/users/current')).role || null;
    } catch (e) {
      return null;  // unknown: the server decides, and a refusal is shown where it happened
    }
  }

  async function start() {
    const role = await currentRole();
    if (role !== null && role !== 'admin') {
      const reason = 'Only an administrator can see and change user accounts';
      for (const button of [addButton, refreshButton]) {
        button.disabled = true;
        button.title = reason;
      }
      const note = document.getElementById('role-note');
      note.textContent = reason + '. You are signed in as ' + role + '.';
      note.hidden = false;
      table.setEmptyText(reason + '.');
      document.querySelector('.toolbar').hidden = true;  // nothing to filter or count
      return;
    }
    await load();
  }

  addButton.addEventListener('click', openAdd);
  refreshButton.addEventListener('click', load);
  start().finally(Dom.markReady);
})();
