/*
 * System settings: the two syslog switches, the retention period with clean-up and recount
 * on demand, the message filters the syslog receiver applies (add, switch on or off,
 * delete, test a message, hit counts), and the server's health.
 *
 * What a user may change follows the server's rules: the switches, retention and the
 * recount are for administrators, filters and the clean-up for operators too, and a
 * viewer reads everything and may test a message. Controls a role may not use are
 * disabled with a note; a refusal the server still gives is shown where the user acted.
 */
(function () {
  'use strict';

  const el = Dom.el;
  const $ = (id) => document.getElementById(id);

  const MATCH_LABELS = {
    contains: 'contains', startswith: 'starts with', endswith: 'ends with', exact: 'is exactly',
  };
  const REFRESH_MS = 30000;

  const refreshButton = $('refresh-button');
  const roleNote = $('role-note');
  const loadError = $('load-error');

  const switchesForm = $('switches-form');
  const protectionBox = $('syslog-protection');
  const syslogOnlyBox = $('syslog-only');
  const switchesSave = $('switches-save');
  const switchesError = $('switches-error');
  const switchesDirty = $('switches-dirty');

  const retentionForm = $('retention-form');
  const retentionInput = $('retention-days');
  const retentionSave = $('retention-save');
  const retentionError = $('retention-error');
  const cleanupButton = $('cleanup-button');
  const recountButton = $('recount-button');
  const upkeepResult = $('upkeep-result');

  const addFilterButton = $('add-filter-button');
  const filtersError = $('filters-error');
  const filterDialog = $('filter-dialog');
  const filterForm = $('filter-form');
  const filterString = $('filter-string');
  const filterMatch = $('filter-match');
  const filterCase = $('filter-case');
  const filterDescription = $('filter-description');
  const filterFormError = $('filter-form-error');
  const filterSave = $('filter-save');

  const testForm = $('test-form');
  const testMessage = $('test-message');
  const testButton = $('test-button');
  const testResult = $('test-result');

  const confirmDialog = $('confirm-dialog');
  const confirmTitle = $('confirm-title');
  const confirmQuestion = $('confirm-question');
  const confirmError = $('confirm-error');
  const confirmOk = $('confirm-ok');

  let role = 'admin';
  let saved = { protection: false, syslogOnly: false };
  let savedRetention = null;
  let confirmAction = null;
  let focusAfterClose = null;

  const isAdmin = () => role === 'admin';
  const mayChange = () => role === 'admin' || role === 'operator';

  // ---- small helpers -------------------------------------------------------------------

  function showResult(box, kind, message) {
    box.className = 'alert alert-' + kind;
    box.setAttribute('role', kind === 'error' ? 'alert' : 'status');
    box.textContent = message;
    box.hidden = false;
  }

  function count(n) {
    return Number(n || 0).toLocaleString();
  }

  // created_at is stored by SQLite in UTC ("yyyy-MM-dd HH:mm:ss"); the table shows the local
  // date and keeps the local time in the cell's title.
  function addedCell(text) {
    if (typeof text !== 'string' || !/^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/.test(text)) return text || '';
    const date = new Date(text.replace(' ', 'T') + 'Z');
    if (Number.isNaN(date.getTime())) return text;
    return el('span', { title: date.toLocaleString() + ' (' + text + ' UTC)' }, date.toLocaleDateString());
  }

  // ---- roles -----------------------------------------------------------------------------

  async function loadRole() {
    try {
      const me = await Api.get('/api/users/current');
      role = me.role || 'viewer';
    } catch (e) {
      role = 'admin';  // unknown: offer everything, the server decides
    }
    const adminTitle = 'Only administrators may change this';
    for (const control of document.querySelectorAll('.admin-only')) {
      control.disabled = !isAdmin();
      control.title = isAdmin() ? '' : adminTitle;
    }
    for (const control of document.querySelectorAll('.operator-only')) {
      control.disabled = !mayChange();
      control.title = mayChange() ? '' : 'Your role may only read';
    }
    protectionBox.disabled = !isAdmin();
    syslogOnlyBox.disabled = !isAdmin();
    retentionInput.disabled = !isAdmin();
    if (role === 'viewer') {
      roleNote.textContent = 'You have read-only access: settings and filters are shown, and you can test a message against the filters.';
      roleNote.hidden = false;
    } else if (role === 'operator') {
      roleNote.textContent = 'As an operator you can manage filters and clean up old messages; the switches, retention and recount are for administrators.';
      roleNote.hidden = false;
    }
  }

  // ---- switches --------------------------------------------------------------------------

  function switchesChanged() {
    return protectionBox.checked !== saved.protection || syslogOnlyBox.checked !== saved.syslogOnly;
  }

  function updateSwitchesDirty() {
    switchesDirty.hidden = !switchesChanged();
  }

  async function loadSwitches() {
    const reply = await Api.get('/api/system-settings');
    saved = { protection: reply.syslog_protection_enabled === true, syslogOnly: reply.syslog_only_mode === true };
    protectionBox.checked = saved.protection;
    syslogOnlyBox.checked = saved.syslogOnly;
    updateSwitchesDirty();
  }

  switchesForm.addEventListener('change', updateSwitchesDirty);
  switchesForm.addEventListener('submit', async (event) => {
    event.preventDefault();
    const modeChanged = syslogOnlyBox.checked !== saved.syslogOnly;
    const body = { syslog_protection_enabled: protectionBox.checked, syslog_only_mode: syslogOnlyBox.checked };
    const reply = await Dom.run(switchesSave, switchesError, () => Api.post('/api/system-settings', body));
    if (!reply) return;
    Dom.toast(reply.message || 'Switches saved', 'ok');
    await Dom.run(null, switchesError, loadSwitches);
    // The shell greys the pages that syslog-only mode switches off.
    if (modeChanged) {
      try {
        if (window.top !== window && window.top.VelmoraShell) window.top.VelmoraShell.refreshSyslogOnly();
      } catch (e) {
        // Not inside the shell: nothing to update.
      }
    }
  });

  // ---- retention and upkeep --------------------------------------------------------------

  async function loadRetention() {
    const reply = await Api.get('/api/syslog-retention');
    savedRetention = reply.retention_days;
    retentionInput.value = String(reply.retention_days);
  }

  retentionForm.addEventListener('submit', async (event) => {
    event.preventDefault();
    Dom.clearError(retentionError);
    const text = retentionInput.value.trim();
    if (!/^\d+$/.test(text)) {
      retentionInput.setAttribute('aria-invalid', 'true');
      retentionInput.focus();
      Dom.showError(retentionError, 'Enter a whole number of days from 1 to 3650.');
      return;
    }
    retentionInput.removeAttribute('aria-invalid');
    const reply = await Dom.run(retentionSave, retentionError,
      () => Api.post('/api/syslog-retention', { retention_days: Number(text) }));
    if (!reply) {
      retentionInput.setAttribute('aria-invalid', 'true');
      return;
    }
    savedRetention = reply.retention_days;
    Dom.toast(reply.message || 'Retention saved', 'ok');
  });
  retentionInput.addEventListener('input', () => {
    retentionInput.removeAttribute('aria-invalid');
    Dom.clearError(retentionError);
  });

  function askConfirmation({ title, question, okText, action }) {
    confirmTitle.textContent = title;
    confirmQuestion.textContent = question;
    confirmOk.textContent = okText;
    confirmAction = action;
    focusAfterClose = null;
    Dom.clearError(confirmError);
    confirmDialog.showModal();
    $('confirm-cancel').focus();
  }

  $('confirm-cancel').addEventListener('click', () => confirmDialog.close());
  $('confirm-form').addEventListener('submit', async (event) => {
    event.preventDefault();
    const action = confirmAction;
    if (!action) return;
    const done = await Dom.run(confirmOk, confirmError, action);
    if (!done) return;
    confirmDialog.close();
    // Focus left in the closed dialog or on <body> is lost to a keyboard user.
    const lost = !document.activeElement || document.activeElement === document.body || confirmDialog.contains(document.activeElement);
    if (focusAfterClose && lost) focusAfterClose.focus();
    focusAfterClose = null;
  });

  cleanupButton.addEventListener('click', () => {
    const days = savedRetention === null ? 'the saved number of' : savedRetention;
    askConfirmation({
      title: 'Clean up syslog messages',
      question: 'Delete every syslog message older than ' + days + ' days now? Deleted messages cannot be brought back.',
      okText: 'Delete old messages',
      action: async () => {
        upkeepResult.hidden = true;
        const reply = await Api.post('/api/syslog-retention/cleanup-now', {});
        const deleted = Number(reply.deleted_count || 0);
        showResult(upkeepResult, deleted > 0 ? 'ok' : 'info', deleted > 0
          ? reply.message + ': deleted ' + count(deleted) + ' message' + (deleted === 1 ? '' : 's') + ' older than ' + reply.retention_days + ' days.'
          : reply.message + ' (nothing older than ' + reply.retention_days + ' days).');
        return true;
      },
    });
  });

  recountButton.addEventListener('click', async () => {
    upkeepResult.hidden = true;
    const hadFocus = document.activeElement === recountButton;
    recountButton.disabled = true;
    try {
      const reply = await Api.post('/api/syslog/populate-statistics', {});
      showResult(upkeepResult, 'ok', reply.message + ': ' + count(reply.total_messages) + ' messages, '
        + count(reply.last_24h) + ' in the last 24 hours, ' + count(reply.total_devices) + ' devices.');
    } catch (err) {
      showResult(upkeepResult, 'error', Dom.messageOf(err));
    } finally {
      recountButton.disabled = !isAdmin();
      if (hadFocus && !recountButton.disabled) recountButton.focus();
    }
  });

  // ---- filters ---------------------------------------------------------------------------

  function enabledSwitch(filter) {
    const box = el('input', {
      type: 'checkbox',
      checked: filter.enabled === true,
      disabled: !mayChange(),
      'aria-label': (filter.enabled ? 'Disable' : 'Enable') + ' filter ' + filter.filter_string,
      dataset: { action: 'toggle' },
    });
    box.addEventListener('change', async () => {
      const wanted = box.checked;
      // The table is drawn anew after the change: a keyboard user stays on this filter's switch.
      const hadFocus = document.activeElement === box;
      box.disabled = true;
      Dom.clearError(filtersError);
      try {
        await Api.put('/api/syslog/filters/' + filter.id, { enabled: wanted });
        Dom.toast('Filter ' + (wanted ? 'enabled' : 'disabled'), 'ok');
        await loadFilters();
        const again = $('filters-table').querySelector('tr[data-key="' + filter.id + '"] input[data-action="toggle"]');
        if (hadFocus && again) again.focus();
      } catch (err) {
        box.checked = !wanted;
        box.disabled = !mayChange();
        if (hadFocus) box.focus();
        Dom.showError(filtersError, err);
      }
    });
    return box;
  }

  const table = DataTable.create({
    table: $('filters-table'),
    filter: $('filter-filter'),
    count: $('filter-count'),
    noun: 'filters',
    rowKey: 'id',
    empty: 'No filters: every message is stored.',
    sort: { key: 'created_at', dir: 'desc' },
    rowClass: (f) => (f.enabled ? '' : 'row-disabled'),
    columns: [
      { key: 'enabled', label: 'On', render: enabledSwitch, className: 'center', filterable: false },
      { key: 'filter_string', label: 'Filter', render: (f) => el('code', { className: 'filter-text' }, f.filter_string) },
      { key: 'match_type', label: 'Match', value: (f) => (MATCH_LABELS[f.match_type] || f.match_type) + (f.case_sensitive ? ' exact case' : ''),
        render: (f) => [
          MATCH_LABELS[f.match_type] || el('span', { title: 'Matched as "contains"' }, f.match_type + ' (contains)'),
          f.case_sensitive ? el('span', { className: 'badge badge-info case-badge', title: 'Upper and lower case must match' }, 'exact case') : null,
        ] },
      { key: 'hit_count', label: 'Hits', type: 'number', className: 'num', render: (f) => count(f.hit_count) },
      { key: 'description', label: 'Description' },
      { key: 'created_at', label: 'Added', render: (f) => addedCell(f.created_at) },
      {
        key: 'actions', label: '', sortable: false, filterable: false, className: 'actions-cell nowrap',
        render: (f) => el('button', {
          type: 'button', className: 'btn-small btn-danger', disabled: !mayChange(), dataset: { action: 'delete' },
          'aria-label': 'Delete filter ' + f.filter_string, onclick: () => confirmDelete(f),
        }, 'Delete'),
      },
    ],
  });

  async function loadFilters() {
    // The list first: it creates the filter table on a new installation, and the counts
    // (which do not) would otherwise fail with "no such table" on the first visit.
    const list = await Api.get('/api/syslog/filters');
    const stats = await Api.get('/api/syslog/filters/stats');
    table.setRows(list.filters || []);
    $('stat-total').textContent = count(stats.total_filters);
    $('stat-enabled').textContent = count(stats.enabled_filters);
    $('stat-hits').textContent = count(stats.total_hits);
  }

  function confirmDelete(filter) {
    askConfirmation({
      title: 'Delete filter',
      question: 'Delete the filter "' + filter.filter_string + '"? Messages it drops today will be stored again.',
      okText: 'Delete filter',
      action: async () => {
        await Api.del('/api/syslog/filters/' + filter.id);
        Dom.toast('Filter deleted', 'ok');
        await Dom.run(null, filtersError, loadFilters);
        // The deleted row's button had the keyboard; it goes on from the section's own button.
        focusAfterClose = addFilterButton;
        return true;
      },
    });
  }

  addFilterButton.addEventListener('click', () => {
    filterForm.reset();
    Dom.clearError(filterFormError);
    filterString.removeAttribute('aria-invalid');
    filterDialog.showModal();
    filterString.focus();
  });
  $('filter-cancel').addEventListener('click', () => filterDialog.close());

  filterForm.addEventListener('submit', async (event) => {
    event.preventDefault();
    Dom.clearError(filterFormError);
    // Blanks at the ends are dropped: the receiver compares the text as stored.
    const text = filterString.value.trim();
    if (!text) {
      filterString.setAttribute('aria-invalid', 'true');
      filterString.focus();
      Dom.showError(filterFormError, 'Filter string cannot be empty');
      return;
    }
    filterString.removeAttribute('aria-invalid');
    const body = {
      filter_string: text,
      description: filterDescription.value.trim(),
      match_type: filterMatch.value,
      case_sensitive: filterCase.checked,
    };
    const reply = await Dom.run(filterSave, filterFormError, () => Api.post('/api/syslog/filters', body));
    if (!reply) return;
    filterDialog.close();
    Dom.toast('Filter added', 'ok');
    await Dom.run(null, filtersError, loadFilters);
  });

  testForm.addEventListener('submit', async (event) => {
    event.preventDefault();
    testResult.hidden = true;
    const reply = await Dom.run(testButton, null, async () => {
      try {
        return await Api.post('/api/syslog/filters/test', { message: testMessage.value });
      } catch (err) {
        showResult(testResult, 'error', Dom.messageOf(err));
        return undefined;
      }
    });
    if (!reply) return;
    if (reply.would_drop) {
      const names = reply.matched_filters.map((m) => '"' + m.filter_string + '" (' + (MATCH_LABELS[m.match_type] || m.match_type) + ')');
      showResult(testResult, 'warn', 'Would be dropped by ' + (names.length === 1 ? 'the filter ' : 'the filters ') + names.join(', ') + '.');
    } else {
      showResult(testResult, 'ok', 'Would be kept: no enabled filter matches.');
    }
  });
  testMessage.addEventListener('keydown', (event) => {
    // Enter tests, Shift+Enter starts a new line.
    if (event.key === 'Enter' && !event.shiftKey) {
      event.preventDefault();
      testForm.requestSubmit();
    }
  });

  // ---- health ----------------------------------------------------------------------------

  function setStat(id, text, kind) {
    $(id).textContent = text;
    const box = $(id + '-box');
    if (box) box.className = 'stat' + (kind ? ' ' + kind : '');
  }

  async function loadHealth() {
    const [health, stats] = await Promise.all([
      Api.get('/api/health', { allowFailure: true }),
      Api.get('/api/server-stats'),
    ]);
    if (health.success !== true) {
      setStat('health-status', health.status || 'unhealthy', 'error');
    } else {
      const h = health.data;
      setStat('health-status', h.status, h.status === 'healthy' ? 'ok' : 'warn');
      setStat('health-db', h.database, h.database === 'connected' ? 'ok' : 'error');
      $('health-snmp').textContent = h.snmp_module;
    }
    const s = stats.data;
    $('health-uptime').textContent = s.uptime_formatted;
    $('health-requests').textContent = count(s.total_requests);
    setStat('health-errors', count(s.total_errors), s.total_errors > 0 ? 'warn' : '');
    $('fact-start').textContent = new Date(s.start_time).toLocaleString();
    $('fact-pid').textContent = String(s.pid);
    $('fact-cwd').textContent = s.working_dir;
    $('fact-log').textContent = s.log_file || '(not logging to a file)';
    $('health-time').textContent = 'as of ' + new Date().toLocaleTimeString();
  }

  // ---- start -----------------------------------------------------------------------------

  async function loadAll() {
    Dom.clearError(loadError);
    await Promise.all([
      Dom.run(null, switchesError, loadSwitches),
      Dom.run(null, retentionError, loadRetention),
      Dom.run(null, filtersError, loadFilters),
      Dom.run(null, $('health-error'), loadHealth),
    ]);
  }

  refreshButton.addEventListener('click', async () => {
    refreshButton.disabled = true;
    try {
      await loadAll();
    } finally {
      refreshButton.disabled = false;
    }
  });

  // Hit counts and health move on their own; refresh them while the page is in view.
  setInterval(() => {
    if (document.visibilityState !== 'visible' || filterDialog.open || confirmDialog.open) return;
    // A redrawn table would take the keyboard focus away from a row.
    if (document.activeElement && document.activeElement.closest('#filters-table')) return;
    Dom.run(null, filtersError, loadFilters);
    Dom.run(null, $('health-error'), loadHealth);
  }, REFRESH_MS);

  loadRole().then(loadAll).finally(Dom.markReady);
})();
