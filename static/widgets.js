// Widgets shared by the pages. Each page loads it after api.js and calls what it needs;
// the markup a widget uses is built here, so no page carries its own copy.
//
// confirmDelete: the one "are you sure" dialog before deleting something.
// devicePicker: a filterable list of devices with a checkbox each (group and profile dialogs).
// pollProgress: reads a job's progress every second until it has ended (backup, restore, batch).
//
// Every <dialog> a page opens with showModal() is watched here, whoever opened it: while it
// is open the keyboard stays inside it (Tab and Shift+Tab cycle its controls), Escape closes
// it (a page that must keep it open cancels the dialog's "cancel" event), and the shell
// around the page frame is blocked too, so that nothing outside the dialog can be reached.
const Widgets = (() => {
  const el = Dom.el;

  const openModals = []; // the open modal dialogs, the topmost last

  function shell() {
    try {
      const shellWindow = window.parent;
      if (shellWindow !== window && shellWindow.VelmoraShell && shellWindow.VelmoraShell.blockForDialog) return shellWindow.VelmoraShell;
    } catch (e) {
      // A parent of another origin: nothing to block.
    }
    return null;
  }

  function tellShell() {
    const s = shell();
    if (s) s.blockForDialog(openModals.length > 0, window);
  }

  function trackDialog(dialog) {
    const at = openModals.indexOf(dialog);
    const modal = dialog.open && dialog.matches(':modal');
    if (modal && at < 0) openModals.push(dialog);
    else if (!modal && at >= 0) openModals.splice(at, 1);
    else return;
    tellShell();
  }

  new MutationObserver((changes) => {
    for (const change of changes) {
      if (change.type === 'attributes' && change.target instanceof HTMLDialogElement) trackDialog(change.target);
    }
    // An open dialog taken out of the page closes nothing: forget it.
    const left = openModals.filter((d) => d.isConnected && d.open);
    if (left.length !== openModals.length) {
      openModals.splice(0, openModals.length, ...left);
      tellShell();
    }
  }).observe(document.documentElement, { subtree: true, childList: true, attributes: true, attributeFilter: ['open'] });
  document.addEventListener('close', (event) => {
    if (event.target instanceof HTMLDialogElement) trackDialog(event.target);
  }, true);
  window.addEventListener('pagehide', () => {
    openModals.length = 0;
    tellShell();
  });

  function tabStops(dialog) {
    return [...dialog.querySelectorAll('a[href], button, input, select, textarea, [tabindex]')]
      .filter((e) => e.tabIndex >= 0 && !e.disabled && !e.closest('[inert]') && e.getClientRects().length > 0)
      .filter((e) => !(e.type === 'radio' && !e.checked && e.name
        && dialog.querySelector(`input[type=radio][name="${CSS.escape(e.name)}"]:checked`)));
  }

  // Moves the keyboard to the next (or previous) control of the dialog, wrapping at either
  // end; from outside the dialog it goes to the first (or last) one.
  function cycle(dialog, backwards) {
    const stops = tabStops(dialog);
    if (stops.length === 0) {
      dialog.focus();
      return;
    }
    const at = stops.indexOf(document.activeElement);
    let next;
    if (at < 0) next = backwards ? stops.length - 1 : 0;
    else next = (at + (backwards ? stops.length - 1 : 1)) % stops.length;
    stops[next].focus();
  }

  function topModal() {
    return openModals.length ? openModals[openModals.length - 1] : null;
  }

  // Escape or Tab pressed in the page (or forwarded by the shell while it is blocked).
  function dialogKey(event) {
    const dialog = topModal();
    if (!dialog) return false;
    if (event.key === 'Escape') {
      event.preventDefault();
      if (dialog.dispatchEvent(new Event('cancel', { cancelable: true }))) dialog.close();
      return true;
    }
    if (event.key === 'Tab') {
      const stops = tabStops(dialog);
      const inside = dialog.contains(document.activeElement);
      const atEdge = !inside || stops.length === 0
        || document.activeElement === (event.shiftKey ? stops[0] : stops[stops.length - 1]);
      if (atEdge) {
        event.preventDefault();
        cycle(dialog, event.shiftKey);
      }
      return true;
    }
    return false;
  }
  document.addEventListener('keydown', (event) => {
    if (!event.defaultPrevented) dialogKey(event);
  }, true);

  // The shell hands over keys pressed while its focus is outside the page frame.
  window.VelmoraDialogs = {
    key(init) {
      const dialog = topModal();
      if (!dialog) return;
      window.focus();
      if (init.key === 'Escape') dialogKey({ key: 'Escape', preventDefault() {} });
      else cycle(dialog, init.shiftKey);
    },
  };
  let del = null;     // the delete dialog's parts, built on first use
  let pending = null; // what the open dialog is about

  function deleteDialog() {
    if (del) return del;
    const title = el('h2', { id: 'delete-dialog-title' });
    const question = el('p', { id: 'delete-question' });
    const note = el('p', { className: 'muted small', hidden: true });
    const error = el('div', { id: 'delete-error', className: 'form-error', hidden: true });
    const cancel = el('button', { type: 'button', id: 'delete-cancel' }, 'Cancel');
    const confirm = el('button', { type: 'submit', id: 'delete-confirm', className: 'btn-danger solid' }, 'Delete');
    const form = el('form', { id: 'delete-form', method: 'dialog' },
      el('div', { className: 'modal-header' }, title),
      el('div', { className: 'modal-body' }, question, note, error),
      el('div', { className: 'modal-footer' }, cancel, confirm));
    const dialog = el('dialog', { id: 'delete-dialog', className: 'modal', 'aria-labelledby': 'delete-dialog-title' }, form);
    document.body.appendChild(dialog);
    form.addEventListener('submit', async (event) => {
      event.preventDefault();
      const job = pending;
      const reply = await Dom.run(confirm, error, job.remove);
      if (!reply) return;
      dialog.close();
      await job.done(reply);
    });
    cancel.addEventListener('click', () => dialog.close());
    del = { dialog, title, question, note, error };
    return del;
  }

  // Asks `question` under `title` ("Delete group"), with an optional `note` below it.
  // Delete runs `remove()` (the API call; its refusal is shown in the dialog, which stays
  // open), then closes the dialog and runs `done(reply)`. Cancel is focused first.
  function confirmDelete({ title, question, note, remove, done }) {
    const d = deleteDialog();
    pending = { remove, done };
    Dom.clearError(d.error);
    d.title.textContent = title;
    d.question.textContent = question;
    d.note.textContent = note || '';
    d.note.hidden = !note;
    d.dialog.showModal();
    document.getElementById('delete-cancel').focus();
  }

  // Fills `list` with the offered devices that match every word typed in `filter` (name or
  // address), one checkbox each; `count` says how many are chosen. `emptyText` is shown
  // when nothing is offered. The page reads and sets `chosen` (a Set of ids) and calls
  // offer(devices) once it has them; render() shows the current state again.
  function devicePicker({ list, filter, count, emptyText }) {
    let offered = [];
    const chosen = new Set();
    const shownCount = () => { count.textContent = chosen.size + ' chosen'; };
    function render() {
      const words = filter.value.toLowerCase().split(/\s+/).filter(Boolean);
      const shown = offered.filter((d) => words.every((w) => (d.name + ' ' + d.ip).toLowerCase().includes(w)));
      list.replaceChildren(...(shown.length ? shown.map((d) => {
        const box = el('input', { type: 'checkbox', value: String(d.id), checked: chosen.has(d.id) });
        box.addEventListener('change', () => {
          if (box.checked) chosen.add(d.id); else chosen.delete(d.id);
          shownCount();
        });
        return el('label', { dataset: { name: d.name } }, box, d.name, el('span', { className: 'mono small' }, d.ip));
      }) : [el('div', { className: 'muted' }, offered.length ? 'No device matches the filter.' : emptyText)]));
      shownCount();
    }
    filter.addEventListener('input', render);
    return {
      chosen,
      render,
      offer(devices) {
        offered = Array.isArray(devices) ? devices : [];
        render();
      },
      offered: () => offered,
      // Ticks every device the filter shows.
      chooseShown() {
        for (const box of list.querySelectorAll('input[type=checkbox]')) chosen.add(Number(box.value));
        render();
      },
    };
  }

  // Calls `read()` at once and then every `interval` ms, hands each answer to `show(answer)`
  // and stops when `done(answer)` is true. A read or show that throws goes to `failed(err)`
  // and the polling goes on. Returns { stop(), finished }: `finished` resolves with the last
  // answer when the job has ended, with null when stopped before.
  function pollProgress({ read, show, done, failed = () => {}, interval = 1000 }) {
    let timer = null;
    let stopped = false;
    let settle;
    const finished = new Promise((resolve) => { settle = resolve; });
    async function tick() {
      timer = null;
      if (stopped) return;
      try {
        const answer = await read();
        if (stopped) return;
        await show(answer);
        if (done(answer)) {
          stopped = true;
          settle(answer);
          return;
        }
      } catch (err) {
        failed(err);
      }
      if (!stopped) timer = setTimeout(tick, interval);
    }
    tick();
    return {
      finished,
      stop() {
        if (stopped) return;
        stopped = true;
        if (timer) clearTimeout(timer);
        settle(null);
      },
    };
  }

  return { confirmDelete, devicePicker, pollProgress };
})();
