/*
 * Loads the pages of the dashboard into the shell's content frame. The address keeps the
 * open page after "#" (app_shell.html#network_devices), so reloads, bookmarks and the
 * back button work. Each page stays a standalone document in the frame; the shell only
 * decides what to show:
 *
 *   - before loading, the page is asked for once; a missing page shows "Not available yet", a
 *     refusal (403, syslog-only mode) shows the server's reason, a redirect means the
 *     session is over and the window goes to /login;
 *   - a page that navigates its frame to another page updates the address and the menu.
 *
 * After a choice in the menu the keyboard moves to the page that opens (or to the notice shown
 * in its place), so that a keyboard user does not Tab through the menu again.
 *
 * The body carries data-page (the page asked for) and data-page-state (loading, ready,
 * missing, error) so that tests can wait for the outcome.
 */
(function () {
  'use strict';

  const NAME = /^[a-z0-9_]+$/;

  let frame = null;
  let statusBox = null;
  let titleBox = null;
  let defaultPage = 'dashboard';
  let current = null;
  let expectedPath = null;
  let sequence = 0;
  let focusWhenShown = false; // the open choice came from the menu

  // Puts the keyboard on the page in the frame (its main block, else its body), or on the
  // notice shown instead of a page.
  function focusPage() {
    if (!statusBox.hidden) {
      statusBox.tabIndex = -1;
      statusBox.focus();
      return;
    }
    let target = null;
    try {
      const doc = frame.contentDocument;
      target = doc && (doc.querySelector('main, [role="main"], .page') || doc.body);
    } catch (e) {
      target = null;
    }
    frame.focus();
    if (!target) return;
    if (!target.hasAttribute('tabindex')) target.setAttribute('tabindex', '-1');
    target.focus({ preventScroll: true });
  }

  function focusIfChosen() {
    if (!focusWhenShown) return;
    focusWhenShown = false;
    focusPage();
  }

  function pageFromHash() {
    const name = decodeURIComponent(window.location.hash.replace(/^#\/?/, '')).replace(/\.html$/, '');
    return NAME.test(name) ? name : null;
  }

  function titleOf(page) {
    const item = window.CommonMenu ? CommonMenu.find(page) : null;
    if (item) return item.title;
    return page.replace(/_/g, ' ').replace(/\b\w/g, (c) => c.toUpperCase());
  }

  function setState(state) {
    document.body.dataset.pageState = state;
  }

  function showTitle(title) {
    if (titleBox) titleBox.textContent = title;
    document.title = title + ' · Velmora';
  }

  function showStatus(heading, detail) {
    const box = Dom.el('div', { className: 'empty-state' },
      Dom.el('div', { className: 'empty-title' }, heading),
      detail ? Dom.el('div', { className: 'empty-detail' }, detail) : null);
    statusBox.replaceChildren(box);
    statusBox.hidden = false;
    expectedPath = null;
    try {
      frame.contentWindow.location.replace('about:blank');
    } catch (e) {
      frame.src = 'about:blank';
    }
    focusIfChosen();
  }

  function plainText(html) {
    const text = html.replace(/<[^>]*>/g, ' ').replace(/\s+/g, ' ').trim();
    return text.length > 300 ? text.slice(0, 300) + '…' : text;
  }

  async function navigate(page) {
    const seq = ++sequence;
    current = page;
    const title = titleOf(page);
    const url = '/' + page + '.html';
    document.body.dataset.page = page;
    setState('loading');
    showTitle(title);
    if (window.SimpleMenu) SimpleMenu.setActive(page);

    let response;
    try {
      response = await fetch(url, { credentials: 'same-origin', redirect: 'manual', cache: 'no-store' });
    } catch (e) {
      if (seq !== sequence) return;
      showStatus('The dashboard cannot be reached', 'Check that it is running, then open the page again.');
      setState('error');
      return;
    }
    if (seq !== sequence) return;

    if (response.type === 'opaqueredirect' || (response.status >= 300 && response.status < 400)) {
      setState('error');
      Api.toLogin(true);
      return;
    }
    let body = '';
    if (!response.ok) {
      body = plainText(await response.text().catch(() => ''));
      if (seq !== sequence) return;
    }
    // Most pages answer 404 when their file is not installed; the few that the server hands
    // to its file sender fail with "Couldn't send requested file" instead.
    if (response.status === 404 || (response.status >= 500 && body.includes("Couldn't send requested file"))) {
      showStatus('Not available yet', 'The ' + title + ' page is not installed on this server.');
      setState('missing');
      return;
    }
    if (!response.ok) {
      showStatus(response.status === 403 ? 'Not available' : 'The page could not be loaded',
        body || 'The server answered HTTP ' + response.status + '.');
      setState('error');
      return;
    }
    if (response.body) response.body.cancel().catch(() => {});

    statusBox.hidden = true;
    expectedPath = url;
    try {
      frame.contentWindow.location.replace(url);
    } catch (e) {
      frame.src = url;
    }
  }

  function onFrameLoad() {
    let path;
    try {
      path = frame.contentWindow.location.pathname;
    } catch (e) {
      return;
    }
    if (!path || path === 'blank') return;
    if (path === '/login' || path === '/login.html') {
      Api.toLogin(true);
      return;
    }
    const page = path.replace(/^\//, '').replace(/\.html$/, '');
    if (path === expectedPath) {
      // A page asked for earlier finished loading while a newer choice is being checked.
      if (page !== current) return;
    } else if (NAME.test(page)) {
      // The page moved its own frame to another page: follow it in the address and menu.
      current = page;
      history.replaceState(null, '', '#' + page);
      document.body.dataset.page = page;
      showTitle(titleOf(page));
      if (window.SimpleMenu) SimpleMenu.setActive(page);
    }
    expectedPath = path;
    statusBox.hidden = true;
    setState('ready');
    focusIfChosen();
  }

  const SpaNavigation = {
    init(options) {
      frame = options.frame;
      statusBox = options.status;
      titleBox = options.title || null;
      defaultPage = options.defaultPage || defaultPage;

      frame.addEventListener('load', onFrameLoad);
      window.addEventListener('hashchange', () => {
        const page = pageFromHash() || defaultPage;
        if (page !== current || document.body.dataset.pageState !== 'ready') navigate(page);
      });
      if (options.menu) {
        // Choosing the open page again reloads it.
        options.menu.addEventListener('click', (event) => {
          const link = event.target.closest('a.menu-link');
          if (!link || event.ctrlKey || event.metaKey || event.shiftKey) return;
          focusWhenShown = true;
          if (link.dataset.page === current) {
            event.preventDefault();
            navigate(current);
          }
        });
      }
      navigate(pageFromHash() || defaultPage);
    },

    open(page) {
      if (!NAME.test(page)) return;
      if (pageFromHash() === page) navigate(page);
      else window.location.hash = page;
    },

    reload() {
      if (current) navigate(current);
    },

    focusPage,

    get current() {
      return current;
    },
  };

  window.SpaNavigation = SpaNavigation;
})();
