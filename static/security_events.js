/*
 * Security events: messages of severity 0 to 3 a page at a time (/api/security-events),
 * narrowed by severity and by a device from /api/security-events/devices. Read-only for
 * every role.
 */
SyslogViews.pagedList({
  endpoint: '/api/security-events', devicesEndpoint: '/api/security-events/devices',
  arrayKey: 'events', noun: 'security events', withCode: true, severity: true,
});
