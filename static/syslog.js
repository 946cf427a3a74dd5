/*
 * Syslog messages: the paged message browser over /api/messages with its filters, the
 * summary figures of /api/statistics, live refresh, and the per-device view over
 * /api/syslog/device/<address>. The page only reads, so a viewer sees all of it.
 * Message texts are placed as text nodes, never as markup.
 */
(function () {
  'use strict';

  const el = Dom.el;
  const $ = (id) => document.getElementById(id);
  const LIVE_MS = 10000;
  const SEVERITY_BADGE = {
    EMERGENCY: 'badge-error', ALERT: 'badge-error', CRITICAL: 'badge-error', ERROR: 'badge-error',
    WARNING: 'badge-warn', NOTICE: 'badge-info', INFO: 'badge-muted', DEBUG: 'badge-muted',
  };

  const f = {
    severity: $('filter-severity'),
    device: $('filter-device'),
    subsystem: $('filter-subsystem'),
    hours: $('filter-hours'),
    search: $('filter-search'),
  };
  const state = { page: 1, totalPages: 0, loading: false, again: false };
  let liveTimer = null;
  // Messages whose text as received is shown (by id): they stay open when the list is redrawn.
  const opened = new Set();
  // The control that opened the per-device view gets the keyboard back when it closes.
  let deviceOpener = null;

  function shown(value) {
    return value === undefined || value === null || value === 'NULL' ? '' : String(value);
  }

  function severityBadge(name) {
    return el('span', { className: 'badge ' + (SEVERITY_BADGE[name] || 'badge-muted') }, shown(name) || '–');
  }

  function deviceCell(ip, name) {
    const cell = el('td');
    cell.appendChild(el('button', {
      type: 'button', className: 'device-link', title: 'Latest messages of ' + ip,
      onclick: () => openDevice(ip, ''),
    }, ip));
    if (shown(name)) cell.appendChild(el('span', { className: 'device-name' }, shown(name)));
    return cell;
  }

  function messageRows(m) {
    const open = opened.has(m.id);
    const raw = el('tr', { className: 'raw-row', hidden: !open },
      el('td', { colSpan: 5 }, shown(m.raw_message)));
    const toggle = el('button', {
      type: 'button', className: 'btn-small expand', 'aria-expanded': String(open), title: 'Show the message as received',
      onclick: () => {
        raw.hidden = !raw.hidden;
        if (raw.hidden) opened.delete(m.id); else opened.add(m.id);
        toggle.setAttribute('aria-expanded', String(!raw.hidden));
        toggle.textContent = raw.hidden ? '+' : '−';
      },
    }, open ? '−' : '+');
    const row = el('tr', { dataset: { id: m.id } },
      el('td', { className: 'time' }, shown(m.timestamp)),
      el('td', {}, severityBadge(m.severity_name), el('span', { className: 'sub-inline' }, shown(m.subsystem))),
      deviceCell(m.device_ip, m.device_name !== 'NULL' && m.device_name ? m.device_name : m.hostname),
      el('td', {}, shown(m.subsystem)),
      el('td', {}, toggle, shown(m.message)));
    return [row, raw];
  }

  function query() {
    const params = new URLSearchParams({ page: String(state.page), pageSize: $('page-size').value });
    if (f.severity.value) params.set('severity', f.severity.value);
    if (f.device.value.trim()) params.set('device_ip', f.device.value.trim());
    if (f.subsystem.value) params.set('subsystem', f.subsystem.value);
    if (f.hours.value !== '0') params.set('hours', f.hours.value);
    if (f.search.value) params.set('search', f.search.value);
    return params;
  }

  async function loadMessages() {
    const body = $('messages-body');
    try {
      const doc = await Api.get('/api/messages?' + query().toString());
      Dom.clearError($('list-error'));
      const rows = doc.messages.flatMap(messageRows);
      if (rows.length === 0) {
        rows.push(el('tr', { className: 'empty' }, el('td', { colSpan: 5 },
          doc.total === 0 ? 'No messages match these filters.' : 'No messages on this page.')));
      }
      // A redraw (live refresh, a filter change) keeps the keyboard on the control it was on.
      const focused = document.activeElement && body.contains(document.activeElement) ? document.activeElement : null;
      const focusedRow = focused && focused.closest('tr[data-id]');
      body.replaceChildren(...rows);
      if (focusedRow) {
        const kind = focused.classList.contains('expand') ? '.expand' : '.device-link';
        const again = body.querySelector(`tr[data-id="${CSS.escape(focusedRow.dataset.id)}"] ${kind}`);
        (again || body.querySelector(kind) || $('refresh-button')).focus();
      }
      state.totalPages = doc.totalPages;
      const first = doc.total === 0 ? 0 : (doc.page - 1) * doc.pageSize + 1;
      const last = Math.min(doc.total, (doc.page - 1) * doc.pageSize + doc.messages.length);
      $('page-info').textContent = doc.total === 0 ? 'No messages'
        : `${first}–${last} of ${doc.total} · page ${doc.page} of ${doc.totalPages}`;
      Dom.setPagerButtons($('prev-page'), $('next-page'), state.page <= 1, state.page >= doc.totalPages, $('page-size'));
    } catch (err) {
      Dom.showError($('list-error'), err);
    }
  }

  async function loadStatistics() {
    try {
      const s = await Api.get('/api/statistics');
      $('stat-total').textContent = s.total_messages.toLocaleString();
      $('stat-24h').textContent = s.last_24h.toLocaleString();
      $('stat-devices').textContent = s.total_devices.toLocaleString();
      const bad = ['EMERGENCY', 'ALERT', 'CRITICAL', 'ERROR'].reduce((n, k) => n + (s.by_severity[k] || 0), 0);
      $('stat-errors').textContent = bad.toLocaleString();
      const known = new Set([...$('device-list').options].map((o) => o.value));
      for (const d of s.by_device) {
        if (!known.has(d.ip)) $('device-list').appendChild(el('option', { value: d.ip }, shown(d.name)));
      }
    } catch (err) {
      Dom.showError($('list-error'), err);
    }
  }

  async function loadChoices() {
    try {
      const [subsystems, devices] = await Promise.all([Api.get('/api/subsystems'), Api.get('/api/devices')]);
      const current = f.subsystem.value;
      f.subsystem.replaceChildren(el('option', { value: '' }, 'All'),
        ...subsystems.subsystems.map((s) => el('option', { value: s.name }, `${s.name} (${s.count})`)));
      f.subsystem.value = current;
      $('device-list').replaceChildren(...devices.devices.map((d) => el('option', { value: d.ip }, d.name)));
    } catch (err) {
      Dom.showError($('list-error'), err);
    }
  }

  // A change made while a load is under way loads again once it ends, so the list always
  // shows the filters as they stand last.
  async function refresh() {
    if (state.loading) {
      state.again = true;
      return;
    }
    state.loading = true;
    try {
      do {
        state.again = false;
        await Promise.all([loadMessages(), loadStatistics()]);
      } while (state.again);
    } finally {
      state.loading = false;
    }
  }

  function applyFilters() {
    state.page = 1;
    refresh();
  }

  // ---- per-device view ------------------------------------------------------------------

  async function searchDevice() {
    const ip = $('device-ip').value.trim();
    const name = $('device-name').value.trim();
    const body = $('device-body');
    const error = $('device-error');
    listAddress(null);
    if (!ip && !name) {
      Dom.showError(error, new Error('Enter an address or a name.'));
      return;
    }
    const params = new URLSearchParams({ limit: $('device-limit').value });
    if (name) params.set('name', name);
    try {
      // The server takes the address segment as it stands, so the colons of IPv6 stay plain.
      const segment = encodeURIComponent(ip).replace(/%3A/gi, ':');
      const doc = await Api.get('/api/syslog/device/' + segment + '?' + params.toString());
      Dom.clearError(error);
      $('device-view-title').textContent = 'Device ' + [ip, name].filter(Boolean).join(' · ');
      $('device-summary').textContent = doc.count === 0 ? 'No messages from this device.'
        : `The latest ${doc.count} message${doc.count === 1 ? '' : 's'}.`;
      body.replaceChildren(...doc.logs.map((l) => el('tr', {},
        el('td', { className: 'time' }, l.timestamp),
        el('td', {}, severityBadge(l.severity), el('span', { className: 'sub-inline' }, shown(l.subsystem))),
        el('td', {}, l.device_ip, l.device_name || l.hostname ? el('span', { className: 'device-name' }, l.device_name || l.hostname) : null),
        el('td', {}, shown(l.subsystem)),
        el('td', {}, l.message))));
      // The list filters by one address: the address the shown messages share, else the one
      // typed; a search by name alone over several addresses has none to give.
      const addresses = [...new Set(doc.logs.map((l) => l.device_ip))];
      listAddress(addresses.length === 1 ? addresses[0] : ip);
    } catch (err) {
      body.replaceChildren();
      $('device-summary').textContent = '';
      Dom.showError(error, err);
    }
  }

  function listAddress(address) {
    const button = $('device-filter-button');
    button.dataset.address = address || '';
    button.disabled = !address;
    button.title = address ? 'Filter the list by ' + address
      : 'The list filters by address: enter the address, or a name whose messages come from one address';
  }

  function closeDevice() {
    $('device-view').hidden = true;
    const back = deviceOpener && deviceOpener.isConnected && !deviceOpener.disabled ? deviceOpener : f.device;
    deviceOpener = null;
    back.focus();
  }

  function openDevice(ip, name) {
    const from = document.activeElement;
    if (from && from !== document.body && !$('device-view').contains(from)) deviceOpener = from;
    $('device-ip').value = ip;
    $('device-name').value = name;
    $('device-view').hidden = false;
    searchDevice().then(() => {
      $('device-view').scrollIntoView({ block: 'start' });
      $('device-ip').focus();
    });
  }

  // ---- live refresh -----------------------------------------------------------------------

  function setLive(on) {
    clearInterval(liveTimer);
    liveTimer = on ? setInterval(() => { if (!document.hidden) refresh(); }, LIVE_MS) : null;
  }

  $('filters').addEventListener('submit', (e) => { e.preventDefault(); applyFilters(); });
  for (const select of [f.severity, f.subsystem, f.hours]) select.addEventListener('change', applyFilters);
  f.device.addEventListener('change', applyFilters);
  $('clear-button').addEventListener('click', () => {
    f.severity.value = ''; f.device.value = ''; f.subsystem.value = ''; f.hours.value = '0'; f.search.value = '';
    applyFilters();
  });
  $('page-size').addEventListener('change', applyFilters);
  $('prev-page').addEventListener('click', () => { if (state.page > 1) { state.page -= 1; refresh(); } });
  $('next-page').addEventListener('click', () => { if (state.page < state.totalPages) { state.page += 1; refresh(); } });
  $('refresh-button').addEventListener('click', () => { loadChoices(); refresh(); });
  $('live-refresh').addEventListener('change', (e) => setLive(e.target.checked));
  $('device-form').addEventListener('submit', (e) => { e.preventDefault(); searchDevice(); });
  $('device-close').addEventListener('click', closeDevice);
  $('device-filter-button').addEventListener('click', () => {
    f.device.value = $('device-filter-button').dataset.address || '';
    applyFilters();
    f.device.focus();
  });
  document.addEventListener('keydown', (e) => {
    if (e.key === 'Escape' && !$('device-view').hidden) closeDevice();
  });

  // A page opened as syslog.html?device=10.0.0.1 shows that device's messages; ?name= opens a
  // device by name. Other pages drill down here with ?search=, ?severity=, ?hours= and
  // ?device_ip= (the list's filters; values the filters do not offer are left out).
  const asked = new URLSearchParams(window.location.search);
  const wanted = asked.get('device');
  const wantedName = asked.get('name');
  const offered = (select, value) => [...select.options].some((o) => o.value === value);
  if (asked.get('search')) f.search.value = asked.get('search');
  if (asked.get('severity') && offered(f.severity, asked.get('severity'))) f.severity.value = asked.get('severity');
  if (asked.get('hours') && offered(f.hours, asked.get('hours'))) f.hours.value = asked.get('hours');
  if (asked.get('device_ip')) f.device.value = asked.get('device_ip');
  if (wanted) f.device.value = wanted;

  Promise.all([loadChoices(), refresh()]).finally(() => {
    Dom.markReady();
    if (wanted || wantedName) openDevice(wanted || '', wantedName || '');
  });
})();
