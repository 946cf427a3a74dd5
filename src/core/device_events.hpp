// Device lifecycle events: adding, changing and removing a device of the inventory raises
// one event, and every subsystem that keeps something per device (syslog's rows, the SNMP
// store, the network map) subscribes once at start-up instead of being called by the
// device routes.
//
// Phases of a removal: `Removing` runs inside the switches.db transaction that deletes the
// device (on the connection in the event), for subscribers whose rows live in switches.db,
// so a failure there rolls back with the rest; `Removed` runs after that transaction has
// committed, for subscribers with their own databases. `Added` and `Changed` run after the
// device's row has committed.
//
// A subscriber owns its errors: it logs them and reports a failure text in the event's
// outcome under its name rather than throwing (an exception that escapes reaches the route
// and fails the request). Subscribers run in the order they subscribed, on the route's
// thread. Subscribe only during start-up, before the HTTP server serves; afterwards the
// list is only read, from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace util {
class Database;
}

namespace core {

struct DeviceEvent {
  enum class Kind { Added, Changed, Removing, Removed };
  Kind kind = Kind::Added;
  std::int64_t id = 0;
  std::string ip;
  std::string name;
  util::Database* db = nullptr;  // Removing: the connection holding the open transaction
};

// Failure texts by subscriber name; empty when every subscriber did its part.
using DeviceEventOutcome = std::map<std::string, std::string>;

using DeviceSubscriber = std::function<void(const DeviceEvent&, DeviceEventOutcome&)>;

void subscribeToDeviceEvents(const std::string& name, DeviceSubscriber subscriber);
DeviceEventOutcome publishDeviceEvent(const DeviceEvent& event);

// One step of a removal's clean-up, as every subscriber words it: runs on its own, and a
// failure prints "[Delete Device] " + warning + the reason and lets the next step run.
void deviceCleanupStep(const std::function<void()>& step, const std::string& warning);
// "[Delete Device] " + line.
void deviceCleanupLine(const std::string& line);

}  // namespace core
