/*
 * The menu of the application shell: every page of the dashboard, grouped by what an
 * engineer is doing. The shell (simple_menu.js) and menu_debug.html both read this list,
 * so a page added to the dashboard is added here once.
 *
 * Entry fields: page (file name without ".html"), title, and syslogOnlyBlocked for the
 * pages that the server refuses while syslog-only mode is on.
 */
(function () {
  'use strict';

  const sections = [
    {
      id: 'overview',
      title: 'Overview',
      items: [
        { page: 'dashboard', title: 'Dashboard', syslogOnlyBlocked: true },
      ],
    },
    {
      id: 'syslog',
      title: 'Syslog',
      items: [
        { page: 'syslog', title: 'Syslog Messages' },
        { page: 'syslog_dashboard', title: 'Syslog Dashboard' },
        { page: 'syslog_analysis', title: 'Syslog Analysis' },
      ],
    },
    {
      id: 'security',
      title: 'Security',
      items: [
        { page: 'security_dashboard', title: 'Security Dashboard' },
        { page: 'security_events', title: 'Security Events' },
        { page: 'failed_logins', title: 'Failed Logins' },
      ],
    },
    {
      id: 'monitoring',
      title: 'Monitoring',
      items: [
        { page: 'snmp_monitoring', title: 'SNMP Monitoring' },
        { page: 'network_map', title: 'Network Map' },
      ],
    },
    {
      id: 'backups',
      title: 'Backups & Changes',
      items: [
        { page: 'backup_operations', title: 'Backup Operations', syslogOnlyBlocked: true },
        { page: 'backup_history', title: 'Backup History', syslogOnlyBlocked: true },
        { page: 'backup_compliance', title: 'Backup Compliance', syslogOnlyBlocked: true },
        { page: 'configuration_changes', title: 'Configuration Changes', syslogOnlyBlocked: true },
        { page: 'configuration_timeline', title: 'Configuration Timeline', syslogOnlyBlocked: true },
        { page: 'restore_insights', title: 'Restore Insights', syslogOnlyBlocked: true },
        { page: 'reports', title: 'Reports', syslogOnlyBlocked: true },
      ],
    },
    {
      id: 'inventory',
      title: 'Inventory',
      items: [
        { page: 'network_devices', title: 'Network Devices' },
        { page: 'device_groups', title: 'Device Groups', syslogOnlyBlocked: true },
        { page: 'backup_profiles', title: 'Backup Profiles', syslogOnlyBlocked: true },
        { page: 'batch_processing', title: 'Batch Processing' },
      ],
    },
    {
      id: 'administration',
      title: 'Administration',
      items: [
        { page: 'system_backup', title: 'System Backup' },
        { page: 'email_settings', title: 'Email Settings' },
        { page: 'system_settings', title: 'System Settings' },
        { page: 'user_management', title: 'User Management' },
      ],
    },
  ];

  for (const section of sections) {
    for (const item of section.items) {
      item.url = '/' + item.page + '.html';
      item.section = section.id;
    }
  }

  const CommonMenu = {
    sections,

    items() {
      return sections.flatMap((s) => s.items);
    },

    find(page) {
      return CommonMenu.items().find((item) => item.page === page) || null;
    },

    // The page the shell opens when the address names none.
    defaultPage(syslogOnly) {
      return syslogOnly ? 'syslog_dashboard' : 'dashboard';
    },
  };

  window.CommonMenu = CommonMenu;
})();
