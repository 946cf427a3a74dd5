/*
 * The sections of a stored configuration exactly as the restore route cuts them, so the
 * names chosen on the page are the names the server looks for: a line opens a section
 * when, trimmed, it begins with "interface ", "router ", "line ", "vlan ", "ip " or
 * "access-list "; "!" closes one; other lines outside any section form sections named
 * "Global Configuration".
 */
(function () {
  'use strict';

  const OPENERS = ['interface ', 'router ', 'line ', 'vlan ', 'ip ', 'access-list '];
  const blanks = /^[ \t\n\v\f\r]+|[ \t\n\v\f\r]+$/g;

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
        if (!trimmed) continue;
        current.name = 'Global Configuration';
      }
      current.lines.push(piece);
    }
    flush();
    return sections;
  }

  window.RestoreSections = { parse };
})();
