/*
 * Configuration timeline (/api/configuration-timeline): changes per day as a chart, then one
 * block per device with its changes oldest first; the device changed most recently first.
 * Each change shows its summary line, opens to the full change text, and links to the
 * comparison with the previous backup. The span is kept in the address (?days=). Read-only.
 */
(function () {
  'use strict';

  const el = Dom.el;
  const $ = (id) => document.getElementById(id);
  const span = $('span');
  const filter = $('device-filter');
  const loadError = $('load-error');
  const refreshButton = $('refresh-button');
  const box = $('timeline');
  let devices = [];
  let chart = null;

  const fromAddress = new URLSearchParams(window.location.search).get('days');
  if (fromAddress && [...span.options].some((o) => o.value === fromAddress)) span.value = fromAddress;

  const lastOf = (d) => d.events[d.events.length - 1].timestamp;

  function fullText(text) {
    const pre = el('pre');
    for (const line of text.split('\n')) {
      const cls = line.startsWith('+') ? 'added' : line.startsWith('-') ? 'removed' : null;
      pre.append(cls ? el('span', { className: cls }, line) : line, '\n');
    }
    return pre;
  }

  function eventItem(device, e) {
    const ok = e.status === 'SUCCESS' || e.status === 'PARTIAL';
    const head = el('div', { className: 'event-head' },
      el('span', { className: 'nowrap' }, e.timestamp),
      ok ? null : el('span', { className: 'badge badge-warn' }, e.status),
      el('a', { href: '/backup_compare.html?backup=' + e.backupId + '&device=' + encodeURIComponent(device.deviceName), className: 'compare-link' }, 'compare'));
    const body = e.fullChanges.includes('\n') || e.summary !== e.fullChanges
      ? el('details', null, el('summary', null, e.summary), fullText(e.fullChanges))
      : el('div', null, e.summary || el('span', { className: 'muted' }, '(no text recorded)'));
    return el('li', { className: 'event' + (ok ? '' : ' not-ok') }, head, body);
  }

  function render() {
    const words = filter.value.toLowerCase().split(/\s+/).filter(Boolean);
    const shown = devices.filter((d) => words.every((w) => (d.deviceName + ' ' + d.deviceIp).toLowerCase().includes(w)));
    const noun = devices.length === 1 ? ' device' : ' devices';
    $('device-count').textContent = shown.length === devices.length ? devices.length + noun : shown.length + ' of ' + devices.length + noun;
    if (shown.length === 0) {
      box.replaceChildren(el('p', { className: 'muted' }, devices.length ? 'No device matches the filter.' : 'No configuration changes in this span.'));
      return;
    }
    box.replaceChildren(...shown.map((d) => el('div', { className: 'device-block' },
      el('h3', null, d.deviceName, el('span', { className: 'muted' }, d.deviceIp + ' · ' + d.events.length + (d.events.length === 1 ? ' change' : ' changes'))),
      el('ol', { className: 'events', 'aria-label': 'Changes of ' + d.deviceName }, ...d.events.map((e) => eventItem(d, e))))));
  }

  function show(doc) {
    devices = doc.timeline.slice().sort((a, b) => (lastOf(a) < lastOf(b) ? 1 : lastOf(a) > lastOf(b) ? -1 : 0));
    const perDay = new Map();
    for (const d of doc.timeline) for (const e of d.events) {
      const day = e.timestamp.slice(0, 10);
      perDay.set(day, (perDay.get(day) || 0) + 1);
    }
    const days = [...perDay.keys()].sort();
    const data = { labels: days.map((d) => d.slice(5)), series: [{ label: 'Changes', data: days.map((d) => perDay.get(d)), color: 'info' }] };
    if (chart) chart.update(data); else chart = Charts.bar($('day-chart'), data);
    render();
  }

  async function load() {
    await Dom.run(refreshButton, loadError, async () => show(await Api.get('/api/configuration-timeline?days=' + encodeURIComponent(span.value))));
    Dom.markReady();
  }

  span.addEventListener('change', () => {
    const url = new URL(window.location.href);
    url.searchParams.set('days', span.value);
    window.history.replaceState(null, '', url);
    load();
  });
  filter.addEventListener('input', render);
  refreshButton.addEventListener('click', load);
  load();
})();
