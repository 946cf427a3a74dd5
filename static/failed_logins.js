/*
 * Failed logins: messages that match the failed-authentication patterns a page at a time
 * (/api/failed-logins), narrowed by a device from /api/failed-logins/devices. Read-only for
 * every role.
 */
SyslogViews.pagedList({
  endpoint: '/api/failed-logins', devicesEndpoint: '/api/failed-logins/devices',
  arrayKey: 'logins', noun: 'failed logins', withCode: false, severity: false,
});
