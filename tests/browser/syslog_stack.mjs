// The syslog pages' test stack: the real dashboard and syslog receiver on one data folder,
// datagrams over loopback and SQL on switches.db.
import dgram from 'node:dgram';
import { execFileSync } from 'node:child_process';
import path from 'node:path';

// "Mmm dd HH:MM:SS" of the local time now, the header a device puts before its message.
export function header() {
  const d = new Date();
  const month = d.toLocaleString('en-US', { month: 'short' });
  const two = (n) => String(n).padStart(2, '0');
  return `${month} ${String(d.getDate()).padStart(2, ' ')} ${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}`;
}

export function sendDatagram(port, text, source = '127.0.0.1') {
  return new Promise((resolve, reject) => {
    const socket = dgram.createSocket('udp4');
    socket.bind(0, source, () => {
      socket.send(Buffer.from(text), port, '127.0.0.1', (err) => {
        socket.close();
        if (err) reject(err); else resolve();
      });
    });
  });
}

// Runs SQL on the dashboard's switches.db through Python's sqlite3 (the triggers run as for
// the receiver's inserts); returns the first column of the last statement's rows.
export function sql(ctx, dataFolder, statements) {
  const script = [
    'import sqlite3, sys, json',
    'db = sqlite3.connect(sys.argv[1], timeout=30)',
    'rows = []',
    'for s in json.loads(sys.argv[2]): rows = [r[0] for r in db.execute(s)]',
    'db.commit()',
    'print(json.dumps(rows))',
  ].join('\n');
  return JSON.parse(execFileSync(ctx.PYTHON, ['-c', script, path.join(dataFolder, 'switches.db'),
    JSON.stringify(statements)], { encoding: 'utf8' }));
}

export async function startStack(ctx) {
  const dashboard = await ctx.startDashboard();
  sql(ctx, dashboard.dataFolder, [
    "UPDATE system_settings SET setting_value = 'false' WHERE setting_key = 'syslog_protection_enabled'",
    "INSERT INTO switches (name, ip, username, password) VALUES ('core-1', '127.0.0.2', 'u', 'p')",
  ]);
  const port = await ctx.freeUdpPort();
  const receiver = ctx.startProcess([path.join(ctx.binDir, 'syslog-receiver')], {
    name: 'syslog-receiver',
    env: { PROGRAMDATA: dashboard.programData, VELMORA_SYSLOG_PORT: String(port) },
  });
  await receiver.waitForLine('Press Ctrl+C to stop the server', 30000);
  return { dashboard, port };
}

