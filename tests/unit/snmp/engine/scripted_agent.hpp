// A scripted SNMP agent on a loopback UDP port for the engine's misbehaviour tests.
//
// Each datagram received is recorded and handed to the script, which returns the replies
// to send (none for silence). A reply can be sent from a second socket, i.e. from another
// port than the one the request went to. Replies go out in order; the agent runs on its
// own thread until destroyed.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "snmp/engine/records.hpp"

namespace snmp::testing {

struct Reply {
  Bytes data;
  bool fromOtherPort = false;
};

class ScriptedAgent {
 public:
  // script(request bytes, index of the datagram from 0) -> replies
  using Script = std::function<std::vector<Reply>(const Bytes& request, int index)>;

  explicit ScriptedAgent(Script script);
  ~ScriptedAgent();
  ScriptedAgent(const ScriptedAgent&) = delete;
  ScriptedAgent& operator=(const ScriptedAgent&) = delete;

  std::uint16_t port() const { return port_; }
  std::vector<Bytes> received() const;
  int receivedCount() const;
  std::size_t senderPortCount() const;  // how many source ports the requests came from

 private:
  void run();

  Script script_;
  int fd_ = -1;
  int otherFd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<Bytes> received_;
  std::set<std::uint16_t> senderPorts_;
  std::thread thread_;
};

// Options for a test exchange with the agent: short time-outs, the given attempts.
SnmpOptions agentOptions(const ScriptedAgent& agent, std::int64_t retries = 1, std::int64_t timeoutMs = 300);

}  // namespace snmp::testing
