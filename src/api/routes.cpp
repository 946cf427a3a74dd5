/*
 * Builds the dashboard's whole route table by calling each group's registration function in a
 * fixed sequence. Because dispatch tries routes in the order they were added, this sequence
 * decides which route wins when an exact path and a pattern overlap.
 */
#include "api/routes.hpp"

namespace api {

std::shared_ptr<const RouteTable> buildRouteTable() {
  // Mutable only while the groups register; it is returned as a pointer to const, so the table is
  // read-only afterwards.
  auto table = std::make_shared<RouteTable>();
  registerSessionRoutes(*table);  // /api/users/current before /api/users/@id
  registerUserRoutes(*table);
  registerDeviceRoutes(*table);
  registerDeviceGroupRoutes(*table);
  registerBackupProfileRoutes(*table);
  registerBackupRoutes(*table);
  registerRestoreRoutes(*table);
  registerBatchRoutes(*table);
  registerMailRoutes(*table);
  registerReportRoutes(*table);
  registerSystemBackupRoutes(*table);
  registerFileDialogRoutes(*table);
  registerConfigFilesBackupRoutes(*table);
  registerTableBackupRoutes(*table);
  registerSyslogBackupRoutes(*table);
  registerSettingsRoutes(*table);
  registerSyslogRoutes(*table);
  registerNetMapRoutes(*table);
  registerDiscoveryRoutes(*table);
  registerSnmpRoutes(*table);
  registerPageRoutes(*table);
  registerPagePatternRoutes(*table);  // the catch-alls stay the last GET routes
  return table;
}

}  // namespace api
