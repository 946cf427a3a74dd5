/*
 * Configuration changes (/api/configuration-changes): one server page of change backups,
 * newest first, with their kinds of change; the span, device, page and page size are kept in
 * the address. Each change opens the comparison with the device's previous backup.
 * Read-only for every role.
 */
(function () {
  'use strict';

  const el = Dom.el;
  const $ = (id) => document.getElementById(id);
  const span = $('span');
  const deviceFilter = $('device-filter');
  const pageSizeSelect = $('page-size');
  const loadError = $('load-error');
  const refreshButton = $('refresh-button');
  const prevButton = $('prev-page');
  const nextButton = $('next-page');
  const tbody = document.querySelector('#changes-table tbody');
  const KINDS = ['Interface', 'VLAN', 'Routing', 'Security', 'Other'];
  const KIND_BADGE = { Interface: 'badge-info', VLAN: 'badge-ok', Routing: 'badge-warn', Security: 'badge-error', Other: 'badge-muted' };

  const state = { days: '7', device: '', page: 1, pageSize: '50' };
  let totalPages = 0;
  let chart = null;

  function readAddress() {
    const q = new URLSearchParams(window.location.search);
    const pick = (select, value) => (value !== null && [...select.options].some((o) => o.value === value) ? value : null);
    state.days = pick(span, q.get('days')) || state.days;
    state.pageSize = pick(pageSizeSelect, q.get('pageSize')) || state.pageSize;
    state.device = q.get('device') || '';
    state.page = Math.max(1, parseInt(q.get('page'), 10) || 1);
    span.value = state.days;
    pageSizeSelect.value = state.pageSize;
    deviceFilter.value = state.device;
  }

  function writeAddress() {
    const url = new URL(window.location.href);
    url.search = '';
    if (state.days !== '7') url.searchParams.set('days', state.days);
    if (state.device) url.searchParams.set('device', state.device);
    if (state.page > 1) url.searchParams.set('page', String(state.page));
    if (state.pageSize !== '50') url.searchParams.set('pageSize', state.pageSize);
    window.history.replaceState(null, '', url);
  }

  function changeCell(text) {
    const lines = text.split('\n');
    const rest = lines.slice(1).filter((l) => l !== '');
    if (rest.length === 0) return el('div', { className: 'change' }, text || el('span', { className: 'muted' }, '(no text recorded)'));
    const pre = el('pre');
    for (const line of rest) {
      const cls = line.startsWith('+') ? 'added' : line.startsWith('-') ? 'removed' : null;
      pre.append(cls ? el('span', { className: cls }, line) : line, '\n');
    }
    return el('details', { className: 'change' }, el('summary', null, lines[0]), pre);
  }

  function row(c) {
    const kinds = c.categories.split(', ').map((k) => el('span', { className: 'badge ' + (KIND_BADGE[k] || 'badge-muted') }, k));
    return el('tr', { dataset: { id: String(c.id) } },
      el('td', null, el('div', { className: 'device-name' }, c.deviceName), el('div', { className: 'device-ip' }, c.deviceIp),
        el('div', { className: 'device-ip nowrap' }, c.timestamp),
        c.status === 'SUCCESS' ? null : el('span', { className: 'badge badge-warn' }, c.status)),
      el('td', { className: 'kinds' }, kinds),
      el('td', null, changeCell(c.changes)),
      el('td', null, el('a', { href: '/backup_compare.html?backup=' + c.id + '&device=' + encodeURIComponent(c.deviceName), className: 'compare-link' }, 'compare')));
  }

  function show(doc) {
    $('stat-total').textContent = doc.total;
    $('total-noun').textContent = doc.total === 1 ? 'change' : 'changes';
    $('device-note').textContent = state.device ? ' for ' + state.device : '';
    totalPages = doc.totalPages;
    tbody.replaceChildren(...(doc.changes.length ? doc.changes.map(row)
      : [el('tr', null, el('td', { colSpan: 4, className: 'muted' }, doc.total ? 'No changes on this page.' : 'No configuration changes in this span.'))]));
    const counts = KINDS.map((k) => doc.changes.filter((c) => c.categories.split(', ').includes(k)).length);
    const data = { labels: KINDS, series: [{ label: 'Changes', data: counts, color: 'info' }] };
    if (chart) chart.update(data); else chart = Charts.bar($('category-chart'), data);
    $('page-info').textContent = doc.total ? 'Page ' + doc.page + ' of ' + doc.totalPages + ' · ' + doc.total + (doc.total === 1 ? ' change' : ' changes') : '';
    prevButton.disabled = state.page <= 1;
    nextButton.disabled = state.page >= totalPages;
  }

  async function load() {
    writeAddress();
    const q = new URLSearchParams({ days: state.days, page: String(state.page), pageSize: state.pageSize });
    if (state.device) q.set('device', state.device);
    await Dom.run(refreshButton, loadError, async () => show(await Api.get('/api/configuration-changes?' + q)));
    Dom.markReady();
  }

  $('filters').addEventListener('submit', (event) => {
    event.preventDefault();
    state.device = deviceFilter.value.trim();
    state.pageSize = pageSizeSelect.value;
    state.page = 1;
    load();
  });
  pageSizeSelect.addEventListener('change', () => $('filters').requestSubmit());
  span.addEventListener('change', () => { state.days = span.value; state.page = 1; load(); });
  refreshButton.addEventListener('click', load);
  prevButton.addEventListener('click', () => { if (state.page > 1) { state.page -= 1; load(); } });
  nextButton.addEventListener('click', () => { if (state.page < totalPages) { state.page += 1; load(); } });

  readAddress();
  Api.get('/api/network-devices').then((reply) => {
    const names = [...new Set((reply.data || []).map((d) => d.name))].sort();
    $('device-names').replaceChildren(...names.map((n) => el('option', { value: n })));
  }).catch(() => {});
  load();
})();
