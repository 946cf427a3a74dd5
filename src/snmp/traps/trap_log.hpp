// The trap receiver's one log routine: every line goes to the console and is appended to
// snmp_traps.log beside the program.
//
// Contract: the file is opened on the first line of the process (a banner of three lines
// goes to the file first) and stays open; a file that cannot be opened or written never
// stops a line from reaching the console, and opening is retried with every line until it
// succeeds. Callers pass the bare message; the time stamp is added here. Lines of different
// threads are never mixed. Thread-safe; takes the console lock, no lock of the trap code.
#pragma once

#include <filesystem>
#include <string_view>

namespace snmp::traps {

// Program folder / "snmp_traps.log".
std::filesystem::path trapLogPath();
// Opens the log when it is not open yet; failures are swallowed.
void initTrapLog();
void trapLog(std::string_view message);

}  // namespace snmp::traps
