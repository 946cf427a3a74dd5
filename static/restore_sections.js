/*
 * The sections of a stored configuration exactly as the restore route cuts them, so the
 * names chosen on the page are the names the server looks for: a line opens a section
 * when, trimmed, it begins with "interface ", "router ", "line ", "vlan ", "ip " or
 * "access-list "; "!" closes one; other lines outside any section form sections named
 * "Global Configuration". The header lines a device writes on every save ("Building
 * configuration...", "Current configuration : 323 bytes", "! Last configuration change at
 * ...") belong to no section: the route leaves them out too.
 *
 * isVolatile is the server's normalisation rule for lines that change although nothing was
 * configured (header lines, time stamps, generator notes); the comparison leaves them out.
 */
(function () {
  'use strict';

  const OPENERS = ['interface ', 'router ', 'line ', 'vlan ', 'ip ', 'access-list '];
  const blanks = /^[ \t\n\v\f\r]+|[ \t\n\v\f\r]+$/g;

  // `trimmed`: a line with its blanks trimmed at both ends.
  function isHeader(trimmed) {
    return trimmed.startsWith('Building configuration') || trimmed.includes('Current configuration :')
      || trimmed.startsWith('! Last configuration change at') || trimmed.startsWith('! NVRAM config last updated at')
      || trimmed.startsWith('! Time:');
  }

  function isTimestamp(trimmed) {
    return /[0-9]{4}-[0-9]{2}-[0-9]{2}/.test(trimmed) || /[0-9]{1,2}\/[0-9]{1,2}\/[0-9]{4}/.test(trimmed)
      || /[0-9]{2}:[0-9]{2}:[0-9]{2}/.test(trimmed) || trimmed.startsWith('! Time:');
  }

  function isVolatile(line) {
    const l = String(line).replace(blanks, '');
    if (l === '' || l === '!') return true;
    if (l.includes('Last configuration change at') || l.includes('NVRAM config last updated at')
      || l.includes('Current configuration :')) return true;
    if (l.startsWith('! Last') || l.startsWith('Building configuration')) return true;
    if (isTimestamp(l)) return true;
    if (l.includes('## Last commit') || l.includes('## Last changed')) return true;
    if (l.startsWith('##') && (l.includes('Generated') || l.includes('generated'))) return true;
    return l.includes('configuration generated') || l.includes('Config generated');
  }

  function parse(text) {
    const sections = [];
    let current = { name: '', lines: [] };
    const flush = () => { if (current.name && current.lines.length) sections.push(current); };
    for (const piece of String(text).split('\n')) {
      const trimmed = piece.replace(blanks, '');
      if (trimmed === '!' || OPENERS.some((o) => trimmed.startsWith(o))) {
        flush();
        current = trimmed === '!' ? { name: '', lines: [] } : { name: trimmed, lines: [piece] };
        continue;
      }
      if (!current.name) {
        if (!trimmed || isHeader(trimmed)) continue;
        current.name = 'Global Configuration';
      }
      current.lines.push(piece);
    }
    flush();
    return sections;
  }

  window.RestoreSections = { parse, isVolatile };
})();
