/*
 * Batch processing: pick a device, type commands (one per line), run them in one session
 * and follow the run until the device's answer is shown. Runs started in this tab are
 * listed, so an earlier output can be read again.
 */
(function () {
  'use strict';

  const el = Dom.el;
  const POLL_MS = 1000;
  const $ = (id) => document.getElementById(id);

  const pageError = $('page-error');
  const deviceSelect = $('batch-device');
  const commandsBox = $('batch-commands');
  const commandCount = $('command-count');
  const runButton = $('run-button');
  const runError = $('run-error');
  const stateBadge = $('run-state');
  const bar = $('run-bar');
  const messageLine = $('run-message');
  const output = $('batch-output');
  const copyButton = $('copy-output');

  let devices = [];
  let canModify = true;
  let current = null;   // the run being followed
  const runs = [];      // { session_id, device_id, device, commands, status, progress, message, output, started }

  const commands = () => commandsBox.value.split('\n').map((c) => c.trim()).filter(Boolean);

  function updateControls() {
    const n = commands().length;
    commandCount.textContent = n === 0 ? 'No commands.' : n + (n === 1 ? ' command' : ' commands') + ' in one session.';
    runButton.disabled = !canModify || !deviceSelect.value || n === 0 || (current && !current.done);
    runButton.title = canModify ? '' : 'Your role may only read';
  }

  // A run that ended but whose device answered some commands with an error: the message
  // names them, and the run is marked as a warning rather than a plain success.
  const refusedSome = (run) => run.status === 'completed' && /\bthe device refused\b/.test(run.message || '');
  const badgeClass = (run) => refusedSome(run) ? 'badge-warn'
    : ({ completed: 'badge-ok', failed: 'badge-error', running: 'badge-info' }[run.status] || 'badge-muted');

  function show(run) {
    const status = run.status || 'pending';
    stateBadge.hidden = false;
    stateBadge.textContent = status;
    stateBadge.className = 'badge ' + badgeClass(run);
    // A failed run shows a full red bar, not an empty one.
    bar.style.width = (status === 'failed' ? 100 : Math.max(0, Math.min(100, Number(run.progress) || 0))) + '%';
    bar.className = 'progress-bar' + (refusedSome(run) ? ' warn' : status === 'completed' ? ' ok' : status === 'failed' ? ' error' : '');
    messageLine.textContent = run.device + ': ' + (run.message || '');
    messageLine.className = 'small run-message' + (status === 'failed' ? ' status-error' : refusedSome(run) ? ' status-warn' : '');
    output.textContent = run.output && run.output !== 'NULL' ? run.output : '';
    copyButton.disabled = !output.textContent;
  }

  const table = DataTable.create({
    table: $('runs-table'),
    noun: 'runs',
    rowKey: 'session_id',
    empty: 'No runs yet.',
    sort: null,
    columns: [
      { key: 'started', label: 'Started', className: 'nowrap' },
      { key: 'device', label: 'Device' },
      { key: 'commands', label: 'Commands', value: (r) => r.commands.join('; ') },
      { key: 'status', label: 'Status', render: (r) => el('span', { className: 'badge ' + badgeClass(r), title: r.message || '' }, r.status) },
      { key: 'actions', label: '', sortable: false, filterable: false, className: 'actions-cell',
        render: (r) => el('button', { type: 'button', className: 'btn-small', onclick: () => show(r) }, 'Show') },
    ],
  });

  async function follow(run) {
    current = run;
    updateControls();
    document.body.dataset.batchState = 'running';
    await Widgets.pollProgress({
      interval: POLL_MS,
      read: () => Api.get('/api/batch-status/' + encodeURIComponent(run.session_id) + '/' + run.device_id, { allowFailure: true }),
      show(reply) {
        if (reply.error) throw new Error(reply.error);
        if (reply.success) Object.assign(run, { status: reply.status, progress: reply.progress, message: reply.message, output: reply.output });
        if (current === run) show(run);
        table.refresh();
      },
      done: () => run.status === 'completed' || run.status === 'failed',
      failed: (err) => Dom.showError(pageError, 'The run\u2019s progress could not be read: ' + Dom.messageOf(err)),
    }).finished;
    run.done = true;
    document.body.dataset.batchState = run.status;
    updateControls();
  }

  runButton.addEventListener('click', async () => {
    const deviceId = Number(deviceSelect.value);
    const list = commands();
    const device = devices.find((d) => d.id === deviceId);
    const reply = await Dom.run(runButton, runError, () => Api.post('/api/batch-execute', { device_id: deviceId, commands: list }));
    if (!reply) return;
    const run = {
      session_id: reply.session_id, device_id: deviceId, device: device ? device.name : String(deviceId), commands: list,
      status: 'pending', progress: 0, message: reply.message, output: '', started: new Date().toLocaleTimeString(),
    };
    runs.unshift(run);
    table.setRows(runs);
    show(run);
    follow(run);
  });

  for (const button of document.querySelectorAll('[data-snippet]')) {
    button.addEventListener('click', () => {
      const text = commandsBox.value.replace(/\s+$/, '');
      commandsBox.value = (text ? text + '\n' : '') + button.dataset.snippet + '\n';
      updateControls();
      commandsBox.focus();
    });
  }
  commandsBox.addEventListener('input', updateControls);
  deviceSelect.addEventListener('change', updateControls);
  copyButton.addEventListener('click', async () => {
    try {
      await navigator.clipboard.writeText(output.textContent);
      Dom.toast('Output copied', 'ok');
    } catch (e) {
      Dom.toast('The browser did not allow copying; select the text instead.', 'warn');
    }
  });

  (async () => {
    canModify = await Api.mayModify();
    await Dom.run(null, pageError, async () => {
      const reply = await Api.get('/api/switches');
      devices = reply.data || [];
      deviceSelect.replaceChildren(el('option', { value: '' }, 'Choose a device…'),
        ...devices.map((d) => el('option', { value: String(d.id) }, d.name + ' (' + d.ip + ')')));
      const wanted = new URLSearchParams(location.search).get('device');
      if (wanted) deviceSelect.value = wanted;
    });
    updateControls();
  })().finally(Dom.markReady);
})();
