// The CREATE statements of the dashboard's tables in switches.db and users.db, kept as
// data apart from the bootstrap that runs them. Each constant is one statement.
#pragma once

#include <string>
#include <string_view>

namespace core::schema {

// switches.db
extern const std::string_view kSwitches;
extern const std::string_view kBackups;
// The reports read backups by device and by time window; status rides along so that counting
// outcomes needs no visit to the table rows.
extern const std::string_view kBackupsIndexes[2];
extern const std::string_view kBackupProfiles;
extern const std::string_view kSwitchProfileMap;
extern const std::string_view kBackupProgress;
extern const std::string_view kBackupLog;
extern const std::string_view kBackupLogIndexes[2];
extern const std::string_view kRestoreProgress;
extern const std::string_view kRestoreLog;
extern const std::string_view kRestoreLogIndexes[2];
extern const std::string_view kRestores;
extern const std::string_view kRestoresIndexes[3];
extern const std::string_view kPingResults;
extern const std::string_view kPingResultsIndexes[4];
extern const std::string_view kSystemSettings;
extern const std::string_view kSystemSettingsSeeds[2];  // syslog_protection_enabled, syslog_only_mode
extern const std::string_view kDeviceGroups;
extern const std::string_view kDeviceGroupMap;
extern const std::string_view kTopologyDevices;
extern const std::string_view kTopologyLinks;
extern const std::string_view kTopologySettings;
extern const std::string_view kTopologyIndexes[3];

// syslog tables that the dashboard creates or checks
extern const std::string_view kSyslogMessages;
extern const std::string_view kSyslogBasicIndexes[5];
extern const std::string_view kSyslogDashboardIndexes[5];
extern const std::string_view kSyslogAnalysisIndexes[5];
extern const std::string_view kSyslogStatistics;
// The statistics rows seeded with 0: the first three with the table, the rest with the
// hourly table.
extern const std::string_view kSyslogStatisticsKeys[7];
extern const std::string_view kSyslogDeviceSummary;
extern const std::string_view kSyslogSeveritySummary;
extern const std::string_view kSyslogStatsHourly;
extern const std::string_view kSyslogStatsHourlyIndexes[3];
extern const std::string_view kSyslogTriggerNames[3];
extern const std::string_view kSyslogTriggers[3];
// The recounts of the summary tables, shared by the start-up fill and the statistics threads.
// Day windows compare the stored local-time texts with the local time a day ago.
extern const std::string_view kSyslogTotalRecount;
extern const std::string_view kSyslogDayRecount;
extern const std::string_view kSyslogDeviceCount;
// The two fills, each without its leading "INSERT" or "INSERT OR REPLACE".
extern const std::string_view kSyslogDeviceSummaryFill;
extern const std::string_view kSyslogSeveritySummaryFill;

// The dashboard's syslog layout as one SQL script: switches, system_settings with its seeds,
// syslog_messages with its fifteen indexes, the statistics and summary tables with their
// seed rows and the three triggers, in the order the dashboard creates them. The syslog
// receiver's tests and benchmark load it to work on a database the dashboard made first.
std::string dashboardSyslogScript();

// users.db
extern const std::string_view kUsers;
extern const std::string_view kSessions;
extern const std::string_view kUsersIndexes[3];  // idx_sessions_token, idx_sessions_user, idx_users_username

}  // namespace core::schema
