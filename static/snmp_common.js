/*
 * Helpers shared by the SNMP pages: status badges, rates, sizes and times as people read
 * them, and the read-only rule (every control marked data-modifies is disabled for a
 * viewer, and the page says why).
 */
(function () {
  'use strict';

  const el = Dom.el;

  const STATUS = {
    online: ['badge-ok', 'Online'], offline: ['badge-error', 'Offline'], error: ['badge-warn', 'Error'],
    unknown: ['badge-muted', 'Not polled'],  // what the store holds until the first poll
  };

  function statusBadge(status) {
    const key = String(status || '').toLowerCase();
    const [cls, text] = STATUS[key] || ['badge-muted', key ? status : 'Not polled'];
    return el('span', { className: 'badge ' + cls }, text);
  }

  const SEVERITY = { critical: 'badge-error', warning: 'badge-warn', info: 'badge-info' };
  function severityBadge(severity) {
    const key = String(severity || 'info').toLowerCase();
    return el('span', { className: 'badge ' + (SEVERITY[key] || 'badge-muted') }, key);
  }

  // 1234567 -> "1.23 Mbit/s".
  function bps(value) {
    const n = Number(value) || 0;
    const units = ['bit/s', 'kbit/s', 'Mbit/s', 'Gbit/s', 'Tbit/s'];
    let i = 0;
    let v = n;
    while (Math.abs(v) >= 1000 && i < units.length - 1) { v /= 1000; i += 1; }
    return (i === 0 ? v.toFixed(0) : v.toFixed(2)) + ' ' + units[i];
  }

  function bytes(value) {
    const n = Number(value);
    if (!Number.isFinite(n) || n < 0) return '–';
    const units = ['B', 'KB', 'MB', 'GB', 'TB'];
    let i = 0;
    let v = n;
    while (v >= 1024 && i < units.length - 1) { v /= 1024; i += 1; }
    return (i === 0 ? v.toFixed(0) : v.toFixed(1)) + ' ' + units[i];
  }

  // Store times are UTC "yyyy-MM-dd HH:mm:ss"; the poller and trap receiver give the server's
  // local time with its offset. Either is shown in the browser's local time, like every other.
  function parseUtc(text) {
    if (!text) return null;
    const d = new Date(String(text).replace(' ', 'T') + (/[zZ]|[+-]\d\d:?\d\d$/.test(text) ? '' : 'Z'));
    return Number.isNaN(d.getTime()) ? null : d;
  }
  function when(text) {
    const d = parseUtc(text);
    if (!d) return text ? String(text) : '–';
    return d.toLocaleString('en-GB', { year: 'numeric', month: '2-digit', day: '2-digit', hour: '2-digit', minute: '2-digit' });
  }
  function shortTime(text) {
    const d = parseUtc(text);
    if (!d) return String(text || '');
    return d.toLocaleString('en-GB', { month: '2-digit', day: '2-digit', hour: '2-digit', minute: '2-digit' });
  }

  // Chart labels: the time alone within a day, with the date beyond (keeps the axis readable).
  function chartTime(text, spanHours) {
    const d = parseUtc(text);
    if (!d) return String(text || '');
    if (spanHours > 24) return d.toLocaleString('en-GB', { day: '2-digit', month: '2-digit', hour: '2-digit', minute: '2-digit' });
    return d.toLocaleTimeString('en-GB', { hour: '2-digit', minute: '2-digit' });
  }

  // "12d 3h 4m 5s" -> days as a number (null when it is not such a text).
  function uptimeDays(text) {
    const m = /(\d+)d (\d+)h (\d+)m (\d+)s/.exec(String(text || ''));
    if (!m) return null;
    return Number(m[1]) + Number(m[2]) / 24 + Number(m[3]) / 1440 + Number(m[4]) / 86400;
  }

  function memoryPercent(device) {
    const used = Number(device.mem_used);
    const free = Number(device.mem_free);
    if (!(used >= 0) || !(free >= 0) || used + free <= 0) return null;
    return Math.round((used * 100) / (used + free));
  }

  function percent(value) {
    const n = Number(value);
    return Number.isFinite(n) && n >= 0 ? n + ' %' : '–';
  }

  // Disables every control marked data-modifies for a viewer and shows the role note.
  async function applyRole() {
    const may = await Api.mayModify();
    if (!may) {
      for (const node of document.querySelectorAll('[data-modifies]')) {
        node.disabled = true;
        node.setAttribute('aria-disabled', 'true');
      }
      const note = document.getElementById('role-note');
      if (note) note.hidden = false;
    }
    return may;
  }

  // The forms are novalidate (errors show in the page's own error box), so the browser does
  // not hold number fields to their min and max: a port outside 1-65535 or a negative
  // cool-down would be stored as typed, an empty field replaced by a default unseen. Checks
  // each [input, name] against its own min/max; the first fault is shown in errorBox with
  // the cursor put on that field (false); true when all are whole numbers in range.
  function checkWholeNumbers(fields, errorBox) {
    for (const [input, name] of fields) {
      const low = input.min === '' ? -Infinity : Number(input.min);
      const high = input.max === '' ? Infinity : Number(input.max);
      const n = Number(input.value);
      if (input.value.trim() !== '' && Number.isInteger(n) && n >= low && n <= high) continue;
      Dom.showError(errorBox, name + ' must be a whole number' + (high === Infinity ? ', at least ' + low : ' from ' + low + ' to ' + high) + '.');
      input.focus();
      return false;
    }
    return true;
  }

  function disabledFor(may) {
    return may ? {} : { disabled: true, 'aria-disabled': 'true', title: 'Read-only access' };
  }

  window.Snmp = { statusBadge, severityBadge, bps, bytes, when, shortTime, chartTime, uptimeDays, memoryPercent, percent, applyRole, disabledFor, parseUtc, checkWholeNumbers };
})();
