// SNMP messages on the wire: the community message of version 2c and the version 3 message
// with the user-based security model. Builders make request records, encoders turn records
// into bytes (version 3 with privacy and authentication applied), decoders turn received
// bytes back into records, and the checks decide whether an answer answers a request.
//
// Contract:
// - Request ids and msgIDs are fresh values from the secure random source (1..2^31-1).
// - `encodeV3Message` encodes once and writes the digest into the finished bytes. It refuses
//   (ok false, nothing to send) a message whose flags ask for a security it cannot provide:
//   authentication without a key, privacy without authentication or without a usable key,
//   or any cipher or digest failure.
// - Decoders never read outside the input and never throw on bad data; they refuse values
//   that do not fit their fields. Failure texts nest ("Failed to decode ScopedPDU: " + ...).
// - The version 3 decoder also reports where the authentication parameters sit in the input,
//   so the receiver can check the digest (`checkAuthDigest`).
// Thread-safe; no state is kept.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "snmp/engine/ber.hpp"
#include "snmp/engine/records.hpp"
#include "snmp/engine/usm_keys.hpp"

namespace snmp {

std::int32_t nextMsgId();
std::int32_t nextRequestId();

CommunityMessage buildGetRequest(const std::string& community, const std::vector<Oid>& oids);
CommunityMessage buildGetNextRequest(const std::string& community, const std::vector<Oid>& oids);
CommunityMessage buildGetBulkRequest(const std::string& community, const std::vector<Oid>& oids,
                                     std::int32_t nonRepeaters, std::int32_t maxRepetitions);
SnmpV3Message buildV3Request(const SnmpV3Credentials& credentials, const EngineInfo& engine, const std::vector<Oid>& oids);
SnmpV3Message buildDiscoveryMessage();

Bytes encodePdu(const Pdu& pdu);
Bytes encodeScopedPdu(const ScopedPdu& scopedPdu);
Bytes encodeUsmParams(const UsmSecurityParameters& usm);
Bytes encodeCommunityMessage(const CommunityMessage& message);

struct V3EncodeResult {
  bool ok = false;
  Bytes message;
  std::string error;
};
V3EncodeResult encodeV3Message(const SnmpV3Message& message, const UsmUserKeys& keys, SnmpAuthProtocol authProtocol,
                               SnmpPrivProtocol privProtocol);

using VarBindDecodeResult = DecodeResult<VarBind>;
using VarBindListDecodeResult = DecodeResult<std::vector<VarBind>>;
using PduDecodeResult = DecodeResult<Pdu>;
using ScopedPduDecodeResult = DecodeResult<ScopedPdu>;
using CommunityMessageDecodeResult = DecodeResult<CommunityMessage>;

struct UsmParamsDecodeResult : DecodeResult<UsmSecurityParameters> {
  std::int64_t authParamsOffset = -1;  // first content byte of the auth parameters in the data
};
struct V3MessageDecodeResult : DecodeResult<SnmpV3Message> {
  std::int64_t authParamsOffset = -1;  // first content byte of the auth parameters in the input
};

VarBindDecodeResult decodeVarBind(std::string_view data, std::int64_t pos);
VarBindListDecodeResult decodeVarBindList(std::string_view data, std::int64_t pos);
PduDecodeResult decodePdu(std::string_view data, std::int64_t pos);
ScopedPduDecodeResult decodeScopedPdu(std::string_view data, std::int64_t pos);
UsmParamsDecodeResult decodeUsmParams(std::string_view data, std::int64_t pos);
CommunityMessageDecodeResult decodeCommunityMessage(std::string_view data);
V3MessageDecodeResult decodeV3Message(std::string_view data);

// True when the received message's authentication parameters are exactly the protocol's
// digest of the message with those bytes zeroed, under `authKey` (constant-time compare).
bool checkAuthDigest(std::string_view message, std::int64_t authParamsOffset, std::string_view authParams,
                     std::string_view authKey, SnmpAuthProtocol protocol);

struct CheckResult {
  bool ok = false;
  std::string error;
};
// Whether a version 2c response answers the request: request-id, PDU type, error-status.
CheckResult checkResponse(const CommunityMessage& request, const CommunityMessage& response);

bool isExceptionValue(const VarBind& varBind);

}  // namespace snmp
