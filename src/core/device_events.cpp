/*
 * Keeps subscribers in the order they subscribed and passes every one the same outcome map for
 * each event; the clean-up helpers turn a thrown std::exception into a console warning.
 */
#include "core/device_events.hpp"

#include <utility>
#include <vector>

#include "util/console.hpp"

namespace core {
namespace {

std::vector<std::pair<std::string, DeviceSubscriber>>& subscribers() {
  // Built on first use, so it exists whichever file subscribes first.
  static std::vector<std::pair<std::string, DeviceSubscriber>> list;
  return list;
}

}  // namespace

void subscribeToDeviceEvents(const std::string& name, DeviceSubscriber subscriber) {
  subscribers().emplace_back(name, std::move(subscriber));
}

DeviceEventOutcome publishDeviceEvent(const DeviceEvent& event) {
  DeviceEventOutcome outcome;
  // An exception from one subscriber skips the later ones; a name subscribed twice writes into one
  // outcome entry.
  for (const auto& [name, subscriber] : subscribers()) subscriber(event, outcome);
  return outcome;
}

void deviceCleanupLine(const std::string& line) { util::consoleLine("[Delete Device] " + line); }

void deviceCleanupStep(const std::function<void()>& step, const std::string& warning) {
  try {
    step();
  } catch (const std::exception& e) {
    deviceCleanupLine(warning + e.what());
  }
}

}  // namespace core
