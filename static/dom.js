/*
 * Small DOM helpers every page uses: building elements, showing errors and short messages,
 * running a button's action, and telling the tests a page is ready. api.js does the HTTP.
 *
 *   const row = Dom.el('tr', {}, Dom.el('td', { className: 'num' }, count));
 *   await Dom.run(saveButton, formError, () => Api.post('/api/users', body));
 *   Dom.toast('Saved', 'success');
 *
 * Pages call Dom.markReady() once their first load has finished (data shown or the error
 * shown); the browser tests wait for body[data-ready] instead of guessing with sleeps.
 */
(function () {
  'use strict';

  const Dom = {
    // Text of an error for the user.
    messageOf(err) {
      if (!err) return '';
      if (typeof err === 'string') return err;
      return err.message || String(err);
    },

    // Shows an error in an inline area (an element with class form-error or alert-error).
    showError(element, err) {
      if (!element) { Dom.toast(Dom.messageOf(err), 'error'); return; }
      element.textContent = Dom.messageOf(err);
      element.setAttribute('role', 'alert');
      element.hidden = false;
    },

    clearError(element) {
      if (!element) return;
      element.textContent = '';
      element.hidden = true;
    },

    // A short message in the corner; errors stay until clicked, the rest fade out.
    toast(message, kind) {
      let area = document.querySelector('.toast-area');
      if (!area) {
        area = document.createElement('div');
        area.className = 'toast-area';
        area.setAttribute('aria-live', 'polite');
        document.body.appendChild(area);
      }
      const toast = document.createElement('div');
      toast.className = 'toast' + (kind ? ' toast-' + kind : '');
      toast.setAttribute('role', kind === 'error' ? 'alert' : 'status');
      toast.textContent = message;
      toast.addEventListener('click', () => toast.remove());
      area.appendChild(toast);
      if (kind !== 'error') setTimeout(() => toast.remove(), 4000);
      return toast;
    },

    // Runs an action started by a button: the button is disabled while it runs, errors land
    // in errorElement (or a toast). Returns the action's result, or undefined on failure.
    // Nothing is shown while the window is on its way to the sign-in page.
    async run(button, errorElement, action) {
      // A disabled button drops the keyboard focus to <body>; a keyboard user gets it back
      // on the button once the action ends, unless the action moved it somewhere on purpose.
      const hadFocus = !!button && document.activeElement === button;
      if (button) button.disabled = true;
      Dom.clearError(errorElement);
      try {
        return await action();
      } catch (err) {
        if (!(window.Api && Api.leaving)) Dom.showError(errorElement, err);
        return undefined;
      } finally {
        if (button) button.disabled = false;
        const lost = !document.activeElement || document.activeElement === document.body;
        if (hadFocus && lost && button.isConnected) button.focus();
      }
    },

    // Switches a pager's two buttons. When the one a keyboard user just pressed switches itself
    // off (at the first or last page), the keyboard moves to the other one, or to `fallback`
    // when both are off.
    setPagerButtons(newer, older, newerOff, olderOff, fallback) {
      const had = document.activeElement;
      newer.disabled = newerOff;
      older.disabled = olderOff;
      if ((had === newer && newerOff) || (had === older && olderOff)) {
        const other = had === newer ? older : newer;
        (other.disabled ? fallback : other).focus();
      }
    },

    markReady() {
      document.body.dataset.ready = 'true';
    },

    escapeHtml(value) {
      return String(value === undefined || value === null ? '' : value)
        .replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')
        .replace(/"/g, '&quot;').replace(/'/g, '&#39;');
    },

    // Builds an element: el('td', { className: 'num', title: 'x' }, 'text', childNode, ...).
    el(tag, props, ...children) {
      const node = document.createElement(tag);
      if (props) {
        for (const [key, value] of Object.entries(props)) {
          if (value === undefined || value === null || value === false) continue;
          if (key === 'className') node.className = value;
          else if (key === 'dataset') Object.assign(node.dataset, value);
          else if (key.startsWith('on') && typeof value === 'function') node.addEventListener(key.slice(2), value);
          else if (key in node && typeof value !== 'string') node[key] = value;
          else node.setAttribute(key, value === true ? '' : value);
        }
      }
      for (const child of children.flat()) {
        if (child === undefined || child === null || child === false) continue;
        node.appendChild(child instanceof Node ? child : document.createTextNode(String(child)));
      }
      return node;
    },
  };

  window.Dom = Dom;
})();
