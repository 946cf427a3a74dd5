// The route groups of the dashboard and the function that assembles them in table order.
// Each group lives in its own file; later subsystems add their group here.
#pragma once

#include <memory>

#include "api/route_table.hpp"

namespace api {

void registerSessionRoutes(RouteTable& table);
void registerPageRoutes(RouteTable& table);        // fixed page, style and script routes
void registerPagePatternRoutes(RouteTable& table); // the four catch-alls; always last of GET
void registerUserRoutes(RouteTable& table);
void registerDeviceRoutes(RouteTable& table);        // inventory
void registerDeviceGroupRoutes(RouteTable& table);
void registerBackupProfileRoutes(RouteTable& table);
void registerBackupRoutes(RouteTable& table);        // backup start, progress, log, download
void registerRestoreRoutes(RouteTable& table);       // live compare, restore start and progress
void registerBatchRoutes(RouteTable& table);         // batch start and progress
void registerMailRoutes(RouteTable& table);
void registerReportRoutes(RouteTable& table);
void registerSystemBackupRoutes(RouteTable& table);       // system archives and restore marker
void registerFileDialogRoutes(RouteTable& table);
void registerConfigFilesBackupRoutes(RouteTable& table);  // configuration-file export/import
void registerTableBackupRoutes(RouteTable& table);        // table export/import
void registerSyslogBackupRoutes(RouteTable& table);       // syslog message export/import
void registerSettingsRoutes(RouteTable& table);  // system settings, syslog filters, notify, health
void registerSyslogRoutes(RouteTable& table);        // message browser, statistics, device search
void registerNetMapRoutes(RouteTable& table);        // network map: topology, layout, links, devices
void registerDiscoveryRoutes(RouteTable& table);     // discovery tasks, scans, discovered devices
void registerSnmpRoutes(RouteTable& table);          // SNMP settings, queries, alerts, traps, device data

// Every route in table order.
std::shared_ptr<const RouteTable> buildRouteTable();

}  // namespace api
