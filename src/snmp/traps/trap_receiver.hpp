// The trap receiver service: one UDP socket on all IPv4 interfaces and one thread that takes
// every datagram through decoding, the filters, the trap history, alerts and mails.
//
// Contract: one receiver per dashboard (globalTrapReceiver). startTrapReceiver starts the
// thread and returns once the socket is bound (trsRunning) or has failed (trsError, with
// lastError); it never starts a second thread. stopTrapReceiver wakes the thread at once,
// joins it and returns trsStopped. The thread blocks in its receive with a timeout and
// never sleeps per datagram; an error of one datagram is logged and the next is taken; a
// socket that cannot be made or bound ends in trsError, never the process. Counters are
// never reset. State, counters and the thread are guarded by the receiver's locks; start
// and stop are serialised. Thread-safe.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

#include "snmp/store/snmp_database.hpp"
#include "util/json_fwd.hpp"
#include "util/time_format.hpp"

namespace snmp::traps {

enum TrapReceiverState : std::uint8_t { trsStopped = 0, trsRunning = 1, trsError = 2 };
std::string trapReceiverStateName(TrapReceiverState state);

// VELMORA_TRAP_PORT when it holds a port number, else 162.
std::int64_t trapPort();

class TrapReceiver {
 public:
  TrapReceiver(store::SnmpDatabasePtr db, std::int64_t port);
  ~TrapReceiver();
  TrapReceiver(const TrapReceiver&) = delete;
  TrapReceiver& operator=(const TrapReceiver&) = delete;

  TrapReceiverState start();
  TrapReceiverState stop();

  std::int64_t port() const { return port_; }
  TrapReceiverState state() const;
  std::string lastError() const;
  std::int64_t trapCount() const;
  std::optional<util::TimePoint> lastTrapTime() const;
  store::SnmpDatabase& db() const { return *db_; }

  // One datagram through the pipeline, on the calling thread.
  void handlePacket(std::string_view data, const std::string& sourceIp);

 private:
  void run(std::stop_token stop);
  void setState(TrapReceiverState state, std::string error = {});
  void countTrap();

  const store::SnmpDatabasePtr db_;
  const std::int64_t port_;
  std::mutex controlMutex_;  // serialises start and stop; held while the thread is made or joined
  mutable std::mutex lock_;
  std::condition_variable stateChanged_;
  TrapReceiverState state_ = trsStopped;  // guarded by lock_
  bool settled_ = true;                   // guarded by lock_: the thread has bound or failed
  std::string lastError_;                 // guarded by lock_
  std::int64_t trapCount_ = 0;            // guarded by lock_
  std::optional<util::TimePoint> lastTrapTime_;  // guarded by lock_
  std::jthread thread_;                   // guarded by controlMutex_
};

using TrapReceiverPtr = std::shared_ptr<TrapReceiver>;

void initTrapModule();
// Creates the trap tables and loads the credentials and the filters; no socket, no thread.
TrapReceiverPtr newTrapReceiver(store::SnmpDatabasePtr db, std::int64_t port);
TrapReceiverState startTrapReceiver(TrapReceiver& receiver);
TrapReceiverState stopTrapReceiver(TrapReceiver& receiver);
// {"running","state","port","trapCount","lastTrapTime"}.
util::Json getTrapReceiverStatus(const TrapReceiver& receiver);
void handleTrapPacket(TrapReceiver& receiver, std::string_view data, const std::string& sourceIp);

TrapReceiverPtr globalTrapReceiver();
void trapReceiverRefAssign(TrapReceiverPtr receiver);

}  // namespace snmp::traps
