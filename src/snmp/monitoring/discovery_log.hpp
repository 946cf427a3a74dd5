// The SNMP polls' trace in discovery_debug.log (data folder): one time-stamped line per call,
// "[yyyy-MM-dd HH:mm:ss] " + the message as given (the polls put their own tags in it).
//
// Contract: the network map's writers append to the same file through the same writer, so
// the file is opened once, kept open, and each whole line is written under one lock: lines
// of different threads never interleave. Never fails its caller: a line that cannot be
// written is dropped, and the next call tries to open the file again. Thread-safe.
#pragma once

#include <string_view>

namespace snmp::monitoring {

void openDiscoveryLog();
void discoveryLog(std::string_view message);

}  // namespace snmp::monitoring
