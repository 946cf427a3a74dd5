/*
 * The one way pages talk to the dashboard's JSON API.
 *
 *   const reply = await Api.get('/api/users');          // throws ApiError on failure
 *   await Api.post('/api/users', { username, ... });
 *   const r = await Api.get(url, { allowFailure: true }); // hands back success:false replies
 *
 * Every request sends the session cookie and JSON. A reply with success false becomes an
 * ApiError carrying the API's own `error` (or `message`) text, so a page shows exactly what
 * the server said, next to what the user did: Dom.showError(element, err) or Dom.toast()
 * (dom.js holds the page helpers; this file only talks HTTP).
 * A lost session (HTTP 401, the "Unauthorized" reply, or a redirect to the login page)
 * sends the whole window, not just the content frame, back to /login.
 */
(function () {
  'use strict';

  class ApiError extends Error {
    constructor(message, status, reply) {
      super(message);
      this.name = 'ApiError';
      this.status = status || 0;
      this.reply = reply || null;
    }
  }

  let leaving = false;

  function topWindow() {
    try {
      // Reading location of a same-origin parent works; anything else keeps us in our frame.
      void window.top.location.href;
      return window.top;
    } catch (e) {
      return window;
    }
  }

  const Api = {
    ApiError,

    get embedded() {
      return topWindow() !== window;
    },

    // True once a lost session is sending the window to the sign-in page.
    get leaving() {
      return leaving;
    },

    // Sends the browser to the sign-in page; `expired` adds a note that the session ended.
    toLogin(expired) {
      if (leaving) return;
      leaving = true;
      topWindow().location.href = expired ? '/login?expired=1' : '/login';
    },

    // Opens another page of the dashboard ("backup_history"): inside the shell through its
    // navigation (address and menu follow), on a page opened on its own by plain navigation.
    openPage(name) {
      const top = topWindow();
      if (top !== window && top.SpaNavigation) top.SpaNavigation.open(name);
      else window.location.href = '/' + name + '.html';
    },

    isUnauthorizedReply(reply) {
      return !!reply && reply.success === false && reply.error === 'Unauthorized';
    },

    async request(method, url, body, options) {
      const opts = options || {};
      const headers = { Accept: 'application/json' };
      const init = { method, credentials: 'same-origin', headers, cache: 'no-store' };
      if (body !== undefined && body !== null) {
        if (body instanceof FormData || body instanceof Blob) {
          init.body = body;
        } else {
          headers['Content-Type'] = 'application/json';
          init.body = JSON.stringify(body);
        }
      } else if (method !== 'GET' && method !== 'HEAD') {
        // An explicit empty body, so that the request carries Content-Length: 0; a DELETE
        // without one leaves the server waiting for a body until its read time-out.
        init.body = '';
      }

      let response;
      try {
        response = await fetch(url, init);
      } catch (e) {
        throw new ApiError('The dashboard cannot be reached. Check that it is running and try again.', 0, null);
      }

      if (response.status === 401) {
        Api.toLogin(true);
        throw new ApiError('Your session has ended. Please sign in again.', 401, null);
      }
      if (response.redirected) {
        const path = new URL(response.url).pathname;
        if (path === '/login' || path === '/login.html') {
          Api.toLogin(true);
          throw new ApiError('Your session has ended. Please sign in again.', response.status, null);
        }
      }

      const text = await response.text();
      let reply = null;
      if (text.length > 0) {
        try {
          reply = JSON.parse(text);
        } catch (e) {
          reply = null;
        }
      }

      if (reply === null || typeof reply !== 'object') {
        if (opts.raw) return text;
        if (response.status === 404) {
          throw new ApiError('This function is not available on this server (' + method + ' ' + url + ' answered 404).', 404, null);
        }
        const detail = text.replace(/<[^>]*>/g, ' ').replace(/\s+/g, ' ').trim().slice(0, 200);
        throw new ApiError('Unexpected answer from the server (HTTP ' + response.status + ')' + (detail ? ': ' + detail : '.'),
          response.status, null);
      }

      if (Api.isUnauthorizedReply(reply)) {
        Api.toLogin(true);
        throw new ApiError('Your session has ended. Please sign in again.', response.status, reply);
      }
      if (reply.success === false && !opts.allowFailure) {
        const message = reply.error || reply.message || 'The request failed.';
        throw new ApiError(String(message), response.status, reply);
      }
      if (!response.ok && !opts.allowFailure) {
        throw new ApiError('The server answered HTTP ' + response.status + '.', response.status, reply);
      }
      return reply;
    },

    get(url, options) { return Api.request('GET', url, undefined, options); },
    post(url, body, options) { return Api.request('POST', url, body === undefined ? {} : body, options); },
    put(url, body, options) { return Api.request('PUT', url, body === undefined ? {} : body, options); },
    del(url, options) { return Api.request('DELETE', url, undefined, options); },

    // Whether the signed-in user's role may change things (administrator or operator). When
    // the role cannot be read the page offers the actions: the server decides, and a refusal
    // is shown where the user acted.
    async mayModify() {
      try {
        const me = await Api.get('/api/users/current');
        return me.role === 'admin' || me.role === 'operator';
      } catch (e) {
        return true;
      }
    },
  };

  if (Api.embedded) document.documentElement.classList.add('embedded');
  window.Api = Api;
})();
