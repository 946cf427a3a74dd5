// The trap receiver on its own, over a given snmp.db: the integration tests and the
// benchmark drive it through standard input, one command a line, and read "RESULT {json}"
// lines among the receiver's log lines.
//
//   snmp-trap-receiver --db PATH        (port: VELMORA_TRAP_PORT, else 162)
//   commands: status | start | stop | reload-filters | reload-credentials | quit
#include <iostream>
#include <string>

#include "snmp/store/snmp_database.hpp"
#include "snmp/traps/trap_control.hpp"
#include "snmp/traps/trap_receiver.hpp"
#include "util/console.hpp"
#include "util/json.hpp"

using namespace snmp;

namespace {

void result(const util::Json& json) { util::consoleLine("RESULT " + json.dump()); }

void reply(const traps::TrapControlReply& r) {
  result({{"success", r.success}, {"message", r.message}, {"status", traps::trapReceiverServiceStatus()}});
}

}  // namespace

int main(int argc, char** argv) {
  std::string dbPath;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--db") dbPath = argv[++i];
  if (dbPath.empty()) {
    std::cerr << "usage: snmp-trap-receiver --db PATH\n";
    return 2;
  }
  try {
    traps::initTrapModule();
    store::setGlobalSnmpDb(store::newSnmpDatabase(dbPath));
    traps::initTrapReceiverAtStartup(store::globalSnmpDb());
    result(traps::trapReceiverServiceStatus());
    std::string line;
    while (std::getline(std::cin, line)) {
      if (line == "status") result(traps::trapReceiverServiceStatus());
      else if (line == "start") reply(traps::startTrapReceiverService());
      else if (line == "stop") reply(traps::stopTrapReceiverService());
      else if (line == "reload-filters") traps::reloadTrapFiltersIfReceiver(), result({{"success", true}});
      else if (line == "reload-credentials") traps::reloadTrapCredentialsIfReceiver(), result({{"success", true}});
      else if (line == "quit") break;
      else result({{"success", false}, {"message", "unknown command: " + line}});
    }
    traps::stopTrapReceiverService();
    traps::trapReceiverRefAssign(nullptr);
    return 0;
  } catch (const std::exception& e) {
    util::consoleErrorLine(std::string("snmp-trap-receiver: ") + e.what());
    return 1;
  }
}
