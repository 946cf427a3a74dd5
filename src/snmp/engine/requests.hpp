// GET, GETNEXT and GETBULK requests, version 2c with a community and version 3 with USM.
//
// Contract: each call builds and encodes one request (one request-id, for version 3 one
// msgID and one salt), sends the same bytes on each of `options.retries` attempts with a
// 100 ms pause after a failed one, waits `options.timeoutMs` per attempt, and returns an
// SnmpResult; nothing is thrown for an SNMP, network or resource failure. An answer that is
// received ends the call whatever it says: only failed exchanges are repeated.
//
// Version 3 takes the agent's engine from the cache or discovers it (one exchange), takes
// the user's keys from the key cache, and accepts an answer only when its msgID and
// request-id match and, at authNoPriv and authPriv, its digest checks out (at authPriv it
// must also be encrypted). A Report becomes an error naming its counter; a time-window or
// unknown-engine Report refreshes the engine and the request is sent once more. A request
// whose security level cannot be honoured (no password, no protocol, a cipher failure) is
// refused before anything is sent.
//
// Safe to call from many threads at once; each call has its own sockets, except a GET made
// in a caller's SnmpV3Session.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "snmp/engine/records.hpp"

namespace snmp {

class UdpSession;

// A caller's series of version 3 requests to one agent (a repeated GET, a poll of one
// device): the agent's address is resolved once and one socket is kept from request to
// request, as a walk keeps it, instead of a socket opened, connected and closed for each.
// A late or duplicated answer to an earlier request of the session is dropped by its msgID
// (UdpSession); a failed exchange closes the socket, so the next attempt starts on a new
// one. The requests, results and console lines are those of the calls without a session.
// One thread at a time: a caller with several threads holds one session per thread.
class SnmpV3Session {
 public:
  explicit SnmpV3Session(std::string host);
  ~SnmpV3Session();
  SnmpV3Session(const SnmpV3Session&) = delete;
  SnmpV3Session& operator=(const SnmpV3Session&) = delete;

  const std::string& host() const { return host_; }
  // The session's exchanges with the agent's `port`; another port than the last starts over.
  UdpSession& exchanges(std::uint16_t port);

 private:
  std::string host_;
  std::unique_ptr<UdpSession> udp_;
};

SnmpResult snmpGet(const std::string& host, const std::string& community, const std::vector<Oid>& oids,
                   const SnmpOptions& options);
SnmpResult snmpGetNext(const std::string& host, const std::string& community, const std::vector<Oid>& oids,
                       const SnmpOptions& options);
SnmpResult snmpGetBulk(const std::string& host, const std::string& community, const std::vector<Oid>& oids,
                       std::int32_t nonRepeaters, std::int32_t maxRepetitions, const SnmpOptions& options);

SnmpResult snmpV3Get(const std::string& host, const SnmpV3Credentials& credentials, const std::vector<Oid>& oids,
                     const SnmpOptions& options);
// The same GET to session.host(), on the session's socket.
SnmpResult snmpV3Get(SnmpV3Session& session, const SnmpV3Credentials& credentials, const std::vector<Oid>& oids,
                     const SnmpOptions& options);
SnmpResult snmpV3GetNext(const std::string& host, const SnmpV3Credentials& credentials, const std::vector<Oid>& oids,
                         const SnmpOptions& options);
SnmpResult snmpV3GetBulk(const std::string& host, const SnmpV3Credentials& credentials, const std::vector<Oid>& oids,
                         std::int32_t nonRepeaters, std::int32_t maxRepetitions, const SnmpOptions& options);

// Why a set of credentials cannot be used at its security level, or "" when it can.
std::string credentialsProblem(const SnmpV3Credentials& credentials);

}  // namespace snmp
