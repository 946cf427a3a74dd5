/*
 * Starts the application shell: who is signed in, the menu, the content frame, the
 * session heartbeat and signing out.
 */
(function () {
  'use strict';

  const userBox = document.getElementById('current-user');
  const roleBox = document.getElementById('current-role');
  const banner = document.getElementById('connection-banner');
  const menu = document.getElementById('side-menu');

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
      Api.toast('Could not read the signed-in user: ' + Api.messageOf(err), 'error');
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
  window.VelmoraShell = {
    async refreshSyslogOnly() {
      greySyslogOnlyPages(await loadSyslogOnlyMode());
    },
  };

  async function start() {
    SimpleMenu.render(menu, CommonMenu.sections);
    const [, syslogOnly] = await Promise.all([loadUser(), loadSyslogOnlyMode()]);
    greySyslogOnlyPages(syslogOnly);
    SpaNavigation.init({
      frame: document.getElementById('content-frame'),
      status: document.getElementById('content-status'),
      title: document.getElementById('page-title'),
      menu,
      defaultPage: CommonMenu.defaultPage(syslogOnly),
    });
    SessionManager.start({
      onConnection(connected) { banner.hidden = connected; },
    });
    Api.markReady();
  }

  start();
})();
