// The SNMP route groups, registered together by registerSnmpRoutes (routes.hpp).
#pragma once

#include "api/route_table.hpp"

namespace api {

void registerSnmpSettingsRoutes(RouteTable& table);  // settings, queries, poller, overview
void registerSnmpAlertRoutes(RouteTable& table);     // alerts, trap history, filters, receiver
void registerSnmpDeviceRoutes(RouteTable& table);    // device data and per-device actions

}  // namespace api
