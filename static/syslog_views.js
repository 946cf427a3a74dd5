/*
 * What the syslog and security pages share: severity colours and badges, a span (days)
 * selector kept in the address, severity series from {time, severity, count} rows, chart
 * drawing that reuses its chart, and the paged list of the security-event and failed-login
 * pages (SyslogViews.pagedList). Every text from the server is placed as a text node.
 */
(function () {
  'use strict';

  const el = Dom.el;
  const SEVERITIES = ['EMERGENCY', 'ALERT', 'CRITICAL', 'ERROR', 'WARNING', 'NOTICE', 'INFO', 'DEBUG'];
  const COLOURS = {
    EMERGENCY: '#7a1010', ALERT: '#b42318', CRITICAL: '#d9480f', ERROR: '#c07a12',
    WARNING: '#b59a0b', NOTICE: '#1f5fbf', INFO: '#17803d', DEBUG: '#8a96a6',
  };
  const BADGE = {
    EMERGENCY: 'badge-error', ALERT: 'badge-error', CRITICAL: 'badge-error', ERROR: 'badge-error',
    WARNING: 'badge-warn', NOTICE: 'badge-info', INFO: 'badge-muted', DEBUG: 'badge-muted',
  };

  function shown(value) {
    return value === undefined || value === null || value === 'NULL' ? '' : String(value);
  }

  function severityBadge(name) {
    return el('span', { className: 'badge ' + (BADGE[name] || 'badge-muted') }, shown(name) || '–');
  }

  // "2024-05-01 13:00:00" -> "05-01 13:00"; a day "2024-05-01" -> "05-01".
  function shortTime(text) {
    const t = String(text);
    if (t.length >= 16) return t.slice(5, 16);
    if (t.length === 10) return t.slice(5);
    return t;
  }

  // Rows of {time, severity, count} as one stacked series per severity, in severity order.
  function severitySeries(rows) {
    const times = [...new Set(rows.map((r) => r.time))].sort();
    const index = new Map(times.map((t, i) => [t, i]));
    const rank = (name) => { const i = SEVERITIES.indexOf(name); return i < 0 ? SEVERITIES.length : i; };
    const names = [...new Set(rows.map((r) => r.severity))].sort((a, b) => rank(a) - rank(b));
    const series = names.map((name) => ({ label: name, data: times.map(() => 0), color: COLOURS[name] }));
    for (const r of rows) series[names.indexOf(r.severity)].data[index.get(r.time)] += r.count;
    return { labels: times.map(shortTime), series, stacked: true };
  }

  // The span selector (a <select> of days) follows ?days= and keeps it there.
  function span(select, onChange) {
    const fromAddress = new URLSearchParams(window.location.search).get('days');
    if (fromAddress && [...select.options].some((o) => o.value === fromAddress)) select.value = fromAddress;
    select.addEventListener('change', () => {
      const url = new URL(window.location.href);
      url.searchParams.set('days', select.value);
      window.history.replaceState(null, '', url);
      onChange();
    });
  }

  // Draws into a canvas, updating the chart when it is already there; `note` shows when
  // there is nothing to draw.
  function chartDrawer() {
    const charts = {};
    return (canvas, kind, data, note) => {
      const empty = kind === Charts.doughnut ? data.data.length === 0 : data.labels.length === 0;
      if (note) note.hidden = !empty;
      if (charts[canvas.id]) charts[canvas.id].update(data);
      else charts[canvas.id] = kind(canvas, data);
    };
  }

  /*
   * The paged list of a security page:
   *   SyslogViews.pagedList({ endpoint, devicesEndpoint, arrayKey, noun, withCode, severity })
   * reads the filter, table and pager elements by their ids (span, filter-severity,
   * filter-device, list-body, list-error, page-info, prev-page, next-page, page-size).
   */
  function pagedList(options) {
    const $ = (id) => document.getElementById(id);
    const state = { page: 1, totalPages: 1, loading: false, again: false };
    const columns = options.withCode ? 6 : 5;

    function row(e) {
      const device = el('td', {}, shown(e.deviceName) || el('span', { className: 'muted' }, 'no name'),
        el('span', { className: 'device-ip' }, shown(e.deviceIp)));
      const cells = [el('td', { className: 'time' }, shown(e.timestamp)), el('td', {}, severityBadge(e.severityName)),
        device, el('td', {}, shown(e.subsystem))];
      if (options.withCode) cells.push(el('td', {}, shown(e.messageCode)));
      cells.push(el('td', { className: 'message' }, shown(e.message)));
      return el('tr', {}, cells);
    }

    function query() {
      const params = new URLSearchParams({ days: $('span').value, page: String(state.page), pageSize: $('page-size').value });
      if (options.severity && $('filter-severity').value) params.set('severity', $('filter-severity').value);
      if ($('filter-device').value) params.set('device', $('filter-device').value);
      return params;
    }

    async function loadDevices() {
      const select = $('filter-device');
      const chosen = select.value;
      try {
        const doc = await Api.get(options.devicesEndpoint);
        select.replaceChildren(el('option', { value: '' }, 'All devices'),
          ...doc.devices.map((d) => el('option', { value: d }, d)));
        if (chosen && doc.devices.includes(chosen)) select.value = chosen;
      } catch (err) {
        Dom.showError($('list-error'), err);
      }
    }

    async function load() {
      if (state.loading) { state.again = true; return; }
      state.loading = true;
      const body = $('list-body');
      try {
        const doc = await Api.get(options.endpoint + '?' + query().toString());
        Dom.clearError($('list-error'));
        const entries = doc[options.arrayKey];
        state.page = doc.page;
        state.totalPages = doc.totalPages;
        body.replaceChildren(...(entries.length ? entries.map(row)
          : [el('tr', { className: 'empty' }, el('td', { colSpan: columns }, 'No ' + options.noun + ' in this span.'))]));
        const first = entries.length ? (doc.page - 1) * doc.pageSize + 1 : 0;
        $('page-info').textContent = doc.total === 0 ? 'No ' + options.noun
          : first + '–' + (first + Math.max(entries.length - 1, 0)) + ' of ' + doc.total + ' · page ' + doc.page + ' of ' + doc.totalPages;
        Dom.setPagerButtons($('prev-page'), $('next-page'), doc.page <= 1, doc.page >= doc.totalPages, $('page-size'));
      } catch (err) {
        Dom.showError($('list-error'), err);
      } finally {
        state.loading = false;
        Dom.markReady();
        if (state.again) { state.again = false; load(); }
      }
    }

    function restart() { state.page = 1; load(); }
    span($('span'), () => { restart(); loadDevices(); });
    if (options.severity) $('filter-severity').addEventListener('change', restart);
    $('filter-device').addEventListener('change', restart);
    $('page-size').addEventListener('change', restart);
    $('prev-page').addEventListener('click', () => { state.page = Math.max(1, state.page - 1); load(); });
    $('next-page').addEventListener('click', () => { state.page += 1; load(); });
    $('refresh-button').addEventListener('click', () => { loadDevices(); load(); });
    loadDevices();
    load();
  }

  window.SyslogViews = { SEVERITIES, COLOURS, shown, severityBadge, shortTime, severitySeries, span, chartDrawer, pagedList };
})();
