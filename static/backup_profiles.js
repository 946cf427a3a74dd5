/*
 * Backup profiles: the list with schedules, next and last runs, and a dialog for the
 * schedule and the member devices. The form offers only the schedules that both the
 * dashboard's scheduler and the scheduler program run (once, daily, weekly at HH:MM, on a
 * weekday named in full); the server computes the next run from them.
 */
(function () {
  'use strict';

  const el = Dom.el;
  const DAYS = ['Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday', 'Sunday'];

  const listError = document.getElementById('list-error');
  const refreshButton = document.getElementById('refresh-button');
  const addButton = document.getElementById('add-profile-button');
  const dialog = document.getElementById('profile-dialog');
  const form = document.getElementById('profile-form');
  const dialogTitle = document.getElementById('profile-dialog-title');
  const f = {
    name: document.getElementById('profile-name'),
    description: document.getElementById('profile-description'),
    type: document.getElementById('profile-type'),
    day: document.getElementById('profile-day'),
    time: document.getElementById('profile-time'),
    enabled: document.getElementById('profile-enabled'),
  };
  const dayLabel = document.getElementById('profile-day-label');
  const picker = Widgets.devicePicker({
    list: document.getElementById('device-list'),
    filter: document.getElementById('device-filter'),
    count: document.getElementById('device-count'),
    emptyText: 'No devices in the inventory yet.',
  });
  const formError = document.getElementById('profile-form-error');
  const saveButton = document.getElementById('profile-save');

  let editing = null;
  let canModify = true;
  // A disabled control says why.
  const readOnlyTitle = () => (canModify ? null : 'Your role may only read the profiles');

  function scheduleText(p) {
    const type = String(p.schedule_type || '');
    const time = String(p.schedule_time || '');
    if (type.toLowerCase() === 'weekly') return 'Weekly, ' + p.schedule_day + ' at ' + time;
    if (type.toLowerCase() === 'monthly') return 'Monthly, day ' + p.schedule_day + ' at ' + time;
    if (type.toLowerCase() === 'once') return 'Once at ' + time;
    if (type.toLowerCase() === 'daily') return 'Daily at ' + time;
    return type + ' ' + time;
  }

  function runCell(value) {
    if (value === 'TBD') return el('span', { className: 'muted', title: 'The schedule cannot be computed' }, 'TBD');
    if (value === 'Never' || value === 'NULL') return el('span', { className: 'muted' }, 'never');
    if (value === 'Completed') return el('span', { className: 'badge badge-muted' }, 'completed');
    return value;
  }

  const table = DataTable.create({
    table: document.getElementById('profiles-table'),
    filter: document.getElementById('profile-filter'),
    count: document.getElementById('profile-count'),
    noun: 'profiles',
    rowKey: 'name',
    rowClass: (p) => (Number(p.enabled) ? '' : 'row-disabled'),
    empty: 'No profiles yet.',
    sort: { key: 'name', dir: 'asc' },
    columns: [
      { key: 'name', label: 'Profile', render: (p) => el('strong', null, p.name) },
      { key: 'description', label: 'Description' },
      { key: 'schedule', label: 'Schedule', value: scheduleText },
      { key: 'device_count', label: 'Devices', type: 'number' },
      { key: 'enabled', label: 'State', value: (p) => (Number(p.enabled) ? 'enabled' : 'disabled'),
        render: (p) => el('span', { className: 'badge ' + (Number(p.enabled) ? 'badge-ok' : 'badge-muted') }, Number(p.enabled) ? 'enabled' : 'disabled') },
      { key: 'next_run', label: 'Next run', render: (p) => runCell(p.next_run), className: 'nowrap' },
      { key: 'last_run', label: 'Last run', render: (p) => runCell(p.last_run), className: 'nowrap' },
      {
        key: 'actions', label: '', sortable: false, filterable: false, className: 'actions-cell nowrap',
        render: (p) => [
          el('button', { type: 'button', className: 'btn-small', dataset: { action: 'edit' }, onclick: () => openDialog(p), disabled: !canModify, title: readOnlyTitle() }, 'Edit'), ' ',
          el('button', { type: 'button', className: 'btn-small btn-danger', dataset: { action: 'delete' }, onclick: () => openDelete(p), disabled: !canModify, title: readOnlyTitle() }, 'Delete'),
        ],
      },
    ],
  });

  async function load() {
    const loaded = await Dom.run(refreshButton, listError, async () => {
      const reply = await Api.get('/api/backup-profiles');
      table.setEmptyText('No profiles yet.');
      table.setRows(reply.data || []);
      return true;
    });
    if (!loaded && table.rows.length === 0) table.setEmptyText('The profiles could not be loaded.');
  }

  function showDay() {
    const weekly = f.type.value === 'weekly';
    f.day.hidden = !weekly;
    dayLabel.hidden = !weekly;
  }
  f.type.addEventListener('change', showDay);

  document.getElementById('select-all').addEventListener('click', () => picker.chooseShown());
  document.getElementById('select-none').addEventListener('click', () => { picker.chosen.clear(); picker.render(); });

  // A schedule type that only one scheduler runs is kept when such a profile is edited.
  function offerType(type) {
    for (const option of [...f.type.options]) if (option.dataset.extra) option.remove();
    const known = ['once', 'daily', 'weekly'];
    if (type && !known.includes(type)) {
      f.type.append(el('option', { value: type, dataset: { extra: '1' } }, type + ' (kept as it is)'));
    }
  }

  function hhmm(text) {
    const m = /^(\d{1,2}):(\d{1,2})/.exec(String(text || ''));
    return m ? m[1].padStart(2, '0') + ':' + m[2].padStart(2, '0') : '02:00';
  }

  async function openDialog(profile) {
    editing = profile;
    form.reset();
    Dom.clearError(formError);
    picker.chosen.clear();
    offerType(profile ? String(profile.schedule_type).toLowerCase() : '');
    dialogTitle.textContent = profile ? 'Edit profile ' + profile.name : 'Add profile';
    saveButton.textContent = profile ? 'Save changes' : 'Add profile';
    f.name.value = profile ? profile.name : '';
    f.description.value = profile ? profile.description : '';
    f.type.value = profile ? String(profile.schedule_type).toLowerCase() : 'daily';
    f.time.value = profile ? hhmm(profile.schedule_time) : '02:00';
    const day = profile ? DAYS.find((d) => d.toLowerCase().startsWith(String(profile.schedule_day).toLowerCase().slice(0, 3))) : null;
    f.day.value = day || 'Monday';
    f.enabled.checked = profile ? Number(profile.enabled) !== 0 : true;
    showDay();
    picker.render();
    dialog.showModal();
    f.name.focus();
    await Dom.run(null, formError, async () => {
      const [all, detail] = await Promise.all([
        Api.get('/api/profile-devices/' + (profile ? profile.id : 0)),
        profile ? Api.get('/api/backup-profiles/' + profile.id) : Promise.resolve(null),
      ]);
      if (detail) for (const id of detail.data.devices || []) picker.chosen.add(id);
      picker.offer(all);
    });
  }

  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    Dom.clearError(formError);
    if (!f.name.value.trim()) {
      f.name.focus();
      Dom.showError(formError, 'Enter a name for the profile.');
      return;
    }
    if (!/^\d{2}:\d{2}$/.test(f.time.value)) {
      f.time.focus();
      Dom.showError(formError, 'Enter the time as HH:MM.');
      return;
    }
    const weekly = f.type.value === 'weekly';
    const body = {
      name: f.name.value.trim(),
      description: f.description.value.trim(),
      schedule_type: f.type.value,
      schedule_time: f.time.value,
      schedule_day: weekly ? f.day.value : (editing && f.type.value === String(editing.schedule_type).toLowerCase() ? editing.schedule_day : ''),
      enabled: f.enabled.checked ? 1 : 0,
      devices: picker.offered().filter((d) => picker.chosen.has(d.id)).map((d) => d.id),
    };
    const reply = await Dom.run(saveButton, formError, () =>
      editing ? Api.put('/api/backup-profiles/' + editing.id, body) : Api.post('/api/backup-profiles', body));
    if (!reply) return;
    dialog.close();
    Dom.toast(editing ? 'Profile saved' : 'Profile added', 'ok');
    await load();
  });

  document.getElementById('profile-cancel').addEventListener('click', () => dialog.close());

  function openDelete(profile) {
    Widgets.confirmDelete({
      title: 'Delete profile',
      question: 'Delete the profile "' + profile.name + '"? Its devices are no longer backed up on its schedule; the devices themselves stay.',
      remove: () => Api.del('/api/backup-profiles/' + profile.id),
      done: async () => {
        Dom.toast('Profile deleted', 'ok');
        await load();
      },
    });
  }

  async function loadRole() {
    canModify = await Api.mayModify();
    addButton.disabled = !canModify;
    if (!canModify) addButton.title = readOnlyTitle();
  }

  addButton.addEventListener('click', () => openDialog(null));
  refreshButton.addEventListener('click', load);
  loadRole().then(load).finally(Dom.markReady);
})();
