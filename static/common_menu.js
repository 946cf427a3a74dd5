/*
 * The menu of the application shell: every page of the dashboard, grouped by what an
 * engineer is doing. The list lives in pages.json, from which the server also makes its page
 * routes and their syslog-only guards, so a page is added there once and the menu and the
 * server cannot disagree. The shell (simple_menu.js) and menu_debug.html call
 * CommonMenu.load() once, then read the sections.
 *
 * Entry fields: page (file name without ".html"), title, and syslogOnlyBlocked for the
 * pages that the server refuses while syslog-only mode is on.
 */
(function () {
  'use strict';

  const sections = [];
  let loading = null;

  async function fetchList() {
    const response = await fetch('/pages.json', { credentials: 'same-origin', cache: 'no-store' });
    if (!response.ok) throw new Error('The menu could not be read (HTTP ' + response.status + ').');
    const list = await response.json();
    sections.length = 0;
    for (const section of list.sections || []) {
      const items = (section.items || []).map((item) => ({
        page: item.page,
        title: item.title,
        syslogOnlyBlocked: item.syslogOnlyBlocked === true,
        url: '/' + item.page + '.html',
        section: section.id,
      }));
      sections.push({ id: section.id, title: section.title, items });
    }
    return sections;
  }

  const CommonMenu = {
    sections,

    // Reads the page list (once); resolves with the sections.
    load() {
      if (!loading) loading = fetchList().catch((err) => { loading = null; throw err; });
      return loading;
    },

    items() {
      return sections.flatMap((s) => s.items);
    },

    find(page) {
      return CommonMenu.items().find((item) => item.page === page) || null;
    },

    // The page the shell opens when the address names none.
    defaultPage(syslogOnly) {
      return syslogOnly ? 'syslog_dashboard' : 'dashboard';
    },
  };

  window.CommonMenu = CommonMenu;
})();
