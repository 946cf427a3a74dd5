// The dashboard's way into SNMP monitoring: the start-up (store, device copy, poller and its
// thread, the trap receiver), the full device synchronisation and the connection tests of the
// SNMP settings page. Per-device synchronisation goes through the device events
// (api/device_sync_hooks.hpp), not through here.
//
// Contract: initSnmpSubsystem runs once, on the main thread, before the HTTP server serves;
// it publishes globalSnmpDb() and globalPoller() and prints its "[SNMP]" lines through the
// console writer. It returns true when the store is open and the poller's thread runs; a
// trap receiver that fails to start is reported and does not change the result. The tests
// never throw: every outcome is an SnmpTestResult. Everything else runs on the caller's
// thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "snmp/engine/records.hpp"
#include "snmp/store/snmp_database.hpp"

namespace snmp::monitoring {

// The trap receiver's start, plugged in by the program before the start-up (it lives in a
// library of its own). It creates, publishes and starts the receiver over the given store
// and prints its own "[SNMP]" lines, the non-fatal failure included; an error it throws
// anyway is printed as that failure. Unset, the start-up starts no receiver.
using TrapReceiverStart = std::function<void(const store::SnmpDatabasePtr& store)>;
void setTrapReceiverStart(TrapReceiverStart start);

bool initSnmpSubsystem(const std::string& switchesDbPath);
// The same in two halves, for a start-up that runs the first beside other work with its lines
// held: the first opens and publishes the store, copies the devices and starts the poller
// (true when all of that worked; it prints the failure otherwise); the second, given that
// result, starts the trap receiver and reports. The receiver's thread prints as it starts, so
// the second half runs where its lines belong.
bool beginSnmpSubsystem(const std::string& switchesDbPath);
bool finishSnmpSubsystem(bool begun);
// Stops the poller and waits for its thread; for the program's orderly end.
void shutdownSnmpSubsystem();

// Every inventory device into the SNMP store; nothing (silently) while the store is not open.
void syncAllDevicesToSnmp(const std::string& switchesDbPath);

struct SnmpTestResult {
  bool success = false;
  std::string message;
  std::int64_t responseTimeMs = 0;  // whole milliseconds, truncated
};

SnmpTestResult testSnmpConnection(const std::string& host, const std::string& community, std::int64_t port);
// The names are matched after lower-casing; an unknown protocol name means none (unlike the
// settings file, whose reader takes SHA and AES), an unknown level authPriv.
SnmpTestResult testSnmpConnectionV3(const std::string& host, const std::string& userName,
                                    const std::string& authProtocolName, const std::string& authPassword,
                                    const std::string& privProtocolName, const std::string& privPassword,
                                    const std::string& securityLevelName, std::int64_t port);

}  // namespace snmp::monitoring
