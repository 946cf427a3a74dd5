// Simulated network devices for the browser tests: tests/peers/ssh_device.py started as a
// peer of the test, one settings file per device (the same defaults as the pytest
// fixtures), each device on a loopback address of its own.
//
//   const devices = await startSimDevices(ctx, [{ hostname: 'SW-A' }, { hostname: 'SW-B' }]);
//   devices[0].host, devices[0].port, devices[0].settings.password, devices[0].update({ running_config })
import fs from 'node:fs';
import path from 'node:path';

export const SAMPLE_RUNNING = (hostname) => `!
version 15.2
service timestamps log datetime msec
hostname ${hostname}
!
interface GigabitEthernet0/1
 description uplink to core
 switchport mode trunk
!
interface GigabitEthernet0/2
 description office
 switchport access vlan 20
!
ip domain-name example.net
logging host 192.0.2.10
!
line vty 0 4
 transport input ssh
 login local
!
end
`;

export function deviceSettings(overrides = {}) {
  const hostname = overrides.hostname || 'R1';
  return {
    hostname,
    username: 'admin',
    password: 'Secr3t-pw',
    enable_password: 'En4ble-pw',
    privileged_login: false,
    running_config: SAMPLE_RUNNING(hostname),
    ...overrides,
  };
}

// The inventory keeps one device per address, and the browser tests share one dashboard:
// every simulated device gets a loopback address of its own (all of 127/8 is local).
const usedHosts = new Set();
function freshLoopback() {
  for (;;) {
    const host = `127.${1 + Math.floor(Math.random() * 254)}.${Math.floor(Math.random() * 256)}.${1 + Math.floor(Math.random() * 254)}`;
    if (!usedHosts.has(host)) {
      usedHosts.add(host);
      return host;
    }
  }
}

// Starts the devices of `specs` (one simulator process each, on its own address and a
// free port); all stopped after the test.
export async function startSimDevices(ctx, specs, { protocol = 'ssh' } = {}) {
  const dir = ctx.makeTempDir('velmora-sim-');
  const script = path.join(ctx.rootDir, 'tests', 'peers', 'ssh_device.py');
  const devices = [];
  for (const [i, spec] of specs.entries()) {
    const file = path.join(dir, `device-${i + 1}.json`);
    fs.writeFileSync(file, JSON.stringify(deviceSettings(spec), null, 2));
    const host = freshLoopback();
    const proc = ctx.startProcess([ctx.PYTHON, script, '--protocol', protocol, '--host', host, '--config', file],
      { name: 'ssh_device' });
    const line = await proc.waitForLine(/^\d+$/, 60000);
    devices.push({
      host,
      port: Number(line.trim()),
      file,
      get settings() { return JSON.parse(fs.readFileSync(file, 'utf8')); },
      update(changes) {
        const next = { ...JSON.parse(fs.readFileSync(file, 'utf8')), ...changes };
        fs.writeFileSync(file + '.tmp', JSON.stringify(next, null, 2));
        fs.renameSync(file + '.tmp', file);
      },
    });
  }
  return devices;
}

// Adds the simulated device to the inventory through the API; returns its id.
export async function addSimDevice(api, device, name, extra = {}) {
  const s = device.settings;
  const reply = await api.post('/api/network-devices', {
    name, ip: device.host, username: s.username, password: s.password,
    enable_password: s.enable_password || '', port: device.port, protocol: 'ssh',
    device_type: 'Cisco IOS', device_model: 'SIM', backup_options: '{"running":true}', syslog_enabled: 1, ...extra,
  });
  if (!reply.success) throw new Error('adding ' + name + ' failed: ' + JSON.stringify(reply));
  const list = await api.get('/api/network-devices');
  return list.data.find((d) => d.name === name).id;
}
