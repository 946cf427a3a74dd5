/*
 * The security dashboard (/api/security-dashboard) for the chosen span: severe and access
 * events, devices whose configuration changed, availability from recent pings, errors and
 * worse over time (per hour up to three days) and by hour of the day, failed logins,
 * security subsystems, the noisiest devices and the device health table. Read-only for every
 * role; the span is kept in the address (?days=).
 */
(function () {
  'use strict';

  const el = Dom.el;
  const $ = (id) => document.getElementById(id);
  const V = SyslogViews;
  const draw = V.chartDrawer();
  const STATUS = { ok: 'badge-ok', warning: 'badge-warn', critical: 'badge-error', offline: 'badge-muted' };

  function deviceBars(rows, color) {
    return { horizontal: true, labels: rows.map((r) => r.device || 'unnamed'),
      series: [{ label: 'Messages', data: rows.map((r) => r.count), color }] };
  }

  function show(doc) {
    $('stat-events').textContent = doc.securityEvents;
    $('stat-access').textContent = doc.accessEvents;
    $('stat-changes').textContent = doc.configChanges;
    const a = doc.availability;
    $('stat-availability').textContent = a.total ? Math.round(a.percentage) + '%' : '–';
    // Green only when every device answers; none answering is an error, some a warning.
    const kind = !a.total ? '' : a.online >= a.total ? 'ok' : a.online > 0 ? 'warn' : 'error';
    $('stat-availability').closest('.stat').className = 'stat' + (kind ? ' ' + kind : '');
    $('stat-availability-hint').textContent = a.online + ' of ' + a.total + ' answering pings';

    draw($('timeline-chart'), Charts.bar, V.severitySeries(doc.securityTimeseries), $('timeline-note'));
    const byHour = Array.from({ length: 24 }, () => 0);
    for (const h of doc.eventsByHour) if (h.hour >= 0 && h.hour < 24) byHour[h.hour] = h.count;
    draw($('hour-chart'), Charts.bar, {
      labels: byHour.map((_, i) => String(i).padStart(2, '0')),
      series: [{ label: 'Messages', data: byHour, color: 'warn' }],
    }, doc.eventsByHour.length ? null : $('hour-note'));
    $('hour-note').hidden = doc.eventsByHour.length > 0;
    draw($('login-chart'), Charts.bar, deviceBars(doc.failedLogins, 'error'), $('login-note'));
    draw($('subsystem-chart'), Charts.doughnut, {
      labels: doc.subsystems.map((s) => s.subsystem), data: doc.subsystems.map((s) => s.count),
    }, $('subsystem-note'));
    draw($('critical-chart'), Charts.bar, deviceBars(doc.topCritical, 'error'), $('critical-note'));

    $('health-body').replaceChildren(...(doc.deviceHealth.length ? doc.deviceHealth.map((d) => el('tr', {},
      el('td', {}, d.device || el('span', { className: 'muted' }, 'no name')),
      el('td', {}, d.ip),
      el('td', {}, el('span', { className: 'badge ' + (STATUS[d.status] || 'badge-muted') }, d.status)),
      el('td', { className: 'nowrap' }, d.lastSeen ? d.lastSeen.replace('T', ' ') : el('span', { className: 'muted' }, 'never')),
      el('td', { className: 'num' }, String(d.criticalCount)),
      el('td', { className: 'num' }, String(d.warningCount))))
      : [el('tr', { className: 'empty' }, el('td', { colSpan: 6 }, 'No devices in the inventory.'))]));
  }

  async function load() {
    await Dom.run($('refresh-button'), $('load-error'),
      async () => show(await Api.get('/api/security-dashboard?days=' + encodeURIComponent($('span').value))));
    Dom.markReady();
  }

  V.span($('span'), load);
  $('refresh-button').addEventListener('click', load);
  $('open-events').addEventListener('click', () => Api.openPage('security_events'));
  $('open-logins').addEventListener('click', () => Api.openPage('failed_logins'));
  load();
})();
