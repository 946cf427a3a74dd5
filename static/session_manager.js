/*
 * Keeps an eye on the session while the shell is open: asks /api/session-heartbeat once a
 * minute and whenever the tab becomes visible again, and sends the window to the sign-in
 * page as soon as the server says the session is over. The heartbeat does not extend the
 * session. A dashboard that does not answer is reported in the shell's banner, not treated
 * as a signed-out session, so a restart of the server does not throw the user out.
 */
(function () {
  'use strict';

  const SessionManager = {
    intervalMs: 60000,
    timer: null,
    onConnection: null,   // called with true/false as the dashboard answers or not
    running: false,

    start(options) {
      const opts = options || {};
      if (opts.intervalMs) SessionManager.intervalMs = opts.intervalMs;
      if (opts.onConnection) SessionManager.onConnection = opts.onConnection;
      SessionManager.stop();
      SessionManager.running = true;
      SessionManager.timer = setInterval(SessionManager.check, SessionManager.intervalMs);
      document.addEventListener('visibilitychange', SessionManager.onVisibility);
    },

    stop() {
      SessionManager.running = false;
      if (SessionManager.timer) clearInterval(SessionManager.timer);
      SessionManager.timer = null;
      document.removeEventListener('visibilitychange', SessionManager.onVisibility);
    },

    onVisibility() {
      if (document.visibilityState === 'visible') SessionManager.check();
    },

    // One heartbeat. Resolves to true while the session is valid.
    async check() {
      let reply;
      try {
        reply = await Api.get('/api/session-heartbeat', { allowFailure: true });
      } catch (err) {
        // 401 and "Unauthorized" already sent us to /login; anything else is the
        // dashboard not answering (or answering something that is not the heartbeat).
        if (err && err.status !== 401) SessionManager.report(false);
        return false;
      }
      SessionManager.report(true);
      if (reply.authenticated === false || reply.success === false) {
        SessionManager.stop();
        Api.toLogin(true);
        return false;
      }
      return true;
    },

    report(connected) {
      if (SessionManager.onConnection) SessionManager.onConnection(connected);
    },
  };

  window.SessionManager = SessionManager;
})();
