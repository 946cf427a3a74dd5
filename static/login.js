/*
 * Sign-in: posts the credentials to /api/login and follows the reply's redirect. A refused
 * sign-in shows the server's own reason (wrong password, disabled or locked account).
 */
(function () {
  'use strict';

  // A session that ended while a page was open in the shell's frame lands here inside the
  // frame; the sign-in page always takes the whole window.
  if (Api.embedded) {
    window.top.location.href = '/login?expired=1';
    return;
  }

  const form = document.getElementById('login-form');
  const username = document.getElementById('username');
  const password = document.getElementById('password');
  const button = document.getElementById('login-button');
  const errorBox = document.getElementById('login-error');
  const notice = document.getElementById('login-notice');

  const params = new URLSearchParams(window.location.search);
  if (params.get('expired') === '1') {
    notice.textContent = 'Your session has ended. Please sign in again.';
    notice.hidden = false;
  }

  function fail(message, field) {
    Dom.showError(errorBox, message);
    if (field) {
      field.setAttribute('aria-invalid', 'true');
      field.focus();
    }
  }

  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    username.removeAttribute('aria-invalid');
    password.removeAttribute('aria-invalid');
    Dom.clearError(errorBox);

    const name = username.value.trim();
    if (!name) { fail('Enter your username.', username); return; }
    if (!password.value) { fail('Enter your password.', password); return; }

    button.disabled = true;
    button.textContent = 'Signing in…';
    let leaving = false;
    try {
      const reply = await Api.post('/api/login', { username: name, password: password.value }, { allowFailure: true });
      if (reply.success) {
        notice.hidden = true;
        leaving = true;
        window.location.href = reply.redirect || '/app_shell.html';
        return;
      }
      password.value = '';
      fail(reply.message || reply.error || 'Sign-in failed.', password);
    } catch (err) {
      fail(Dom.messageOf(err));
    } finally {
      if (!leaving) {
        button.disabled = false;
        button.textContent = 'Sign in';
      }
    }
  });

  Dom.markReady();
})();
