/*
 * Syslog analysis (/api/syslog-analysis): the health score and its figures, the insights,
 * anomalies, flapping interfaces, top errors, the most active devices, recurring patterns
 * and the latest errors, each with a chart and a table whose links open the matching
 * messages in the syslog browser (syslog.html with its filters in the address). Read-only
 * for every role; the window is kept in the address (?hours=). The server answers from a
 * one-minute cache. Every text from the server is placed as a text node.
 */
(function () {
  'use strict';

  const $ = (id) => document.getElementById(id);
  const el = Dom.el;
  const V = SyslogViews;
  const drawChart = V.chartDrawer();
  // An empty chart gives its room to the note that says so.
  const draw = (canvas, kind, data, note) => {
    drawChart(canvas, kind, data, note);
    if (note) canvas.parentElement.hidden = !note.hidden;
  };
  const WINDOWS = ['1', '6', '24', '168', '720'];
  const INSIGHT_BADGE = { critical: 'badge-error', warning: 'badge-warn', success: 'badge-ok' };
  const ANOMALY_BADGE = { CRITICAL: 'badge-error', WARNING: 'badge-warn', INFO: 'badge-info' };

  const hours = () => $('window').value;
  const number = (n) => Number(n).toLocaleString('en-US');
  // A text the server cut to its limit ends in "..."; the browser's search looks for the rest.
  const uncut = (text) => String(text).replace(/\.\.\.$/, '');
  const shown = V.shown;

  // A link into the syslog browser with the given filters and this page's window.
  function messagesLink(filters, label, title) {
    const params = new URLSearchParams();
    for (const [key, value] of Object.entries(filters)) if (value) params.set(key, value);
    if (!('hours' in filters)) params.set('hours', hours());
    return el('a', { href: '/syslog.html?' + params.toString(), className: 'drill', title: title || 'Show these messages' },
      label || 'Messages');
  }

  function emptyRow(body, columns, text) {
    body.replaceChildren(el('tr', { className: 'empty' }, el('td', { colSpan: columns }, text)));
  }

  function fillTable(body, rows, columns, emptyText, row) {
    if (!rows.length) emptyRow(body, columns, emptyText);
    else body.replaceChildren(...rows.map(row));
  }

  function healthClass(score) {
    if (score >= 90) return 'ok';
    if (score >= 70) return 'warn';
    return 'error';
  }

  function showHealth(doc) {
    const s = doc.stats;
    const kind = healthClass(s.healthScore);
    $('health-score').textContent = String(s.healthScore);
    $('health-box').dataset.health = kind;
    $('health-label').textContent = { ok: 'Healthy', warn: 'Degraded', error: 'Poor' }[kind] +
      ' · ' + (100 - s.healthScore) + '% of the messages are errors or worse';
    draw($('health-chart'), Charts.doughnut, {
      labels: ['Healthy', 'Errors'],
      data: [s.healthScore, 100 - s.healthScore],
      colors: [kind, 'muted'],
    });
    $('stat-critical').textContent = number(s.anomaliesCount);
    $('stat-errors').textContent = number(doc.correlations.length) + (doc.correlations.length >= 100 ? '+' : '');
    $('stat-anomalies').textContent = number(doc.anomalies.length);
    $('stat-attention').textContent = number(s.attentionCount);
    const list = $('attention-list');
    list.replaceChildren(...s.attentionDevices.map((name) =>
      el('li', {}, messagesLink({ name, hours: '' }, shown(name) || 'NULL', 'Latest messages of ' + name))));
    list.hidden = s.attentionDevices.length === 0;
  }

  function showInsights(doc) {
    const list = $('insights-list');
    if (!doc.insights.length) {
      list.replaceChildren(el('li', { className: 'insight empty' }, 'No findings in this window.'));
      return;
    }
    list.replaceChildren(...doc.insights.map((i) => {
      const action = i.type === 'critical' ? el('a', { href: '#flapping-panel', className: 'drill' }, 'Flapping interfaces')
        : i.type === 'warning' ? el('a', { href: '/failed_logins.html', className: 'drill' }, 'Failed logins') : null;
      return el('li', { className: 'insight insight-' + i.type },
        el('span', { className: 'badge ' + (INSIGHT_BADGE[i.type] || 'badge-muted') }, i.type),
        el('div', { className: 'insight-text' },
          el('strong', {}, i.title), el('span', {}, i.description),
          el('span', { className: 'muted small' }, i.timeAgo)),
        action);
    }));
  }

  function anomalyLink(a) {
    const device = a.deviceIp || (a.title !== 'Message Volume Spike' ? a.title : '');
    if (a.type === 'CRITICAL') return messagesLink({ search: a.deviation, device_ip: device });
    if (a.status === 'New') return messagesLink({ search: a.deviation.replace(/^New error pattern: /, ''), device_ip: device });
    if (a.status === 'Silent') return messagesLink({ device, hours: '' }, 'Messages', 'Latest messages of ' + a.title);
    return messagesLink({ hours: '1' }, 'Last hour');
  }

  function showAnomalies(doc) {
    fillTable($('anomalies-body'), doc.anomalies, 5, 'No anomalies: no emergencies, spikes, new errors or silent devices.',
      (a) => el('tr', {},
        el('td', {}, el('span', { className: 'badge ' + (ANOMALY_BADGE[a.type] || 'badge-muted') }, a.type)),
        el('td', {}, a.title, a.deviceIp ? el('span', { className: 'sub' }, a.deviceIp) : null),
        el('td', { className: 'message' }, a.deviation),
        el('td', {}, a.status, el('span', { className: 'sub' }, a.detectedAgo)),
        el('td', {}, anomalyLink(a))));
  }

  function showFlapping(doc) {
    draw($('flapping-chart'), Charts.bar, {
      horizontal: true,
      labels: doc.flapping.map((f) => f.interface + ' · ' + shown(f.device)),
      series: [{ label: 'State changes', data: doc.flapping.map((f) => f.count), color: 'error' }],
    }, $('flapping-note'));
    fillTable($('flapping-body'), doc.flapping, 5, 'No interface changed state in this window.', (f) => el('tr', {},
      el('td', {}, f.interface),
      el('td', {}, shown(f.device), el('span', { className: 'sub' }, f.deviceIp)),
      el('td', { className: 'num' }, number(f.count)),
      el('td', { className: 'time' }, f.lastFlap),
      el('td', {}, messagesLink({ device_ip: f.deviceIp, search: f.interface }))));
  }

  function showTopErrors(doc) {
    draw($('errors-chart'), Charts.bar, {
      horizontal: true,
      labels: doc.topErrors.map((e) => e.message.length > 32 ? e.message.slice(0, 31) + '…' : e.message),
      series: [{ label: 'Messages', data: doc.topErrors.map((e) => e.count), color: 'warn' }],
    }, $('errors-note'));
    fillTable($('errors-body'), doc.topErrors, 5, 'No errors in this window.', (e) => el('tr', {},
      el('td', { className: 'message' }, e.message),
      el('td', {}, V.severityBadge(e.severity)),
      el('td', { className: 'num' }, number(e.count)),
      el('td', { className: 'device-list' }, shown(e.deviceList) || el('span', { className: 'muted' }, 'no device name'),
        el('span', { className: 'sub' }, e.devices + (e.devices === 1 ? ' device' : ' devices'))),
      el('td', {}, messagesLink({ search: uncut(e.message), severity: e.severity }))));
  }

  function showActiveDevices(doc) {
    draw($('devices-chart'), Charts.bar, {
      horizontal: true,
      labels: doc.activeDevices.map((d) => d.device),
      series: [{ label: 'Messages', data: doc.activeDevices.map((d) => d.messageCount), color: 'accent' }],
    }, $('devices-note'));
    fillTable($('devices-body'), doc.activeDevices, 5, 'No messages in this window.', (d) => el('tr', {},
      el('td', {}, d.device),
      el('td', { className: 'num' }, number(d.messageCount)),
      el('td', { className: 'num' }, d.errorRatio + '%'),
      el('td', {}, el('span', { className: 'badge badge-' + healthClass(d.health) }, String(d.health))),
      el('td', {}, messagesLink(deviceFilter(d.device), 'Messages', 'Latest messages of ' + d.device))));
  }

  // A sender with neither host name nor device name is listed by its address, which the
  // device view finds as an address, not as a name.
  function deviceFilter(label) {
    const address = /^\d{1,3}(\.\d{1,3}){3}$/.test(label) || (label.includes(':') && /^[0-9a-f:.]+$/i.test(label));
    return address ? { device: label, hours: '' } : { name: uncut(label), hours: '' };
  }

  function showPatterns(doc) {
    draw($('patterns-chart'), Charts.bar, {
      horizontal: true, unit: '%',
      labels: doc.patterns.map((p) => p.description.length > 36 ? p.description.slice(0, 35) + '…' : p.description),
      series: [{ label: 'Confidence', data: doc.patterns.map((p) => p.confidence), color: '#7a4cc2' }],
    }, $('patterns-note'));
    fillTable($('patterns-body'), doc.patterns, 5, 'Nothing recurs on a schedule in this window.', (p) => {
      const message = p.details.startsWith('Interface instability pattern') ? null : p.details;
      return el('tr', {},
        el('td', {}, el('span', { className: 'badge badge-info' }, p.frequency)),
        el('td', {}, p.description, el('span', { className: 'sub message' }, p.details)),
        el('td', { className: 'num' }, p.confidence + '%'),
        el('td', {}, p.nextOccurrence),
        el('td', {}, message ? messagesLink({ search: message }) : messagesLink({ search: 'changed state' }, 'State changes')));
    });
  }

  function showCorrelations(doc) {
    const bySeverity = new Map();
    for (const c of doc.correlations) bySeverity.set(c.severity, (bySeverity.get(c.severity) || 0) + 1);
    const names = [...bySeverity.keys()].sort((a, b) => V.SEVERITIES.indexOf(a) - V.SEVERITIES.indexOf(b));
    draw($('correlations-chart'), Charts.doughnut, {
      labels: names, data: names.map((n) => bySeverity.get(n)), colors: names.map((n) => V.COLOURS[n]),
    }, $('correlations-note'));
    fillTable($('correlations-body'), doc.correlations, 5, 'No errors in this window.', (c) => el('tr', {},
      el('td', { className: 'time' }, c.timestamp),
      el('td', {}, shown(c.device) || el('span', { className: 'muted' }, 'no name')),
      el('td', {}, V.severityBadge(c.severity)),
      el('td', { className: 'message' }, c.message),
      el('td', {}, messagesLink({ search: c.message, severity: c.severity }))));
  }

  function show(doc) {
    $('analysis').hidden = false;
    showHealth(doc);
    showInsights(doc);
    showAnomalies(doc);
    showFlapping(doc);
    showTopErrors(doc);
    showActiveDevices(doc);
    showPatterns(doc);
    showCorrelations(doc);
    $('window-note').textContent = 'Window: ' + $('window').selectedOptions[0].textContent.toLowerCase() +
      '. Figures are at most a minute old.';
  }

  async function load() {
    await Dom.run($('refresh-button'), $('load-error'),
      async () => show(await Api.get('/api/syslog-analysis?hours=' + encodeURIComponent(hours()))));
    Dom.markReady();
  }

  // The window follows ?hours= and keeps it there.
  const fromAddress = new URLSearchParams(window.location.search).get('hours');
  if (WINDOWS.includes(fromAddress)) $('window').value = fromAddress;
  $('window').addEventListener('change', () => {
    const url = new URL(window.location.href);
    url.searchParams.set('hours', hours());
    window.history.replaceState(null, '', url);
    load();
  });
  $('refresh-button').addEventListener('click', load);
  load();
})();
