// Version 2c requests: build, encode once, exchange, decode, check.
//
// The community never appears in a console line: the debug block prints it masked, and the
// hex dumps mask it themselves.
#include <fmt/format.h>

#include "snmp/engine/debug.hpp"
#include "snmp/engine/message.hpp"
#include "snmp/engine/request_support.hpp"
#include "snmp/engine/requests.hpp"

namespace snmp {
namespace {

using detail::Clock;

// `session`: the walk's, or none for a request of its own.
SnmpResult communityRequest(UdpSession* session, const std::string& host, const std::string& community,
                            const std::vector<Oid>& oids, std::uint8_t pduType, std::int32_t nonRepeaters,
                            std::int32_t maxRepetitions, const SnmpOptions& options, bool debugBlock) {
  // The clock starts before the debug block and the port check, so every exit reports a
  // responseTimeMs that spans the whole call, including the early failures.
  const auto start = Clock::now();
  SnmpResult result;
  // Every exit goes through this lambda to stamp the elapsed time. It moves out of the result it
  // is given, so each path returns right after calling it.
  const auto finish = [&](SnmpResult& r) -> SnmpResult {
    r.responseTimeMs = detail::millisecondsSince(start);
    return std::move(r);
  };
  try {
    if (debugBlock) {
      snmpDebug("========== SNMPv2c GET ==========");
      snmpDebug(fmt::format("Host: {}:{}", host, options.port));
      snmpDebug(fmt::format("Community: '{}'", kMaskedSecret));
      snmpDebug(fmt::format("OIDs: {}", oids.size()));
      for (std::size_t i = 0; i < oids.size(); ++i) snmpDebug(fmt::format("  OID[{}]: {}", i, oidToString(oids[i])));
    }
    // agentPort gives nothing for a port it rejects, and the request then ends before any message
    // is built or any socket is opened.
    const auto port = detail::agentPort(options);
    if (!port) {
      result.error = fmt::format("Invalid port: {}", options.port);
      return finish(result);
    }
    // The PDU type picks the builder. Any type other than GetNext or GetBulk builds a plain GET,
    // and only GetBulk carries nonRepeaters and maxRepetitions.
    const CommunityMessage request =
        pduType == kPduGetNextRequest   ? buildGetNextRequest(community, oids)
        : pduType == kPduGetBulkRequest ? buildGetBulkRequest(community, oids, nonRepeaters, maxRepetitions)
                                        : buildGetRequest(community, oids);
    // Encoded once, so every attempt made by exchangeWithRetries sends these same bytes with the
    // same request-id.
    const Bytes bytes = encodeCommunityMessage(request);
    // When no walk session is given, a socket is opened just for this call, and the optional keeps
    // it alive until the function returns.
    std::optional<UdpSession> own;
    if (!session) session = &own.emplace(host, *port, detail::communityAnswerId);
    const std::optional<Bytes> answer = detail::exchangeWithRetries(*session, bytes, request.pdu.requestId, options);
    // Nullopt means no usable answer came within the attempts that the options allow; the error
    // text is built from those same options.
    if (!answer) {
      result.error = detail::failedAfterAttempts(options);
      return finish(result);
    }
    CommunityMessageDecodeResult decoded = decodeCommunityMessage(*answer);
    if (!decoded.ok) {
      result.error = "Failed to decode response: " + decoded.error;
      return finish(result);
    }
    // Decoding only proves the bytes are well formed. checkResponse then compares the answer with
    // the request, and its error text is passed on unchanged.
    const CheckResult check = checkResponse(request, decoded.value);
    if (!check.ok) {
      result.error = check.error;
      return finish(result);
    }
    result.success = true;
    result.varBinds = std::move(decoded.value.pdu.varBinds);
    return finish(result);
  } catch (const std::exception& e) {
    // The result is reset so that nothing set before the throw carries over into the error result.
    result = SnmpResult();
    result.error = std::string("Request failed: ") + e.what();
    return finish(result);
  }
}

}  // namespace

namespace detail {
SnmpResult snmpGetBulkOn(UdpSession& session, const std::string& community, const std::vector<Oid>& oids,
                         std::int32_t nonRepeaters, std::int32_t maxRepetitions, const SnmpOptions& options) {
  // A walk's GETBULK reuses the walk's socket and takes the host from it. No debug block is
  // printed for these steps.
  return communityRequest(&session, session.host(), community, oids, kPduGetBulkRequest, nonRepeaters, maxRepetitions,
                          options, false);
}
}  // namespace detail

SnmpResult snmpGet(const std::string& host, const std::string& community, const std::vector<Oid>& oids,
                   const SnmpOptions& options) {
  // Only the single GET passes true and prints the debug block; GETNEXT and GETBULK pass false.
  return communityRequest(nullptr, host, community, oids, kPduGetRequest, 0, 0, options, true);
}

SnmpResult snmpGetNext(const std::string& host, const std::string& community, const std::vector<Oid>& oids,
                       const SnmpOptions& options) {
  return communityRequest(nullptr, host, community, oids, kPduGetNextRequest, 0, 0, options, false);
}

SnmpResult snmpGetBulk(const std::string& host, const std::string& community, const std::vector<Oid>& oids,
                       std::int32_t nonRepeaters, std::int32_t maxRepetitions, const SnmpOptions& options) {
  return communityRequest(nullptr, host, community, oids, kPduGetBulkRequest, nonRepeaters, maxRepetitions, options, false);
}

}  // namespace snmp
