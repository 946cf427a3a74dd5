// Version 3 requests with the user-based security model.
//
// One call: engine (cache or discovery), keys (key cache), one message encoded once, the
// attempts, then the answer is accepted only if it is ours and genuine: msgID and
// request-id match, and at authNoPriv/authPriv the digest is checked before anything else
// is read (authPriv answers must be encrypted too). Reports become errors naming their
// counter. A time-window Report (authenticated) or an unknown-engine Report means the
// cached engine is stale: the engine is refreshed from the Report, as RFC 3414 does for
// time synchronisation, and the request is rebuilt and sent once more.
#include <fmt/format.h>

#include <functional>
#include <optional>

#include "snmp/engine/debug.hpp"
#include "snmp/engine/engine_discovery.hpp"
#include "snmp/engine/message.hpp"
#include "snmp/engine/request_support.hpp"
#include "snmp/engine/requests.hpp"
#include "snmp/engine/usm_crypto.hpp"
#include "snmp/engine/usm_keys.hpp"
#include "snmp/engine/usm_reports.hpp"
#include "util/console.hpp"

namespace snmp {
namespace {

using detail::Clock;

// A GET's console line, formatted on the stack rather than into a string of its own.
template <typename... Args>
void line(fmt::format_string<Args...> format, Args&&... args) {
  // memory_buffer keeps short text in its inline storage and uses the heap only when a line
  // outgrows it.
  fmt::memory_buffer text;
  fmt::format_to(fmt::appender(text), format, std::forward<Args>(args)...);
  util::consoleLine(std::string_view(text.data(), text.size()));
}

// True for the two levels that carry a digest. noAuthNoPriv, and any value outside the enum, give
// false.
bool wantsAuth(SnmpSecurityLevel level) { return level == slAuthNoPriv || level == slAuthPriv; }

// One request's arguments. The reference members must outlive the call; each entry point builds
// the struct and passes it straight to guarded.
struct V3Call {
  const std::string& host;
  const SnmpV3Credentials& credentials;
  const std::vector<Oid>& oids;
  std::uint8_t pduType;
  std::int32_t nonRepeaters;
  std::int32_t maxRepetitions;
  const SnmpOptions& options;
  bool verbose;  // the GET's own console lines
  UdpSession* session = nullptr;  // a walk's; none: the request opens its own
  // Consulted only when session is null. In that case its socket for the agent's port is used
  // instead of a socket opened per call.
  SnmpV3Session* callerSession = nullptr;  // a caller's series of GETs, for the agent's port
};

// processAnswer's verdict. refreshedEngine makes userRequest store the engine and send the request
// once more.
struct AnswerOutcome {
  SnmpResult result;
  std::optional<EngineInfo> refreshedEngine;  // set when the cached engine proved stale
};

AnswerOutcome failure(std::string error) {
  AnswerOutcome o;
  o.result.error = std::move(error);
  return o;
}

// Checks run in a fixed order: decode, msgID, then digest and engine id, then decryption, and only
// then the PDU's contents. Nothing inside an answer is read before its digest has passed.
AnswerOutcome processAnswer(const V3Call& call, const Bytes& answer, const SnmpV3Message& request, const UsmUserKeys& keys) {
  const SnmpV3Credentials& cred = call.credentials;
  V3MessageDecodeResult decoded = decodeV3Message(answer);
  if (!decoded.ok) {
    if (call.verbose) util::consoleLine("[SNMPv3] Decode FAILED: " + decoded.error);
    return failure("Failed to decode response: " + decoded.error);
  }
  SnmpV3Message& m = decoded.value;
  // An answer to some other message is refused before any of its security fields are looked at.
  if (m.msgId != request.msgId) return failure("Response msgID does not match the request");

  // These are the msgFlags bits of SNMPv3: 0x01 is authentication and 0x02 is privacy.
  const bool authenticated = m.msgFlags & 0x01;
  const bool encrypted = m.msgFlags & 0x02;
  if (authenticated) {
    if (!wantsAuth(cred.securityLevel)) return failure("Response security level does not match the request");
    // The keys were derived for the engine id the request used. An answer carrying any other
    // authoritative engine id fails here, even if its digest fits some other key.
    if (m.usm.authoritativeEngineId != keys.engineId ||
        !checkAuthDigest(answer, decoded.authParamsOffset, m.usm.authParams, keys.authKey, cred.authProtocol))
      return failure("Response failed authentication (digest does not match)");
  }
  if (encrypted) {
    // Encryption without authentication, or at a level below authPriv, is refused as a level
    // mismatch.
    if (!authenticated || cred.securityLevel != slAuthPriv) return failure("Response security level does not match the request");
    if (call.verbose) util::consoleLine("[SNMPv3] Decrypting response...");
    // The USM DES and AES privacy protocols both carry an 8-byte salt here, and no other length
    // can be decrypted.
    if (m.usm.privParams.size() != 8) return failure("Response privacy parameters are not 8 bytes");
    if (m.encryptedPdu.empty()) {
      if (call.verbose) util::consoleLine("[SNMPv3] No encrypted data in response");
      return failure("Response carries no encrypted data");
    }
    // The answer's own engine boots and time go into decryption together with the salt; the AES
    // protocols build their IV from them.
    const Bytes plain = decryptScopedPdu(m.encryptedPdu, keys.privKey, cred.privProtocol, m.usm.engineBoots,
                                         m.usm.engineTime, m.usm.privParams);
    if (call.verbose)
      line("[SNMPv3] Decrypted {} bytes -> {} bytes", m.encryptedPdu.size(), plain.size());
    // An empty plaintext is how decryptScopedPdu's failure shows here.
    if (plain.empty()) return failure("Decryption of the response failed");
    ScopedPduDecodeResult scoped = decodeScopedPdu(plain, 0);
    if (!scoped.ok) {
      if (call.verbose) util::consoleLine("[SNMPv3] Failed to decode decrypted scopedPDU: " + scoped.error);
      return failure("Failed to decode decrypted scopedPDU: " + scoped.error);
    }
    m.scopedPdu = std::move(scoped.value);
    if (call.verbose) line("[SNMPv3] ScopedPDU decoded, varBinds={}", m.scopedPdu.pdu.varBinds.size());
  }

  Pdu& pdu = m.scopedPdu.pdu;
  // Reports are handled before the level checks below. An unauthenticated Report therefore yields
  // its own counter's error, not "Unauthenticated response refused".
  if (pdu.pduType == kPduReport) {
    // A Report can only make the request fail, so an unauthenticated one is believed as
    // far as its error goes; only an authenticated one may move the engine time.
    AnswerOutcome o = failure(describeReport(pdu));
    const ReportCounter* counter = reportCounterOf(pdu);
    const std::string which = counter ? counter->oid : "";
    // An authenticated usmStatsNotInTimeWindows Report, or any usmStatsUnknownEngineIds Report,
    // fills refreshedEngine with the Report's engine id, boots and time. An unauthenticated
    // time-window Report only fails the request.
    if ((which == kUsmStatsNotInTimeWindows && authenticated) || which == kUsmStatsUnknownEngineIds) {
      EngineInfo refreshed;
      refreshed.engineId = m.usm.authoritativeEngineId;
      refreshed.engineBoots = m.usm.engineBoots;
      refreshed.engineTime = m.usm.engineTime;
      refreshed.discoveredAt = std::chrono::system_clock::now();
      o.refreshedEngine = std::move(refreshed);
    }
    return o;
  }
  // At authNoPriv and authPriv a plain answer is refused, and at authPriv an unencrypted one is
  // refused as well.
  if (wantsAuth(cred.securityLevel) && !authenticated) return failure("Unauthenticated response refused");
  if (cred.securityLevel == slAuthPriv && !encrypted) return failure("Unencrypted response refused at authPriv");
  if (pdu.pduType != kPduResponse) return failure("Response is not a GET-RESPONSE PDU");
  // Both the msgID and the request-id must match the request.
  if (pdu.requestId != request.scopedPdu.pdu.requestId) return failure("Request ID mismatch");
  // A nonzero error-status fails the whole request, even though the answer itself was genuine.
  if (pdu.errorStatus != 0) return failure("SNMP error: " + errorStatusName(pdu.errorStatus));
  AnswerOutcome o;
  o.result.success = true;
  o.result.varBinds = std::move(pdu.varBinds);
  return o;
}

SnmpResult userRequest(const V3Call& call) {
  const auto start = Clock::now();
  const SnmpV3Credentials& cred = call.credentials;
  const auto finish = [&](SnmpResult r) {
    r.responseTimeMs = detail::millisecondsSince(start);
    return r;
  };
  const auto fail = [&](std::string error) {
    SnmpResult r;
    r.error = std::move(error);
    return finish(std::move(r));
  };

  if (call.verbose) {
    // Lines printed while this batch lives are written together when the block ends.
    const util::ConsoleBatch requestLines;
    if (snmpDebugEnabled.load(std::memory_order_relaxed)) {  // spares the formatting when off
      snmpDebug("========== SNMPv3 GET ==========");
      snmpDebug(fmt::format("Host: {}:{}", call.host, call.options.port));
      snmpDebug(fmt::format("User: '{}'", cred.userName));
      snmpDebug(fmt::format("Auth: {} pass_len={}", authProtocolName(cred.authProtocol), cred.authPassword.size()));
      snmpDebug(fmt::format("Priv: {} pass_len={}", privProtocolName(cred.privProtocol), cred.privPassword.size()));
      snmpDebug(fmt::format("SecLevel: {}", securityLevelName(cred.securityLevel)));
      snmpDebug(fmt::format("OIDs: {}", call.oids.size()));
      for (std::size_t i = 0; i < call.oids.size(); ++i)
        snmpDebug(fmt::format("  OID[{}]: {}", i, oidToString(call.oids[i])));
    }
    line("[SNMPv3] GET request to {} user='{}' oids={}", call.host, cred.userName, call.oids.size());
  }
  // The port and the credentials are checked before any socket is opened or discovery is tried, so
  // a bad configuration sends nothing.
  const auto port = detail::agentPort(call.options);
  if (!port) return fail(fmt::format("Invalid port: {}", call.options.port));
  if (std::string problem = credentialsProblem(cred); !problem.empty()) return fail(std::move(problem));

  std::optional<UdpSession> own;
  // A walk's socket comes first, then the caller's SnmpV3Session, then a socket opened for this
  // call alone and closed when it returns.
  UdpSession& session = call.session         ? *call.session
                        : call.callerSession ? call.callerSession->exchanges(*port)
                                             : own.emplace(call.host, *port, detail::v3AnswerId);
  EngineInfo engine;
  // The engine cache is keyed by host and port, and a hit skips discovery. Discovery waits one
  // attempt timeout.
  if (auto cached = lookupEngineCache(call.host, *port)) {
    engine = std::move(*cached);
  } else {
    if (call.verbose) util::consoleLine("[SNMPv3] Discovering engine for " + call.host);
    EngineDiscoveryResult discovered = discoverEngine(session, detail::attemptTimeout(call.options));
    if (!discovered.success) {
      if (call.verbose) util::consoleLine("[SNMPv3] Engine discovery FAILED: " + discovered.error);
      return fail("Engine discovery failed: " + discovered.error);
    }
    if (call.verbose)
      util::consolef("[SNMPv3] Engine discovered: id={} boots={} time={}", discovered.engine.engineId.size(),
                     discovered.engine.engineBoots, discovered.engine.engineTime);
    engine = std::move(discovered.engine);
  }

  // Round 0 is the first send, and round 1 happens only after a stale-engine Report. Because of
  // the round check below, a second such Report ends the call with its error.
  for (int round = 0;; ++round) {
    // Keys are looked up per engine id, so a refreshed engine with a new id gets keys of its own.
    // The shared_ptr keeps them alive for the whole round.
    const std::shared_ptr<const UsmUserKeys> sharedKeys = sharedUsmUserKeysFor(cred, engine.engineId);
    const UsmUserKeys& keys = *sharedKeys;
    // An empty key stands for a derivation that failed. The request stops here instead of sending
    // something the agent would reject.
    if (wantsAuth(cred.securityLevel) && keys.authKey.empty()) return fail("Could not derive the authentication key");
    if (cred.securityLevel == slAuthPriv && keys.privKey.empty()) return fail("Could not derive the privacy key");

    // The message is rebuilt each round, so a refreshed engine's id, boots and time go into the
    // second send.
    SnmpV3Message request = buildV3Request(cred, engine, call.oids);
    // The type and the GETBULK fields are set on the built request, which is then encoded with
    // them.
    request.scopedPdu.pdu.pduType = call.pduType;
    if (call.pduType == kPduGetBulkRequest) {
      request.scopedPdu.pdu.nonRepeaters = call.nonRepeaters;
      request.scopedPdu.pdu.maxRepetitions = call.maxRepetitions;
    }
    // Encoded once per round, so every attempt of the round resends these same bytes.
    const V3EncodeResult encoded = encodeV3Message(request, keys, cred.authProtocol, cred.privProtocol);
    if (!encoded.ok) return fail("Request refused: " + encoded.error);

    // The line of the attempt that got the answer and the lines of reading the answer are
    // printed within microseconds of each other with nothing waited for in between, so they
    // are written together, when this round ends (by return, next round or error). A failed
    // attempt's line is written at once: a pause or the next attempt's wait follows it.
    std::optional<util::ConsoleBatch> answerLines;
    // This callback stays empty unless the call is verbose.
    std::function<void(std::int64_t, const UdpResult&)> onAttempt;
    if (call.verbose)
      onAttempt = [&answerLines](std::int64_t i, const UdpResult& x) {
        // The batch opens on the successful attempt, so its line and the lines printed while the
        // answer is read go out together.
        if (x.success) answerLines.emplace();
        line("[SNMPv3] Send attempt {} success={} responseLen={} err='{}'", i, x.success ? "true" : "false",
             x.data.size(), x.error);
      };
    const std::optional<Bytes> answer =
        detail::exchangeWithRetries(session, encoded.message, request.msgId, call.options, onAttempt);
    if (!answer) {
      std::string error = detail::failedAfterAttempts(call.options);
      // Agents drop, without a Report, what they cannot decrypt.
      if (cred.securityLevel == slAuthPriv && call.options.retries > 0)
        error += " (no answer at authPriv: a wrong privacy password or protocol is dropped silently by the agent - "
                 "usmStatsDecryptionErrors)";
      return fail(std::move(error));
    }
    AnswerOutcome outcome = processAnswer(call, *answer, request, keys);
    answerLines.reset();  // before the response time is taken, which spans the lines as before
    // Example: the cached engine boots changed and the agent answers with an authenticated
    // time-window Report. The engine is stored, round 1 rebuilds the request with the new boots
    // and time, and its outcome is returned whatever it is.
    if (outcome.refreshedEngine && round == 0) {
      storeEngineCache(call.host, *port, *outcome.refreshedEngine);
      engine = std::move(*outcome.refreshedEngine);
      continue;
    }
    return finish(std::move(outcome.result));
  }
}

// Any exception from discovery, key derivation, encoding or the exchange becomes an error result.
// errorPrefix is placed before the exception text; logPrefix, when not null, also writes it to the
// console.
SnmpResult guarded(const V3Call& call, const char* errorPrefix, const char* logPrefix) {
  // This clock is separate from userRequest's, so a thrown call still gets a response time.
  const auto start = Clock::now();
  try {
    return userRequest(call);
  } catch (const std::exception& e) {
    if (logPrefix) util::consolef("{}{}", logPrefix, e.what());
    SnmpResult r;
    r.error = std::string(errorPrefix) + e.what();
    r.responseTimeMs = detail::millisecondsSince(start);
    return r;
  }
}

}  // namespace

// Returns an empty string when the credentials are usable, otherwise the reason. At noAuthNoPriv
// the protocols and passwords are not examined at all.
std::string credentialsProblem(const SnmpV3Credentials& c) {
  if (c.securityLevel != slNoAuthNoPriv && c.securityLevel != slAuthNoPriv && c.securityLevel != slAuthPriv)
    return fmt::format("Unknown security level: {}", static_cast<int>(c.securityLevel));
  if (!wantsAuth(c.securityLevel)) return "";
  const std::string level = securityLevelName(c.securityLevel);
  // The range test relies on the auth protocols lying between apMd5 and apSha512 in the enum, so
  // apNone fails it.
  if (c.authProtocol < apMd5 || c.authProtocol > apSha512) return level + " needs an authentication protocol";
  if (c.authPassword.empty()) return level + " needs an authentication password";
  if (c.securityLevel == slAuthPriv) {
    if (c.privProtocol < ppDes || c.privProtocol > ppAes256) return level + " needs a privacy protocol";
    // DES is checked against the OpenSSL that is actually loaded, so the same credentials can pass
    // on one build and fail on another.
    if (c.privProtocol == ppDes && !isDesAvailable()) return "DES privacy is not available in this OpenSSL";
  }
  return "";
}

namespace detail {
SnmpResult snmpV3GetNextOn(UdpSession& session, const SnmpV3Credentials& credentials, const std::vector<Oid>& oids,
                           const SnmpOptions& options) {
  // A walk's GETNEXT step: not verbose, on the walk's socket, with the host taken from that
  // socket.
  return guarded({session.host(), credentials, oids, kPduGetNextRequest, 0, 0, options, false, &session},
                 "Request failed: ", nullptr);
}

SnmpResult snmpV3GetBulkOn(UdpSession& session, const SnmpV3Credentials& credentials, const std::vector<Oid>& oids,
                           std::int32_t nonRepeaters, std::int32_t maxRepetitions, const SnmpOptions& options) {
  // GETBULK failures get their own error prefix and also write the exception to the console.
  return guarded({session.host(), credentials, oids, kPduGetBulkRequest, nonRepeaters, maxRepetitions, options, false,
                  &session},
                 "GETBULK failed: ", "[SNMPv3 GETBULK] Unexpected exception: ");
}
}  // namespace detail

SnmpResult snmpV3Get(const std::string& host, const SnmpV3Credentials& credentials, const std::vector<Oid>& oids,
                     const SnmpOptions& options) {
  // Only the GET entry points pass verbose true.
  return guarded({host, credentials, oids, kPduGetRequest, 0, 0, options, true}, "Request failed: ", nullptr);
}

SnmpResult snmpV3Get(SnmpV3Session& session, const SnmpV3Credentials& credentials, const std::vector<Oid>& oids,
                     const SnmpOptions& options) {
  V3Call call{session.host(), credentials, oids, kPduGetRequest, 0, 0, options, true};
  // callerSession is set after the aggregate init, which leaves session null, so userRequest
  // chooses this caller's socket.
  call.callerSession = &session;
  return guarded(call, "Request failed: ", nullptr);
}

SnmpV3Session::SnmpV3Session(std::string host) : host_(std::move(host)) {}

SnmpV3Session::~SnmpV3Session() = default;

// The socket is reused while the port stays the same. A different port replaces it, and the old
// UdpSession is destroyed.
UdpSession& SnmpV3Session::exchanges(std::uint16_t port) {
  if (!udp_ || udp_->port() != port) udp_ = std::make_unique<UdpSession>(host_, port, detail::v3AnswerId);
  return *udp_;
}

SnmpResult snmpV3GetNext(const std::string& host, const SnmpV3Credentials& credentials, const std::vector<Oid>& oids,
                         const SnmpOptions& options) {
  return guarded({host, credentials, oids, kPduGetNextRequest, 0, 0, options, false}, "Request failed: ", nullptr);
}

SnmpResult snmpV3GetBulk(const std::string& host, const SnmpV3Credentials& credentials, const std::vector<Oid>& oids,
                         std::int32_t nonRepeaters, std::int32_t maxRepetitions, const SnmpOptions& options) {
  return guarded({host, credentials, oids, kPduGetBulkRequest, nonRepeaters, maxRepetitions, options, false},
                 "GETBULK failed: ", "[SNMPv3 GETBULK] Unexpected exception: ");
}

}  // namespace snmp
