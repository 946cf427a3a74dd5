/*
 * One backup against the previous backup of its device: the section comparison of
 * /api/backup-changes-detail drawn as two columns (older left, newer right), removed lines
 * red on the left, added lines green on the right, unchanged lines on both; and the line
 * statistics and file names of /api/backup-compare for the same pair. Opened with
 * ?backup=<id>&device=<name> from a backup; read-only for every role.
 */
(function () {
  'use strict';

  const el = Dom.el;
  const $ = (id) => document.getElementById(id);
  const params = new URLSearchParams(window.location.search);
  const backupId = Number(params.get('backup'));
  const device = params.get('device') || '';
  const loadError = $('load-error');
  const showUnchanged = $('show-unchanged');
  let diff = [];

  const TYPE_TEXT = {
    'section-added': ['added', 'badge-ok'],
    'section-removed': ['removed', 'badge-error'],
    'section-modified': ['changed', 'badge-warn'],
    'section-unchanged': ['unchanged', 'badge-muted'],
  };

  function line(kind, content) {
    return el('div', { className: 'line' + (kind ? ' ' + kind : '') }, content);
  }

  // Rows of the two sides: header, then removed (left) against added (right), padded so the
  // unchanged lines after them stand level.
  function sides(entry) {
    const left = [];
    const right = [];
    const lines = entry.lines;
    if (entry.type === 'section-added') {
      for (const l of lines) { left.push(line('filler', '')); right.push(line('added', l.content)); }
      return [left, right];
    }
    if (entry.type === 'section-removed') {
      for (const l of lines) { left.push(line('removed', l.content)); right.push(line('filler', '')); }
      return [left, right];
    }
    const removed = lines.filter((l) => l.type === 'removed');
    const added = lines.filter((l) => l.type === 'added');
    const unchanged = lines.filter((l) => l.type === 'unchanged');
    const [head, ...rest] = unchanged;
    if (head) { left.push(line('', head.content)); right.push(line('', head.content)); }
    for (let i = 0; i < Math.max(removed.length, added.length); i++) {
      left.push(i < removed.length ? line('removed', removed[i].content) : line('filler', ''));
      right.push(i < added.length ? line('added', added[i].content) : line('filler', ''));
    }
    for (const l of rest) { left.push(line('', l.content)); right.push(line('', l.content)); }
    return [left, right];
  }

  function render() {
    const box = $('sections');
    box.replaceChildren();
    const counts = { 'section-added': 0, 'section-removed': 0, 'section-modified': 0, 'section-unchanged': 0 };
    for (const entry of diff) {
      counts[entry.type] = (counts[entry.type] || 0) + 1;
      if (entry.type === 'section-unchanged' && !showUnchanged.checked) continue;
      const [text, badge] = TYPE_TEXT[entry.type] || [entry.type, 'badge-muted'];
      const [left, right] = sides(entry);
      box.append(el('section', { className: 'section ' + entry.type, 'aria-label': text + ' section ' + entry.header },
        el('div', { className: 'section-head' }, el('span', { className: 'badge ' + badge }, text), el('span', { className: 'header-text', title: entry.header }, entry.header)),
        el('div', { className: 'section-body' }, el('div', { className: 'side' }, left), el('div', { className: 'side' }, right))));
    }
    $('section-summary').textContent = counts['section-modified'] + ' changed, ' + counts['section-added'] + ' added, ' +
      counts['section-removed'] + ' removed and ' + counts['section-unchanged'] + ' unchanged sections' +
      (showUnchanged.checked ? '.' : ' (unchanged sections hidden).');
    if (!box.children.length) box.append(el('div', { className: 'empty-state' }, el('div', { className: 'empty-title' }, 'No changes'), 'Every section is the same in both backups.'));
  }

  // The previous backup of the device as the change detail takes it: the latest among the
  // device's backups with a smaller id.
  async function previousOf(id) {
    if (params.get('previous')) return Number(params.get('previous'));
    if (!device) return null;
    const reply = await Api.get('/api/backup-history?days=3660&pageSize=1000&device=' + encodeURIComponent(device));
    const earlier = reply.backups.filter((b) => b.id < id);
    earlier.sort((a, b) => (a.timestamp < b.timestamp ? 1 : a.timestamp > b.timestamp ? -1 : b.id - a.id));
    return earlier.length ? earlier[0].id : null;
  }

  async function load() {
    try {
      if (!backupId) throw new Error('No backup chosen: open this view from a backup.');
      const detail = await Api.get('/api/backup-changes-detail?backupId=' + backupId);
      diff = detail.diff;
      render();
      const previous = await previousOf(backupId);
      if (previous) {
        let cmp = await Api.get('/api/backup-compare?backup1_id=' + previous + '&backup2_id=' + backupId, { allowFailure: true });
        if (!cmp.success) cmp = await Api.get('/api/backup-compare?backup1_id=' + previous + '&backup2_id=' + backupId + '&config_type=startup', { allowFailure: true });
        if (cmp.success) {
          const s = cmp.diff_stats;
          $('stat-added').textContent = s.added;
          $('stat-removed').textContent = s.removed;
          $('stat-changed').textContent = s.changed;
          $('stat-lines').textContent = s.total_old_lines + ' / ' + s.total_new_lines;
          $('stats').hidden = false;
          $('old-name').textContent = cmp.backup1.filename;
          $('old-time').textContent = cmp.backup1.timestamp + ' · backup ' + cmp.backup1.id;
          $('new-name').textContent = cmp.backup2.filename;
          $('new-time').textContent = cmp.backup2.timestamp + ' · backup ' + cmp.backup2.id;
          $('heads').hidden = false;
          $('subtitle').textContent = cmp.device_name + ' (' + cmp.device_ip + '): backup ' + cmp.backup2.id + ' against the previous backup ' + cmp.backup1.id + '.';
        }
      }
    } catch (err) {
      Dom.showError(loadError, err);
    }
    Dom.markReady();
  }

  showUnchanged.addEventListener('change', render);
  $('back-button').addEventListener('click', () => window.history.back());
  load();
})();
