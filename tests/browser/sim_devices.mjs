// Simulated network devices for the browser tests: tests/peers/ssh_device.py started as a
// peer of the test, one settings file per device (the same defaults as the pytest
// fixtures), each device on its own free loopback port.
//
//   const devices = await startSimDevices(ctx, [{ hostname: 'SW-A' }, { hostname: 'SW-B' }]);
//   devices[0].port, devices[0].settings.password, devices[0].update({ running_config })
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

// Starts one simulator process serving every device of `specs`; stopped after the test.
export async function startSimDevices(ctx, specs, { protocol = 'ssh' } = {}) {
  const dir = ctx.makeTempDir('velmora-sim-');
  const files = specs.map((spec, i) => {
    const file = path.join(dir, `device-${i + 1}.json`);
    fs.writeFileSync(file, JSON.stringify(deviceSettings(spec), null, 2));
    return file;
  });
  const argv = [ctx.PYTHON, path.join(ctx.rootDir, 'tests', 'peers', 'ssh_device.py'), '--protocol', protocol];
  for (const file of files) argv.push('--config', file);
  const proc = ctx.startProcess(argv, { name: 'ssh_device' });
  await ctx.waitFor(() => proc.lines.filter((l) => /^\d+$/.test(l.trim())).length >= files.length || (proc.exited && Promise.reject(new Error('simulator exited:\n' + proc.output(40)))),
    { timeout: 60000, message: 'the simulated devices to listen' });
  const ports = proc.lines.filter((l) => /^\d+$/.test(l.trim())).map(Number);
  return files.map((file, i) => ({
    port: ports[i],
    file,
    get settings() { return JSON.parse(fs.readFileSync(file, 'utf8')); },
    update(changes) {
      const next = { ...JSON.parse(fs.readFileSync(file, 'utf8')), ...changes };
      fs.writeFileSync(file + '.tmp', JSON.stringify(next, null, 2));
      fs.renameSync(file + '.tmp', file);
    },
  }));
}

// Adds the simulated device to the inventory through the API; returns its id.
export async function addSimDevice(api, device, name, extra = {}) {
  const s = device.settings;
  const reply = await api.post('/api/network-devices', {
    name, ip: '127.0.0.1', username: s.username, password: s.password,
    enable_password: s.enable_password || '', port: device.port, protocol: 'ssh',
    device_type: 'Cisco IOS', device_model: 'SIM', backup_options: '{"running":true}', syslog_enabled: 1, ...extra,
  });
  if (!reply.success) throw new Error('adding ' + name + ' failed: ' + JSON.stringify(reply));
  const list = await api.get('/api/network-devices');
  return list.data.find((d) => d.name === name).id;
}
