/*
 * The network map (/api/netmap/topology drawn with vis-network): zoom and pan, drag a device
 * to move it (its place is saved at once), the automatic layout and the saved-layout mark,
 * device details, the topology roles and role links, links and devices added by hand, links
 * waiting for confirmation, discovery runs (ping sweep, ARP discovery, SNMP neighbours) with
 * their task progress, and the discovered end devices with vendors and categories.
 * Viewers see everything with every change disabled.
 */
(function () {
  'use strict';

  const $ = (id) => document.getElementById(id);
  const el = Dom.el;
  const number = (n) => Number(n || 0).toLocaleString('en-US');

  let network = null;
  let nodes = null;
  let edges = null;
  let devices = [];
  let mayModify = true;
  let selectedId = null;
  let taskPoll = null;

  // Stored places are in the layout's units (rows 84 apart, 840 wide); the map draws them
  // twice as far apart so that the device pictures of neighbouring rows do not overlap.
  const SCALE = 2;
  const toMap = (v) => Number(v) * SCALE;
  const toStored = (v) => Math.round(Number(v) / SCALE);

  // ---- the map ----

  function mapOptions() {
    return {
      autoResize: true,
      nodes: { font: { size: 11, face: 'system-ui, sans-serif' }, shapeProperties: { useImageSize: false } },
      edges: { selectionWidth: 2 },
      // Keys work while the map itself has focus; hovering it does not take focus from a field.
      interaction: { dragNodes: mayModify, hover: true, keyboard: { enabled: true, bindToWindow: false, autoFocus: false },
        navigationButtons: false, multiselect: false, tooltipDelay: 200 },
      physics: { enabled: true, solver: 'barnesHut', barnesHut: { gravitationalConstant: -3000, springLength: 120 },
        stabilization: { enabled: true, iterations: 150, updateInterval: 50, fit: true } },
      layout: { improvedLayout: false },
    };
  }

  // The server sends titles as text; vis-network shows text titles as they are.
  function nodeOf(n) {
    return Object.assign({}, n, { title: n.title ? String(n.title) : undefined, x: toMap(n.x), y: toMap(n.y) });
  }

  function drawMap(doc) {
    const container = $('map-canvas');
    const nodeList = (doc.nodes || []).map(nodeOf);
    const edgeList = (doc.edges || []).map((e) => Object.assign({}, e, { title: e.title ? String(e.title) : undefined }));
    document.body.dataset.mapStable = 'false';
    const started = performance.now();
    if (!network) {
      nodes = new vis.DataSet(nodeList);
      edges = new vis.DataSet(edgeList);
      network = new vis.Network(container, { nodes, edges }, mapOptions());
      // vis-network listens for keys on the element it creates, so that element is the map's
      // one stop in the Tab order and carries its name.
      const surface = container.querySelector('.vis-network');
      surface.setAttribute('role', 'application');
      surface.setAttribute('aria-label', mayModify
        ? 'Network map: drag devices to move them, scroll or press + and - to zoom, arrow keys to pan'
        : 'Network map: scroll or press + and - to zoom, arrow keys to pan');
      network.on('dragEnd', onDragEnd);
      network.on('selectNode', (params) => selectDevice(params.nodes[0], false));
      network.on('deselectNode', () => {});
      network.on('stabilizationIterationsDone', () => {
        // Devices without a saved place settle once; after that nothing moves by itself.
        network.setOptions({ physics: { enabled: false } });
        fitWhenDrawn(started);
      });
    } else {
      nodes.clear();
      edges.clear();
      nodes.add(nodeList);
      edges.add(edgeList);
      network.setOptions({ physics: { enabled: nodeList.some((n) => n.physics) } });
      if (nodeList.some((n) => n.physics)) network.stabilize(150);
    }
    if (!nodeList.some((n) => n.physics)) {
      network.setOptions({ physics: { enabled: false } });
      fitWhenDrawn(started);
    }
    $('map-note').textContent = nodeList.length ? number(nodeList.length) + ' devices, ' + number(edgeList.length) + ' links'
      : 'The map is empty: devices appear here once the inventory holds some, or a discovery adds links.';
  }

  // Labels are measured when first drawn: a fit before that leaves the lowest device's name
  // and address outside the map, so the view is fitted again after the next drawing.
  function fitWhenDrawn(started) {
    network.once('afterDrawing', () => {
      network.fit({ maxZoomLevel: 1.2 });
      markStable(started);
    });
  }

  function markStable(started) {
    if (document.body.dataset.mapStable === 'true') return;
    document.body.dataset.mapStable = 'true';
    document.body.dataset.mapStableMs = String(Math.round(performance.now() - started));
  }

  async function onDragEnd(params) {
    if (!mayModify || !params.nodes || !params.nodes.length) return;
    const positions = network.getPositions(params.nodes);
    for (const id of params.nodes) {
      const p = positions[id];
      const x = toStored(p.x);
      const y = toStored(p.y);
      try {
        await Api.post('/api/netmap/device/position', { device_id: Number(id), x, y });
        nodes.update({ id, x: toMap(x), y: toMap(y), physics: false });
      } catch (err) {
        Dom.toast(Dom.messageOf(err), 'error');
      }
    }
    // The map marks the dragged device as chosen (a click on it then selects nothing new), so
    // the details follow it.
    await selectDevice(params.nodes[0], false);
  }

  // ---- device list, roles and the forms' device pickers ----

  function fillSelect(select, list, empty) {
    const keep = select.value;
    select.replaceChildren(el('option', { value: empty.value }, empty.text),
      ...list.map((d) => el('option', { value: String(d.id) }, d.name + (d.ip && d.ip !== '0.0.0.0' ? ' (' + d.ip + ')' : ''))));
    if ([...select.options].some((o) => o.value === keep)) select.value = keep;
  }

  function showDevices(list) {
    devices = list;
    fillSelect($('device-select'), list, { value: '', text: 'Choose a device…' });
    // The Internet clouds are what the roles link to, never a role themselves.
    const roleCandidates = list.filter((d) => !(Number(d.switch_id) < 0));
    for (const id of ['role-internet', 'role-secondary', 'role-core', 'role-backup'])
      fillSelect($(id), roleCandidates, { value: '0', text: '(none)' });
    fillSelect($('link-source'), list, { value: '', text: 'Choose…' });
    fillSelect($('link-dest'), list, { value: '', text: 'Choose…' });
    fillSelect($('new-parent'), list, { value: '-1', text: '(not linked)' });
  }

  function showRoles(config) {
    for (const select of document.querySelectorAll('#roles-form select')) {
      const value = config && config[select.dataset.role];
      select.value = value ? String(value) : '0';
    }
  }

  function showStats(stats, layoutSaved) {
    $('stat-total').textContent = number(stats.total_devices);
    $('stat-online').textContent = number(stats.online);
    $('stat-offline').textContent = number(stats.offline);
    $('stat-links').textContent = number(stats.connections);
    $('stat-layout').textContent = layoutSaved ? 'Saved' : 'Not saved';
  }

  // ---- details ----

  function showPosition(x, y) {
    $('pos-x').value = Math.round(x);
    $('pos-y').value = Math.round(y);
  }

  async function selectDevice(id, focusMap) {
    if (id === undefined || id === null || id === '') return;
    selectedId = id;
    $('device-select').value = String(id);
    if (focusMap && network && nodes.get(Number(id))) {
      network.selectNodes([Number(id)]);
      network.focus(Number(id), { animation: false });
    }
    try {
      const reply = await Api.get('/api/netmap/device/' + encodeURIComponent(id));
      showDetails(reply.data);
    } catch (err) {
      Dom.showError($('load-error'), err);
    }
  }

  function showDetails(d) {
    $('details-title').textContent = d.name || 'Device';
    $('details-empty').hidden = true;
    $('details-body').hidden = false;
    const rows = [['Address', d.ip !== '0.0.0.0' && d.ip], ['Kind', d.device_type], ['Vendor', d.vendor], ['Status', d.status],
      ['SNMP', d.snmp_status], ['Uptime', d.uptime], ['Last poll', d.last_poll], ['Description', d.sys_descr]];
    $('details-list').replaceChildren(...rows.filter(([, v]) => v).flatMap(([k, v]) => [el('dt', null, k), el('dd', null, String(v))]));
    // A device without a saved place (0, 0) is drawn where the layout settled it: show that place,
    // so that Move starts from where the device is seen.
    const id = Number(d.id);
    const drawn = !Number(d.pos_x) && !Number(d.pos_y) && network && nodes.get(id) ? network.getPositions([id])[id] : null;
    if (drawn) showPosition(toStored(drawn.x), toStored(drawn.y));
    else showPosition(d.pos_x, d.pos_y);
    $('details-link-count').textContent = d.connection_count;
    $('details-links').replaceChildren(...d.connections.map((c) =>
      el('li', null, (c.source_name || c.source_device_id) + ' ' + (c.source_interface || '') + ' → ' +
        (c.target_name || c.target_device_id) + ' ' + (c.target_interface || '') + ' (' + (c.discovered_via || '') + ')')));
    $('details-neighbour-count').textContent = d.neighbor_count;
    $('details-neighbours').replaceChildren(...d.neighbors.map((n) =>
      el('li', null, (n.local_interface || '?') + ' → ' + (n.remote_system_name || n.remote_device_id || '?') +
        (n.remote_ip ? ' (' + n.remote_ip + ')' : '') + (n.remote_port_id ? ' ' + n.remote_port_id : ''))));
    $('details-interface-count').textContent = d.interface_count;
    $('details-interfaces').tBodies[0].replaceChildren(...d.interfaces.map((i) => el('tr', null,
      el('td', { className: 'num' }, String(i.if_index)), el('td', null, i.if_descr || ''),
      el('td', null, i.if_oper_status === 1 ? 'up' : 'down'),
      el('td', { className: 'num' }, number(i.in_rate_bps)), el('td', { className: 'num' }, number(i.out_rate_bps)),
      el('td', null, i.has_neighbor ? (i.neighbor.remote_system_name || i.neighbor.remote_device_id || '') : ''))));
  }

  // ---- discovered devices and pending links ----

  const CATEGORY_TEXT = { phone: 'Phone', printer: 'Printer', camera: 'Camera', access_point: 'Access point',
    ap: 'Access point', server: 'Server', computer: 'Computer', iot: 'IoT', video_conference: 'Video conference',
    unknown: 'Unknown' };

  // After a row's button has taken its row away, the keyboard goes on from the row now in its
  // place (or the one before it), else from `fallback`, instead of from the top of the page.
  function rowIndexOf(button) {
    const row = button.closest('tr');
    return row ? row.sectionRowIndex : 0;
  }

  function focusRow(table, index, fallback) {
    const rows = table.tBodies[0].rows;
    const row = rows[Math.min(index, rows.length - 1)];
    const target = row && row.querySelector('button:not(:disabled)');
    (target || fallback).focus();
  }

  async function loadDiscovered() {
    const category = $('category-filter').value;
    const reply = await Api.get('/api/netmap/discovered-devices' + (category ? '?category=' + encodeURIComponent(category) : ''));
    const s = reply.stats || {};
    $('discovered-stats').textContent = number(s.total) + ' devices: ' + number(s.phones) + ' phones, ' + number(s.printers) +
      ' printers, ' + number(s.cameras) + ' cameras, ' + number(s.access_points) + ' access points, ' + number(s.servers) +
      ' servers, ' + number(s.computers) + ' computers, ' + number(s.iot) + ' IoT, ' + number(s.other) + ' other';
    $('discovered-empty').hidden = reply.data.length > 0;
    $('discovered-empty').textContent = category ? 'No discovered devices in this category.'
      : 'No devices discovered yet. Run a ping sweep or an ARP discovery.';
    $('discovered-table').tBodies[0].replaceChildren(...reply.data.map((d) => {
      const remove = el('button', { type: 'button', className: 'btn-small btn-danger', 'data-modify': '',
        'aria-label': 'Remove ' + d.ip }, 'Remove');
      remove.disabled = !mayModify;
      remove.addEventListener('click', () => Widgets.confirmDelete({
        title: 'Remove discovered device', question: 'Remove ' + d.ip + ' from the discovered devices?',
        note: 'A later discovery finds it again if it is still there.',
        remove: () => Api.del('/api/netmap/discovered-devices/' + encodeURIComponent(d.id)),
        done: async () => {
          const index = rowIndexOf(remove);
          await loadDiscovered();
          focusRow($('discovered-table'), index, $('category-filter'));
        },
      }));
      return el('tr', null, el('td', null, d.ip), el('td', { className: 'nowrap' }, d.mac_address || ''),
        el('td', null, d.hostname || ''), el('td', null, d.vendor || ''),
        el('td', null, CATEGORY_TEXT[d.device_category] || d.device_category || ''), el('td', null, d.discovered_via || ''),
        el('td', { className: 'nowrap' }, d.last_seen || ''), el('td', { className: 'actions-cell' }, remove));
    }));
  }

  async function loadPending() {
    const reply = await Api.get('/api/netmap/pending-connections');
    $('pending-empty').hidden = reply.data.length > 0;
    $('pending-table').tBodies[0].replaceChildren(...reply.data.map((p) => {
      const decide = (path, text) => {
        const b = el('button', { type: 'button', className: 'btn-small', 'data-modify': '' }, text);
        b.disabled = !mayModify;
        b.addEventListener('click', () => Dom.run(b, $('pending-error'), async () => {
          const index = rowIndexOf(b);
          await Api.post(path, { pending_id: p.id });
          await Promise.all([loadPending(), loadMap()]);
          focusRow($('pending-table'), index, $('role-internet'));
        }));
        return b;
      };
      return el('tr', null, el('td', null, p.source_name || String(p.source_device_id)), el('td', null, p.source_interface || ''),
        el('td', null, p.target_device_name || ''), el('td', null, p.target_interface || ''), el('td', null, p.discovered_at || ''),
        el('td', { className: 'actions-cell' }, decide('/api/netmap/confirm-connection', 'Confirm'), ' ',
          decide('/api/netmap/reject-connection', 'Reject')));
    }));
  }

  // ---- discovery tasks ----

  function showTask(task) {
    $('task-box').hidden = false;
    const pct = Math.max(0, Math.min(100, Number(task.progress) || 0));
    $('task-bar').style.width = pct + '%';
    $('task-bar').className = 'progress-bar' + (task.status === 'failed' ? ' error' : task.status === 'completed' ? ' ok' : '');
    $('task-progress').setAttribute('aria-valuenow', String(pct));
    $('task-message').textContent = task.message + (task.error ? ' — ' + task.error : '');
    document.body.dataset.taskStatus = task.status;
  }

  async function startTask(button, path, body) {
    if (taskPoll) taskPoll.stop();
    const started = await Dom.run(button, $('discovery-error'), () => Api.post(path, body));
    if (!started) return;
    showTask({ status: 'queued', progress: 0, message: started.message });
    taskPoll = Widgets.pollProgress({
      read: () => Api.get('/api/netmap/task-status/' + encodeURIComponent(started.task_id), { allowFailure: true }),
      show: (reply) => { if (reply.success) showTask(reply.task); },
      done: (reply) => !reply.success || reply.task.status === 'completed' || reply.task.status === 'failed',
      failed: (err) => Dom.showError($('discovery-error'), err),
    });
    const last = await taskPoll.finished;
    if (last && last.success) await refresh();
  }

  function networksBody() {
    const networks = $('networks').value.trim();
    if (!networks) {
      Dom.showError($('discovery-error'), new Error('Give the networks to scan, for example 10.0.0.0/24.'));
      $('networks').focus();
      return null;
    }
    return { networks };
  }

  // ---- loading ----

  async function loadMap() {
    const [topology, list, status] = await Promise.all([
      Api.get('/api/netmap/topology'), Api.get('/api/netmap/devices'), Api.get('/api/netmap/layout-status')]);
    showStats(topology.stats, status.layout_saved);
    showDevices(list.data);
    drawMap(topology.data);
    // The chosen device's links and neighbours may have changed with the map.
    if (selectedId !== null) await selectDevice(selectedId, false);
  }

  async function refresh() {
    await Dom.run($('refresh-button'), $('load-error'), async () => {
      await loadMap();
      const [config] = await Promise.all([Api.get('/api/netmap/topology-config'), loadDiscovered(), loadPending()]);
      showRoles(config.data);
    });
  }

  function bind() {
    $('refresh-button').addEventListener('click', refresh);
    $('fit-button').addEventListener('click', () => network && network.fit({ maxZoomLevel: 1.2 }));
    $('device-select').addEventListener('change', (e) => selectDevice(e.target.value, true));
    $('category-filter').addEventListener('change', () => Dom.run(null, $('load-error'), loadDiscovered));
    $('layout-button').addEventListener('click', (e) => Dom.run(e.target, $('load-error'), async () => {
      await Api.post('/api/netmap/auto-layout');
      await loadMap();
    }));
    $('save-layout-button').addEventListener('click', (e) => Dom.run(e.target, $('load-error'), async () => {
      await Api.post('/api/netmap/save-layout');
      $('stat-layout').textContent = 'Saved';
      Dom.toast('Layout saved', 'ok');
    }));
    $('position-form').addEventListener('submit', (e) => {
      e.preventDefault();
      Dom.run(e.submitter, $('position-error'), async () => {
        const x = Number($('pos-x').value);
        const y = Number($('pos-y').value);
        await Api.post('/api/netmap/device/position', { device_id: Number(selectedId), x, y });
        if (nodes) nodes.update({ id: Number(selectedId), x: toMap(x), y: toMap(y), physics: false });
      });
    });
    $('discovery-form').addEventListener('submit', (e) => {
      e.preventDefault();
      const body = networksBody();
      if (body) startTask($('ping-button'), '/api/netmap/discover-ping', body);
    });
    $('arp-button').addEventListener('click', () => {
      const body = networksBody();
      if (body) startTask($('arp-button'), '/api/netmap/discover-arp', body);
    });
    $('neighbour-button').addEventListener('click', () => startTask($('neighbour-button'), '/api/netmap/poll-neighbors'));
    $('reenrich-button').addEventListener('click', (e) => Dom.run(e.target, $('discovery-error'), async () => {
      const reply = await Api.post('/api/netmap/re-enrich-vendors');
      Dom.toast(reply.message, 'ok');
      await loadDiscovered();
    }));
    const roleBody = () => Object.fromEntries([...document.querySelectorAll('#roles-form select')]
      .map((s) => [s.dataset.role, Number(s.value) || 0]));
    $('roles-form').addEventListener('submit', (e) => {
      e.preventDefault();
      Dom.run(e.submitter, $('roles-error'), async () => {
        await Api.post('/api/netmap/topology-config', roleBody());
        Dom.toast('Roles saved', 'ok');
      });
    });
    $('build-topology-button').addEventListener('click', (e) => Dom.run(e.target, $('roles-error'), async () => {
      await Api.post('/api/netmap/build-topology', roleBody());
      await loadMap();
    }));
    $('link-form').addEventListener('submit', (e) => {
      e.preventDefault();
      Dom.run(e.submitter, $('link-error'), async () => {
        await Api.post('/api/netmap/manual-connection', {
          source_device_id: Number($('link-source').value), source_interface_index: Number($('link-source-index').value),
          dest_device_id: Number($('link-dest').value), dest_interface_index: Number($('link-dest-index').value),
          connection_type: $('link-type').value, is_manual: true,
        });
        Dom.toast('Link added', 'ok');
        await loadMap();
      });
    });
    $('device-form').addEventListener('submit', (e) => {
      e.preventDefault();
      Dom.run(e.submitter, $('device-error'), async () => {
        await Api.post('/api/netmap/add-manual-device', {
          name: $('new-name').value.trim(), ip: $('new-ip').value.trim(), mac: $('new-mac').value.trim(),
          device_type: $('new-type').value, connect_to_device_id: Number($('new-parent').value),
          connect_to_interface: $('new-parent-interface').value.trim(),
        });
        $('device-form').reset();
        Dom.toast('Device added', 'ok');
        await Promise.all([loadMap(), loadDiscovered()]);
      });
    });
  }

  async function start() {
    mayModify = await Api.mayModify();
    if (!mayModify) {
      $('read-only-note').hidden = false;
      for (const b of document.querySelectorAll('[data-modify]')) b.disabled = true;
      for (const f of document.querySelectorAll('#roles-form select, #link-form input, #link-form select, #device-form input, #device-form select, #networks, #pos-x, #pos-y'))
        f.disabled = true;
    }
    bind();
    await refresh();
    Dom.markReady();
  }

  // Where a device sits, in stored and in page coordinates: for the browser tests and the bench.
  window.NetworkMapView = {
    positionOf: (id) => {
      if (!network) return null;
      const p = network.getPositions([id])[id];
      return { x: p.x / SCALE, y: p.y / SCALE };
    },
    pagePositionOf: (id) => {
      if (!network) return null;
      const p = network.canvasToDOM(network.getPositions([id])[id]);
      const box = $('map-canvas').getBoundingClientRect();
      return { x: box.left + p.x, y: box.top + p.y };
    },
    // The box of a device with its label, in page coordinates of the map element.
    boxOf: (id) => {
      if (!network) return null;
      const b = network.getBoundingBox(id);
      const topLeft = network.canvasToDOM({ x: b.left, y: b.top });
      const bottomRight = network.canvasToDOM({ x: b.right, y: b.bottom });
      return { left: topLeft.x, top: topLeft.y, right: bottomRight.x, bottom: bottomRight.y };
    },
    nodeCount: () => (nodes ? nodes.length : 0),
    edgeCount: () => (edges ? edges.length : 0),
  };

  start();
})();
