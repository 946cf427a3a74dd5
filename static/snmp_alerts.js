/*
 * Alerts and traps: active alerts with acknowledgement, the alert history page by page,
 * the alert rules document, the trap history, the trap filters with their hit counts and a
 * test, and the poller and trap receiver with the poller-wide SNMP settings. Tabs follow
 * the ARIA tab pattern (arrow keys move between them). A viewer sees every action disabled.
 */
(function () {
  'use strict';

  const $ = (id) => document.getElementById(id);
  const el = Dom.el;
  let mayModify = true;
  let historyPage = 1;
  let historyRows = [];

  // ---- tabs --------------------------------------------------------------------------

  const tabs = [...document.querySelectorAll('[role="tab"]')];
  const loaders = {};

  function select(tab, focus) {
    for (const t of tabs) {
      const on = t === tab;
      t.setAttribute('aria-selected', String(on));
      t.tabIndex = on ? 0 : -1;
      $(t.getAttribute('aria-controls')).hidden = !on;
    }
    if (focus) tab.focus();
    return loadTab(tab.id);
  }

  function loadTab(id) {
    const loader = loaders[id];
    return loader ? Dom.run(null, $('load-error'), loader) : undefined;
  }

  for (const tab of tabs) {
    tab.addEventListener('click', () => select(tab, false));
    tab.addEventListener('keydown', (event) => {
      const i = tabs.indexOf(tab);
      const next = { ArrowRight: i + 1, ArrowLeft: i - 1, Home: 0, End: tabs.length - 1 }[event.key];
      if (next === undefined) return;
      event.preventDefault();
      select(tabs[(next + tabs.length) % tabs.length], true);
    });
  }

  const current = () => tabs.find((t) => t.getAttribute('aria-selected') === 'true');

  // An action that redraws a table or disables its own button takes the keyboard's place
  // away, and the cursor falls to the page body: hand it to the first usable of `choices`
  // (elements, or functions giving one) unless the user has moved on to another control.
  function keepKeyboard(...choices) {
    const at = document.activeElement;
    if (at && at !== document.body && at.isConnected && !at.disabled) return;
    for (const choice of choices) {
      const target = typeof choice === 'function' ? choice() : choice;
      if (target && target.isConnected && !target.disabled) { target.focus(); return; }
    }
  }

  // ---- active alerts -----------------------------------------------------------------

  const activeTable = DataTable.create({
    table: $('active-table'),
    filter: $('active-filter'),
    count: $('active-shown'),
    noun: 'alerts',
    rowKey: 'id',
    columns: [
      { key: 'triggered_at', label: 'Raised', render: (a) => Snmp.when(a.triggered_at) },
      { key: 'severity', label: 'Severity', render: (a) => Snmp.severityBadge(a.severity) },
      { key: 'device_name', label: 'Device', render: (a) => el('span', { title: a.device_ip }, a.device_name || a.device_ip) },
      { key: 'alert_name', label: 'Alert' },
      { key: 'message', label: 'Message' },
      { key: 'value', label: 'Value' },
      { key: 'actions', label: '', sortable: false, className: 'actions-cell', render: (a) => el('button', Object.assign({
        type: 'button', className: 'btn-small', 'aria-label': 'Acknowledge ' + a.alert_name + ' on ' + a.device_name,
        onclick: (event) => acknowledge(a, event.currentTarget),
      }, Snmp.disabledFor(mayModify)), 'Acknowledge') },
    ],
    sort: { key: 'triggered_at', dir: 'desc' },
    empty: 'No open alerts.',
  });

  async function loadActive() {
    const reply = await Api.get('/api/snmp/alerts');
    activeTable.setRows(reply.data);
    $('active-count').textContent = reply.data.length;
    $('ack-all').disabled = !mayModify || reply.data.length === 0;
  }
  loaders['tab-active'] = loadActive;

  function acknowledge(alert, button) {
    return Dom.run(button, $('load-error'), async () => {
      await Api.post('/api/snmp/alerts/' + alert.id + '/acknowledge');
      Dom.toast('Acknowledged: ' + alert.alert_name + ' on ' + alert.device_name, 'success');
      await loadActive();
      $('active-filter').focus();
    });
  }

  $('ack-all').addEventListener('click', async () => {
    await Dom.run($('ack-all'), $('load-error'), async () => Dom.toast((await Api.post('/api/snmp/alerts/acknowledge-all')).message, 'success'));
    await loadTab('tab-active');  // after the run, which frees the button, so its state follows the list
    keepKeyboard($('ack-all'), $('active-filter'));
  });

  // ---- history -------------------------------------------------------------------------

  const historyTable = DataTable.create({
    table: $('history-table'),
    noun: 'alerts',
    columns: [
      { key: 'created_at', label: 'Raised', render: (a) => Snmp.when(a.created_at) },
      { key: 'severity', label: 'Severity', render: (a) => Snmp.severityBadge(a.severity) },
      { key: 'device_name', label: 'Device' },
      { key: 'alert_type', label: 'Alert' },
      { key: 'message', label: 'Message' },
      { key: 'acknowledged', label: 'Acknowledged', render: (a) => (a.acknowledged ? (a.acknowledged_by || 'yes') + ' · ' + Snmp.when(a.acknowledged_at) : el('span', { className: 'badge badge-warn' }, 'open')) },
    ],
    empty: 'No alerts in the history.',
  });

  function fillOptions(select, values) {
    const chosen = select.value;
    select.replaceChildren(el('option', { value: '' }, 'All'), ...values.map((v) => el('option', { value: v }, v)));
    if (values.includes(chosen)) select.value = chosen;
  }

  function showHistoryRows() {
    const severity = $('h-severity').value;
    const type = $('h-type').value;
    historyTable.setRows(historyRows.filter((a) => (!severity || a.severity === severity) && (!type || a.alert_type === type)));
  }

  async function loadHistory() {
    const limit = Number($('h-limit').value);
    const reply = await Api.get('/api/snmp/alerts/history?page=' + historyPage + '&limit=' + limit);
    const pages = Math.max(1, Math.ceil(reply.total / limit));
    if (historyPage > pages) { historyPage = pages; return loadHistory(); }
    historyRows = reply.alerts;
    fillOptions($('h-severity'), reply.filterOptions.severities);
    fillOptions($('h-type'), reply.filterOptions.alertTypes);
    showHistoryRows();
    for (const key of ['critical', 'warning', 'info', 'active']) $('h-' + key).textContent = reply.stats[key];
    $('h-page').textContent = 'Page ' + historyPage + ' of ' + pages + ' · ' + reply.total + ' alerts';
    $('h-prev').disabled = historyPage <= 1;
    $('h-next').disabled = historyPage >= pages;
    $('h-clear').disabled = !mayModify || reply.total === 0;
  }
  loaders['tab-history'] = loadHistory;

  // On the first or last page its button is disabled: the keyboard moves to the other one.
  $('h-prev').addEventListener('click', async () => { historyPage -= 1; await loadTab('tab-history'); keepKeyboard($('h-next')); });
  $('h-next').addEventListener('click', async () => { historyPage += 1; await loadTab('tab-history'); keepKeyboard($('h-prev')); });
  $('h-limit').addEventListener('change', () => { historyPage = 1; loadTab('tab-history'); });
  $('h-severity').addEventListener('change', showHistoryRows);
  $('h-type').addEventListener('change', showHistoryRows);
  $('h-clear').addEventListener('click', () => Widgets.confirmDelete({
    title: 'Clear alert history',
    question: 'Delete every alert of the history, acknowledged or not?',
    note: 'Active alerts are part of the history and disappear too.',
    remove: () => Api.del('/api/snmp/alerts/history'),
    done: async () => { Dom.toast('History cleared', 'success'); historyPage = 1; await loadHistory(); keepKeyboard($('tab-history')); },
  }));

  // ---- rules ---------------------------------------------------------------------------

  const RULES = [['cpu', 80], ['memory', 90], ['response', 5000]];

  async function loadRules() {
    const config = (await Api.get('/api/snmp/alerts/config')).config;
    const doc = config && typeof config === 'object' && !Array.isArray(config) ? config : {};
    $('r-cooldown').value = Number.isInteger(doc.cooldown) ? doc.cooldown : 15;
    for (const [name, fallback] of RULES) {
      const rule = doc[name] || {};
      $('r-' + name).checked = rule.enabled === true;
      $('r-' + name + '-threshold').value = Number.isInteger(rule.threshold) ? rule.threshold : fallback;
    }
    $('r-offline').checked = !!(doc.offline && doc.offline.enabled === true);
    $('r-reboot').checked = !!(doc.reboot && doc.reboot.enabled === true);
    $('r-interface').checked = !!(doc.interface && doc.interface.enabled === true);
    $('r-exclude').value = (doc.interface && doc.interface.excludePatterns) || '';
  }
  loaders['tab-rules'] = loadRules;

  $('rules-form').addEventListener('submit', (event) => {
    event.preventDefault();
    Dom.clearError($('rules-error'));
    // A rule switched off keeps its threshold as it is (an empty one takes the default).
    const numbers = [[$('r-cooldown'), 'Cool-down (minutes)'],
      ...[['cpu', 'CPU threshold (%)'], ['memory', 'Memory threshold (%)'], ['response', 'Response threshold (ms)']]
        .filter(([name]) => $('r-' + name).checked).map(([name, label]) => [$('r-' + name + '-threshold'), label])];
    if (!Snmp.checkWholeNumbers(numbers, $('rules-error'))) return;
    Dom.run($('rules-save'), $('rules-error'), async () => {
      const doc = { cooldown: Number.parseInt($('r-cooldown').value, 10) || 0 };
      for (const [name, fallback] of RULES) {
        doc[name] = { enabled: $('r-' + name).checked, threshold: Number.parseInt($('r-' + name + '-threshold').value, 10) || fallback };
      }
      doc.offline = { enabled: $('r-offline').checked };
      doc.reboot = { enabled: $('r-reboot').checked };
      doc.interface = { enabled: $('r-interface').checked, excludePatterns: $('r-exclude').value };
      Dom.toast((await Api.post('/api/snmp/alerts/config', doc)).message, 'success');
    });
  });

  // ---- traps ---------------------------------------------------------------------------

  const trapTable = DataTable.create({
    table: $('trap-table'),
    filter: $('trap-filter'),
    count: $('trap-count'),
    noun: 'traps',
    columns: [
      { key: 'received_at', label: 'Received', render: (t) => Snmp.when(t.received_at) },
      { key: 'source_ip', label: 'Sender' },
      { key: 'trap_type', label: 'Trap' },
      { key: 'trap_oid', label: 'OID', render: (t) => el('span', { className: 'small' }, t.trap_oid) },
      { key: 'if_descr', label: 'Interface', render: (t) => t.if_descr || (t.if_index ? 'ifIndex ' + t.if_index : '') },
      { key: 'sys_uptime', label: 'Sender uptime', type: 'number', render: (t) => (t.sys_uptime ? (t.sys_uptime / 8640000).toFixed(1) + ' d' : '') },
    ],
    sort: { key: 'received_at', dir: 'desc' },
    empty: 'No traps received.',
  });

  async function loadTraps() {
    const reply = await Api.get('/api/snmp/traps/history?limit=' + $('trap-limit').value);
    trapTable.setRows(reply.data);
    $('trap-clear').disabled = !mayModify || reply.data.length === 0;
  }
  loaders['tab-traps'] = loadTraps;
  $('trap-limit').addEventListener('change', () => loadTab('tab-traps'));
  $('trap-clear').addEventListener('click', () => Widgets.confirmDelete({
    title: 'Clear trap history',
    question: 'Delete every trap received so far?',
    remove: () => Api.post('/api/snmp/traps/clear'),
    done: async () => { Dom.toast('Trap history cleared', 'success'); await loadTraps(); keepKeyboard($('trap-filter')); },
  }));

  // ---- filters -------------------------------------------------------------------------

  const filterTable = DataTable.create({
    table: $('filters-table'),
    noun: 'filters',
    rowKey: 'id',
    columns: [
      { key: 'filter_string', label: 'Text', render: (f) => el('code', {}, f.filter_string) },
      { key: 'match_type', label: 'Match' },
      { key: 'case_sensitive', label: 'Case', render: (f) => (f.case_sensitive ? 'sensitive' : 'ignored') },
      { key: 'description', label: 'Description' },
      { key: 'hit_count', label: 'Hits', type: 'number' },
      { key: 'created_at', label: 'Added', render: (f) => Snmp.when(f.created_at) },
      { key: 'enabled', label: 'Enabled', render: (f) => el('label', { className: 'check-label' }, el('input', Object.assign({
        type: 'checkbox', checked: !!f.enabled, 'aria-label': 'Filter ' + f.filter_string + ' enabled',
        onchange: (event) => toggleFilter(f, event.currentTarget),
      }, Snmp.disabledFor(mayModify)))) },
      { key: 'actions', label: '', sortable: false, className: 'actions-cell', render: (f) => el('button', Object.assign({
        type: 'button', className: 'btn-small btn-danger', 'aria-label': 'Delete filter ' + f.filter_string,
        onclick: () => Widgets.confirmDelete({
          title: 'Delete trap filter',
          question: 'Delete the filter "' + f.filter_string + '"?',
          note: 'Traps it would drop are stored from now on; those it dropped before are not brought back.',
          remove: () => Api.del('/api/snmp/traps/filters/' + f.id),
          done: async () => { Dom.toast('Filter removed', 'success'); await loadFilters(); keepKeyboard($('f-text')); },
        }),
      }, Snmp.disabledFor(mayModify)), 'Delete') },
    ],
    sort: { key: 'hit_count', dir: 'desc' },
    empty: 'No trap filters: every trap is stored.',
  });

  async function loadFilters() {
    const reply = await Api.get('/api/snmp/traps/filters');
    filterTable.setRows(reply.filters);
    $('f-total').textContent = reply.stats.total_filters;
    $('f-enabled').textContent = reply.stats.enabled_filters;
    $('f-hits').textContent = reply.stats.total_hits;
  }
  loaders['tab-filters'] = loadFilters;

  function toggleFilter(filter, box) {
    return Dom.run(box, $('load-error'), async () => {
      try {
        await Api.put('/api/snmp/traps/filters/' + filter.id, { enabled: box.checked });
      } catch (err) {
        box.checked = !box.checked;
        throw err;
      }
      await loadFilters();
      keepKeyboard(() => $('filters-table').querySelector('tr[data-key="' + filter.id + '"] input[type=checkbox]'));
    });
  }

  $('filter-form').addEventListener('submit', (event) => {
    event.preventDefault();
    Dom.run($('filter-add'), $('filter-error'), async () => {
      await Api.post('/api/snmp/traps/filters', {
        filter_string: $('f-text').value, description: $('f-descr').value,
        match_type: $('f-type').value, case_sensitive: $('f-case').checked,
      });
      Dom.toast('Filter added', 'success');
      $('f-text').value = '';
      $('f-descr').value = '';
      await loadFilters();
    });
  });

  $('filter-test-form').addEventListener('submit', (event) => {
    event.preventDefault();
    Dom.run($('filter-test'), $('filter-test-error'), async () => {
      const reply = await Api.post('/api/snmp/traps/filters/test', { content: $('t-content').value });
      const out = $('filter-test-result');
      out.className = 'small ' + (reply.would_drop ? 'status-warn' : 'status-ok');
      out.replaceChildren(reply.would_drop
        ? 'Dropped by: ' + reply.matched_filters.map((m) => '"' + m.filter_string + '" (' + m.match_type + ')').join(', ')
        : 'Kept: no enabled filter matches.');
    });
  });

  // ---- poller and receiver -------------------------------------------------------------

  function facts(target, rows) {
    target.replaceChildren(...rows.flatMap(([k, v]) => [el('dt', {}, k), el('dd', {}, v === undefined || v === '' ? '–' : String(v))]));
  }

  const POLLER = { psRunning: 'running', psStopped: 'stopped', psPaused: 'paused', not_initialized: 'not started' };
  const RECEIVER = { trsRunning: 'running', trsStopped: 'stopped', trsError: 'error (port in use or not allowed)', not_initialized: 'not started' };

  async function loadServices() {
    const [poller, receiver, config] = await Promise.all([
      Api.get('/api/snmp/poller/status', { allowFailure: true }).catch((e) => ({ success: false, error: Dom.messageOf(e) })),
      Api.get('/api/snmp/traps/status', { allowFailure: true }).catch((e) => ({ success: false, error: Dom.messageOf(e) })),
      Api.get('/api/snmp/config')]);
    if (poller.success) {
      const p = poller.data;
      facts($('poller-status'), [['State', POLLER[p.state] || p.state],
        ['Interval', p.poll_interval_ms ? Math.round(p.poll_interval_ms / 1000) + ' s' : undefined],
        ['Last cycle', p.last_poll_time ? Snmp.when(p.last_poll_time) : undefined],
        ['Version', p.global_version]]);
      $('poller-start').disabled = !mayModify || p.state === 'psRunning' || p.state === 'not_initialized';
      $('poller-stop').disabled = !mayModify || p.state !== 'psRunning';
    } else {
      facts($('poller-status'), [['State', 'unavailable: ' + (poller.error || 'no answer')]]);
    }
    if (receiver.success) {
      const r = receiver.data;
      facts($('receiver-status'), [['State', RECEIVER[r.state] || r.state], ['UDP port', r.port],
        ['Traps received', r.trapCount], ['Last trap', r.lastTrapTime ? Snmp.when(r.lastTrapTime) : undefined]]);
      $('receiver-start').disabled = !mayModify || r.running;
      $('receiver-stop').disabled = !mayModify || !r.running || r.state === 'not_initialized';
    } else {
      facts($('receiver-status'), [['State', 'unavailable: ' + (receiver.error || 'no answer')]]);
    }
    fillConfig(config.config);
  }
  loaders['tab-services'] = loadServices;

  // The buttons' states follow the status read after the action, once the button is free;
  // a Start or Stop that is now disabled hands the keyboard to its counterpart.
  function serviceAction(button, errorBox, url, body, counterpart) {
    button.addEventListener('click', async () => {
      await Dom.run(button, $(errorBox), async () => Dom.toast((await Api.post(url, body)).message, 'success'));
      await Dom.run(null, $(errorBox), loadServices);
      keepKeyboard(counterpart && $(counterpart), button);
    });
  }
  serviceAction($('poller-start'), 'poller-error', '/api/snmp/poller/start', undefined, 'poller-stop');
  serviceAction($('poller-stop'), 'poller-error', '/api/snmp/poller/stop', undefined, 'poller-start');
  serviceAction($('poller-poll'), 'poller-error', '/api/snmp/poll', { device_id: 0 });
  serviceAction($('poller-inventory'), 'poller-error', '/api/snmp/poll-all-inventory');
  serviceAction($('receiver-start'), 'receiver-error', '/api/snmp/traps/start', undefined, 'receiver-stop');
  serviceAction($('receiver-stop'), 'receiver-error', '/api/snmp/traps/stop', undefined, 'receiver-start');

  function fillConfig(c) {
    const doc = c && typeof c === 'object' ? c : {};
    $('c-version').value = ['v2c', 'v3', 'none'].includes(doc.version) ? doc.version : 'none';
    $('c-port').value = Number.isInteger(doc.port) ? doc.port : 161;
    $('c-interval').value = Number.isInteger(doc.poll_interval) ? doc.poll_interval : 300;
    $('c-community').value = doc.v2c_community_read || '';
    $('c-user').value = doc.v3_username || '';
    $('c-level').value = doc.v3_security_level || 'authPriv';
    $('c-auth').value = doc.v3_auth_protocol || 'SHA';
    $('c-auth-pass').value = doc.v3_auth_password || '';
    $('c-priv').value = doc.v3_priv_protocol || 'AES';
    $('c-priv-pass').value = doc.v3_priv_password || '';
    configVersionFields();
    $('config-form').dataset.loaded = JSON.stringify(doc);
  }

  function configVersionFields() {
    const v3 = $('c-version').value === 'v3';
    for (const node of document.querySelectorAll('#config-form .v3-only')) node.hidden = !v3;
    for (const node of document.querySelectorAll('#config-form .v2c-only')) node.hidden = v3;
  }
  $('c-version').addEventListener('change', configVersionFields);

  function configBody() {
    // Keys the form does not show (write community, time-outs, ...) go back as they came.
    const body = JSON.parse($('config-form').dataset.loaded || '{}');
    Object.assign(body, {
      version: $('c-version').value,
      port: Number($('c-port').value) || 161,
      poll_interval: Number($('c-interval').value) || 300,
      v2c_community_read: $('c-community').value,
      v3_username: $('c-user').value,
      v3_security_level: $('c-level').value,
      v3_auth_protocol: $('c-auth').value,
      v3_auth_password: $('c-auth-pass').value,
      v3_priv_protocol: $('c-priv').value,
      v3_priv_password: $('c-priv-pass').value,
    });
    return body;
  }

  $('config-form').addEventListener('submit', (event) => {
    event.preventDefault();
    Dom.clearError($('config-error'));
    if (!Snmp.checkWholeNumbers([[$('c-port'), 'Port'], [$('c-interval'), 'Poll interval (s)']], $('config-error'))) return;
    Dom.run($('config-save'), $('config-error'), async () => {
      const reply = await Api.post('/api/snmp/config', configBody());
      Dom.toast(reply.message, 'success');
      await loadServices();
    });
  });

  $('config-test').addEventListener('click', () => {
    const out = $('config-result');
    Dom.clearError($('config-error'));
    out.textContent = '';
    if (!Snmp.checkWholeNumbers([[$('c-port'), 'Port']], $('config-error'))) return;
    out.textContent = 'Testing…';
    out.className = 'small';
    Dom.run($('config-test'), $('config-error'), async () => {
      const body = Object.assign(configBody(), { test_ip: $('c-test-ip').value.trim() });
      const reply = await Api.post('/api/snmp/test-config', body, { allowFailure: true });
      out.textContent = reply.success ? reply.message + ' (' + reply.response_time_ms + ' ms)' : 'Failed: ' + reply.error;
      out.className = 'small ' + (reply.success ? 'status-ok' : 'status-error');
    });
  });

  $('refresh-button').addEventListener('click', () => Dom.run($('refresh-button'), $('load-error'), async () => {
    await Promise.all([loadActive(), loaders[current().id]()]);
  }));

  (async () => {
    mayModify = await Snmp.applyRole();
    await Dom.run(null, $('load-error'), loadActive);
    Dom.markReady();
  })();
})();
