/*
 * Starts the application shell: who is signed in, the menu, the content frame, the
 * session heartbeat and signing out; the menu button of narrow windows, the skip link, and
 * blocking the shell while a page shows a modal dialog.
 */
(function () {
  'use strict';

  const userBox = document.getElementById('current-user');
  const roleBox = document.getElementById('current-role');
  const banner = document.getElementById('connection-banner');
  const menu = document.getElementById('side-menu');
  const frame = document.getElementById('content-frame');
  const menuToggle = document.getElementById('menu-toggle');
  const skipLink = document.getElementById('skip-link');

  // ---- narrow windows: the menu folds away behind the Menu button ----
  const narrow = window.matchMedia('(max-width: 800px)');

  function showMenu(open, { focus = false } = {}) {
    document.body.classList.toggle('menu-open', open);
    menuToggle.setAttribute('aria-expanded', open ? 'true' : 'false');
    if (open && focus) {
      const target = menu.querySelector('.menu-link.active') || menu.querySelector('.menu-heading');
      if (target) target.focus();
    }
  }

  menuToggle.addEventListener('click', () => showMenu(!document.body.classList.contains('menu-open'), { focus: true }));
  menu.addEventListener('click', (event) => {
    if (narrow.matches && event.target.closest('a.menu-link')) showMenu(false);
  });
  document.addEventListener('keydown', (event) => {
    if (event.key === 'Escape' && document.body.classList.contains('menu-open')) {
      showMenu(false);
      menuToggle.focus();
    }
  });
  narrow.addEventListener('change', () => showMenu(false));

  // ---- the skip link: past the menu to the page ----
  skipLink.addEventListener('click', (event) => {
    // The address's "#" names the open page, so the link must not change it.
    event.preventDefault();
    SpaNavigation.focusPage();
  });

  // ---- a page's modal dialog blocks the shell too ----
  let dialogPage = null; // the window whose dialog is open

  function blockForDialog(on, pageWindow) {
    dialogPage = on ? pageWindow : null;
    document.body.classList.toggle('dialog-open', on);
    for (const part of document.querySelectorAll('.skip-link, .topbar, .connection-banner, .side-menu')) part.inert = on;
  }

  // Focus can only be outside the frame here when something took it there (a click on
  // the shell); the dialog's keys still belong to the dialog.
  document.addEventListener('keydown', (event) => {
    if (!dialogPage || (event.key !== 'Tab' && event.key !== 'Escape')) return;
    event.preventDefault();
    try {
      frame.focus();
      dialogPage.VelmoraDialogs.key({ key: event.key, shiftKey: event.shiftKey });
    } catch (e) {
      blockForDialog(false, null);
    }
  });
  // A page that goes away takes its dialog with it. A page that does not load the shared
  // widgets (where the dialog keeping is) gets them here, so that its dialogs behave alike.
  frame.addEventListener('load', () => {
    blockForDialog(false, null);
    try {
      const page = frame.contentWindow;
      if (!page || !page.Api || page.VelmoraDialogs || page.location.origin !== location.origin) return;
      for (const [name, src] of [['Dom', '/dom.js'], ['VelmoraDialogs', '/widgets.js']]) {
        if (name in page) continue;
        const script = page.document.createElement('script');
        script.src = src;
        script.async = false; // in this order
        page.document.head.appendChild(script);
      }
    } catch (e) {
      // Not our page: nothing to add.
    }
  });

  document.getElementById('logout-button').addEventListener('click', () => {
    SessionManager.stop();
    // The server ends the session, clears the cookie and redirects to the sign-in page.
    window.location.href = '/api/logout';
  });

  async function loadUser() {
    try {
      const reply = await Api.get('/api/users/current');
      userBox.textContent = reply.username;
      roleBox.textContent = reply.role;
      document.body.dataset.role = reply.role;
    } catch (err) {
      userBox.textContent = '';
      roleBox.textContent = '';
      Dom.toast('Could not read the signed-in user: ' + Dom.messageOf(err), 'error');
    }
  }

  // Syslog-only mode switches the backup pages off; the menu greys them out. When the
  // setting cannot be read the menu simply shows everything as available.
  async function loadSyslogOnlyMode() {
    try {
      const reply = await Api.get('/api/system-settings', { allowFailure: true });
      return reply.success === true && reply.syslog_only_mode === true;
    } catch (err) {
      return false;
    }
  }

  function greySyslogOnlyPages(syslogOnly) {
    const blocked = syslogOnly ? CommonMenu.items().filter((i) => i.syslogOnlyBlocked).map((i) => i.page) : [];
    SimpleMenu.markUnavailable(blocked, 'Switched off in syslog-only mode');
  }

  // The system settings page calls this after switching syslog-only mode.
  // Pages in the frame call blockForDialog (through widgets.js) when a modal dialog of theirs
  // opens and closes.
  window.VelmoraShell = {
    async refreshSyslogOnly() {
      greySyslogOnlyPages(await loadSyslogOnlyMode());
    },
    blockForDialog,
  };

  async function start() {
    try {
      await CommonMenu.load();
    } catch (err) {
      Dom.toast(Dom.messageOf(err), 'error');
    }
    SimpleMenu.render(menu, CommonMenu.sections);
    const [, syslogOnly] = await Promise.all([loadUser(), loadSyslogOnlyMode()]);
    greySyslogOnlyPages(syslogOnly);
    SpaNavigation.init({
      frame,
      status: document.getElementById('content-status'),
      title: document.getElementById('page-title'),
      menu,
      defaultPage: CommonMenu.defaultPage(syslogOnly),
    });
    SessionManager.start({
      onConnection(connected) { banner.hidden = connected; },
    });
    Dom.markReady();
  }

  start();
})();
