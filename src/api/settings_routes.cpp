// System settings, syslog retention and upkeep, syslog filters, the receiver's notification
// and the server's health. The settings library builds every answer; the mail library
// mails the notification. Changes need an operator or administrator (the switches,
// retention and the statistics rebuild an administrator); the notification is taken only
// from a loopback peer, since only the local syslog receiver sends it.
#include "api/device_sync_hooks.hpp"
#include "api/routes.hpp"
#include "mail/route_replies.hpp"
#include "settings/health.hpp"
#include "settings/syslog_filters.hpp"
#include "settings/syslog_upkeep.hpp"
#include "settings/system_settings.hpp"
#include "util/json.hpp"

namespace api {

void registerSettingsRoutes(RouteTable& t) {
  t.add("GET", "/api/system-settings", Guard::Session,
        [](const Request&, Answer& res) { res.json(settings::systemSettingsReply()); });
  t.add("POST", "/api/system-settings", Guard::Admin,
        [](const Request& req, Answer& res) { res.json(settings::saveSystemSettingsReply(req.body)); });

  t.add("GET", "/api/syslog-retention", Guard::Session,
        [](const Request&, Answer& res) { res.json(settings::retentionReply()); });
  t.add("POST", "/api/syslog-retention", Guard::Admin,
        [](const Request& req, Answer& res) { res.json(settings::saveRetentionReply(req.body)); });
  t.add("POST", "/api/syslog-retention/cleanup-now", Guard::OperatorOrAdmin,
        [](const Request&, Answer& res) { res.json(settings::cleanupNowReply()); });
  t.add("POST", "/api/syslog/populate-statistics", Guard::Admin,
        [](const Request&, Answer& res) { res.json(settings::populateStatisticsReply()); });

  // The fixed paths before the "@id" patterns.
  t.add("GET", "/api/syslog/filters", Guard::Session,
        [](const Request&, Answer& res) { res.json(settings::syslogFiltersReply()); });
  t.add("POST", "/api/syslog/filters", Guard::OperatorOrAdmin,
        [](const Request& req, Answer& res) { res.json(settings::addSyslogFilterReply(req.body)); });
  t.add("POST", "/api/syslog/filters/test", Guard::Session,
        [](const Request& req, Answer& res) { res.json(settings::testSyslogFilterReply(req.body)); });
  t.add("GET", "/api/syslog/filters/stats", Guard::Session,
        [](const Request&, Answer& res) { res.json(settings::syslogFilterStatsReply()); });
  t.add("PUT", "/api/syslog/filters/@id", Guard::OperatorOrAdmin, [](const Request& req, Answer& res) {
    res.json(settings::updateSyslogFilterReply(req.param("id"), req.body));
  });
  t.add("DELETE", "/api/syslog/filters/@id", Guard::OperatorOrAdmin,
        [](const Request& req, Answer& res) { res.json(settings::deleteSyslogFilterReply(req.param("id"))); });

  t.add("POST", "/api/syslog/notify", Guard::Loopback,
        [](const Request& req, Answer& res) { res.json(mail::syslogNotifyRequestReply(req.body)); });

  t.add("GET", "/api/health", Guard::Open,
        [](const Request&, Answer& res) { res.json(settings::healthReply(snmpStoreOpen())); });
  t.add("GET", "/api/server-stats", Guard::Session,
        [](const Request&, Answer& res) { res.json(settings::serverStatsReply()); });
}

}  // namespace api
