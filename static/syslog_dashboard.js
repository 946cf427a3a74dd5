/*
 * The syslog dashboard (/api/syslog-dashboard): figures for the chosen span, the message
 * volume and its severities over time (per hour up to three days, per day beyond), the
 * severity split and the busiest devices and subsystems. Read-only for every role; the span
 * is kept in the address (?days=). The server answers from a one-minute cache.
 */
(function () {
  'use strict';

  const $ = (id) => document.getElementById(id);
  const V = SyslogViews;
  const draw = V.chartDrawer();
  const number = (n) => Number(n).toLocaleString('en-US');

  function show(doc) {
    $('stat-total').textContent = number(doc.totalMessages);
    $('stat-total-hint').textContent = Number($('span').value) >= 7 ? 'all stored' : 'in the span';
    $('stat-rate').textContent = doc.messagesPerSec.toFixed(2);
    $('stat-devices').textContent = number(doc.activeDevices);
    $('stat-critical').textContent = number(doc.criticalCount);
    $('stat-warning').textContent = number(doc.warningCount);
    $('stat-security').textContent = number(doc.securityCount);
    const s = doc.serverStatus;
    $('server-line').textContent = 'Syslog receiver: ' + s.status + ' · UDP port ' + s.port + ' · server address ' + s.bindAddress;

    draw($('volume-chart'), Charts.bar, {
      labels: doc.timeseries.map((p) => V.shortTime(p.time)),
      series: [{ label: 'Messages', data: doc.timeseries.map((p) => p.count), color: 'info' }],
    }, $('volume-note'));
    draw($('trend-chart'), Charts.bar, V.severitySeries(doc.severityTrends), $('trend-note'));
    draw($('severity-chart'), Charts.doughnut, {
      labels: doc.severityCounts.map((c) => c.severity),
      data: doc.severityCounts.map((c) => c.count),
      colors: doc.severityCounts.map((c) => V.COLOURS[c.severity]),
    }, $('severity-note'));
    draw($('device-chart'), Charts.bar, {
      horizontal: true, labels: doc.topDevices.map((d) => d.device),
      series: [{ label: 'Messages', data: doc.topDevices.map((d) => d.count), color: 'accent' }],
    }, $('device-note'));
    draw($('subsystem-chart'), Charts.bar, {
      horizontal: true, labels: doc.topFacilities.map((f) => f.facility),
      series: [{ label: 'Messages', data: doc.topFacilities.map((f) => f.count), color: '#7a4cc2' }],
    }, $('subsystem-note'));
  }

  async function load() {
    await Dom.run($('refresh-button'), $('load-error'),
      async () => show(await Api.get('/api/syslog-dashboard?days=' + encodeURIComponent($('span').value))));
    Dom.markReady();
  }

  V.span($('span'), load);
  $('refresh-button').addEventListener('click', load);
  load();
})();
