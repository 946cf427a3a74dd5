/*
 * Device groups: the list with each group's members, and a dialog to name a group and
 * choose its devices. Saving replaces the group's member list; a device chosen here
 * leaves the group it was in (the picker only offers free devices and this group's own).
 */
(function () {
  'use strict';

  const el = Dom.el;

  const listError = document.getElementById('list-error');
  const refreshButton = document.getElementById('refresh-button');
  const addButton = document.getElementById('add-group-button');
  const dialog = document.getElementById('group-dialog');
  const form = document.getElementById('group-form');
  const dialogTitle = document.getElementById('group-dialog-title');
  const nameInput = document.getElementById('group-name');
  const descriptionInput = document.getElementById('group-description');
  const picker = Widgets.devicePicker({
    list: document.getElementById('member-list'),
    filter: document.getElementById('member-filter'),
    count: document.getElementById('member-count'),
    emptyText: 'No free devices.',
  });
  const formError = document.getElementById('group-form-error');
  const saveButton = document.getElementById('group-save');

  let editing = null;
  let canModify = true;
  // A disabled control says why.
  const readOnlyTitle = () => (canModify ? null : 'Your role may only read the groups');

  function membersCell(group) {
    const devices = group.devices || [];
    if (devices.length === 0) return el('span', { className: 'muted' }, 'no devices');
    return devices.map((d, i) => [i ? ', ' : '', el('span', { title: d.ip }, d.name)]);
  }

  const table = DataTable.create({
    table: document.getElementById('groups-table'),
    filter: document.getElementById('group-filter'),
    count: document.getElementById('group-count'),
    noun: 'groups',
    rowKey: 'name',
    empty: 'No groups yet.',
    sort: { key: 'name', dir: 'asc' },
    columns: [
      { key: 'name', label: 'Group', render: (g) => [el('span', { className: 'group-swatch', style: 'background:' + (g.color || '#4285F4') }), el('strong', null, g.name)] },
      { key: 'description', label: 'Description' },
      { key: 'device_count', label: 'Devices', type: 'number' },
      { key: 'members', label: 'Members', value: (g) => (g.devices || []).map((d) => d.name + ' ' + d.ip).join(' '), render: membersCell, sortable: false },
      {
        key: 'actions', label: '', sortable: false, filterable: false, className: 'actions-cell nowrap',
        render: (g) => [
          el('button', { type: 'button', className: 'btn-small', dataset: { action: 'edit' }, onclick: () => openEdit(g), disabled: !canModify, title: readOnlyTitle() }, 'Edit'), ' ',
          el('button', { type: 'button', className: 'btn-small btn-danger', dataset: { action: 'delete' }, onclick: () => openDelete(g), disabled: !canModify, title: readOnlyTitle() }, 'Delete'),
        ],
      },
    ],
  });

  async function load() {
    const loaded = await Dom.run(refreshButton, listError, async () => {
      const reply = await Api.get('/api/device-groups');
      const groups = reply.data || [];
      const details = await Promise.all(groups.map((g) => Api.get('/api/device-groups/' + g.id, { allowFailure: true })));
      details.forEach((d, i) => { groups[i].devices = d && d.success ? d.data.devices : []; });
      table.setEmptyText('No groups yet.');
      table.setRows(groups);
      return true;
    });
    if (!loaded && table.rows.length === 0) table.setEmptyText('The groups could not be loaded.');
  }

  async function openDialog(group) {
    editing = group;
    form.reset();
    Dom.clearError(formError);
    picker.chosen.clear();
    dialogTitle.textContent = group ? 'Edit group ' + group.name : 'Add group';
    saveButton.textContent = group ? 'Save changes' : 'Add group';
    nameInput.value = group ? group.name : '';
    descriptionInput.value = group ? group.description : '';
    picker.offer([]);
    dialog.showModal();
    nameInput.focus();
    await Dom.run(null, formError, async () => {
      const url = '/api/available-devices' + (group ? '?editing_group=' + encodeURIComponent(group.id) : '');
      const offered = await Api.get(url);
      for (const d of (group && group.devices) || []) picker.chosen.add(d.id);
      picker.offer(offered);
    });
  }

  const openAdd = () => openDialog(null);
  const openEdit = (group) => openDialog(group);


  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    Dom.clearError(formError);
    if (!nameInput.value.trim()) {
      nameInput.setAttribute('aria-invalid', 'true');
      nameInput.focus();
      Dom.showError(formError, 'Enter a name for the group.');
      return;
    }
    nameInput.removeAttribute('aria-invalid');
    const ordered = picker.offered().filter((d) => picker.chosen.has(d.id)).map((d) => d.id);
    const body = { name: nameInput.value.trim(), description: descriptionInput.value.trim(), device_ids: ordered };
    const reply = await Dom.run(saveButton, formError, () =>
      editing ? Api.put('/api/device-groups/' + editing.id, body) : Api.post('/api/device-groups', body));
    if (!reply) return;
    dialog.close();
    Dom.toast(editing ? 'Group saved' : 'Group added', 'ok');
    await load();
  });

  document.getElementById('group-cancel').addEventListener('click', () => dialog.close());

  function openDelete(group) {
    Widgets.confirmDelete({
      title: 'Delete group',
      question: 'Delete the group "' + group.name + '"? Its ' + (group.device_count || 0) + ' device(s) stay in the inventory, without a group.',
      remove: () => Api.del('/api/device-groups/' + group.id),
      done: async () => {
        Dom.toast('Group deleted', 'ok');
        await load();
      },
    });
  }

  async function loadRole() {
    canModify = await Api.mayModify();
    addButton.disabled = !canModify;
    if (!canModify) addButton.title = readOnlyTitle();
  }

  addButton.addEventListener('click', openAdd);
  refreshButton.addEventListener('click', load);
  loadRole().then(load).finally(Dom.markReady);
})();
