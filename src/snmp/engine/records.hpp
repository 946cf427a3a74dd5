// The records of the SNMP engine: varbinds, PDUs, the two message forms, USM parameters,
// version 3 credentials, engine information, request options and results, the neighbour
// record of the LLDP/CDP queries, and the enumerations with their texts.
//
// Contract: plain data. Every record owns its strings, byte strings, OIDs and lists; copies
// are deep, moves leave the source empty, value-initialised records are the zero state.
// The name functions return "" for a value outside their table. Pure and re-entrant.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "snmp/engine/value.hpp"

namespace snmp {

struct VarBind {
  Oid oid;
  SnmpValue value;
  friend bool operator==(const VarBind&, const VarBind&) = default;
};

// PDU context tags.
inline constexpr std::uint8_t kPduGetRequest = 0xA0;
inline constexpr std::uint8_t kPduGetNextRequest = 0xA1;
inline constexpr std::uint8_t kPduResponse = 0xA2;
inline constexpr std::uint8_t kPduSetRequest = 0xA3;
inline constexpr std::uint8_t kPduGetBulkRequest = 0xA5;
inline constexpr std::uint8_t kPduInformRequest = 0xA6;
inline constexpr std::uint8_t kPduTrapV2 = 0xA7;
inline constexpr std::uint8_t kPduReport = 0xA8;

struct Pdu {
  std::uint8_t pduType = 0;
  std::int32_t requestId = 0;
  std::uint8_t errorStatus = 0;  // SnmpErrorStatus, 0..18
  std::int32_t errorIndex = 0;
  std::vector<VarBind> varBinds;
  std::int32_t nonRepeaters = 0;    // GetBulkRequest only
  std::int32_t maxRepetitions = 0;  // GetBulkRequest only
};

struct ScopedPdu {
  Bytes contextEngineId;
  Bytes contextName;
  Pdu pdu;
};

struct UsmSecurityParameters {
  Bytes authoritativeEngineId;
  std::int32_t engineBoots = 0;
  std::int32_t engineTime = 0;
  Bytes userName;
  Bytes authParams;
  Bytes privParams;
};

struct SnmpV3Message {
  std::uint8_t version = 0;
  std::int32_t msgId = 0;
  std::int32_t msgMaxSize = 0;
  std::uint8_t msgFlags = 0;  // 0x01 authentication, 0x02 privacy, 0x04 reportable
  std::int32_t msgSecurityModel = 0;
  UsmSecurityParameters usm;
  ScopedPdu scopedPdu;
  Bytes encryptedPdu;  // set only when the scoped PDU travels encrypted
};

struct CommunityMessage {
  std::uint8_t version = 0;  // 1 stands for SNMP version 2c
  Bytes community;
  Pdu pdu;
};

enum SnmpAuthProtocol : std::uint8_t { apNone = 0, apMd5 = 1, apSha = 2, apSha224 = 3, apSha256 = 4, apSha384 = 5, apSha512 = 6 };
enum SnmpPrivProtocol : std::uint8_t { ppNone = 0, ppDes = 1, ppAes = 2, ppAes192 = 3, ppAes256 = 4 };
enum SnmpSecurityLevel : std::uint8_t { slNoAuthNoPriv = 0, slAuthNoPriv = 1, slAuthPriv = 3 };

struct SnmpV3Credentials {
  std::string userName;
  SnmpAuthProtocol authProtocol = apNone;
  std::string authPassword;
  SnmpPrivProtocol privProtocol = ppNone;
  std::string privPassword;
  SnmpSecurityLevel securityLevel = slNoAuthNoPriv;
  friend bool operator==(const SnmpV3Credentials&, const SnmpV3Credentials&) = default;
};

// An independent copy of all six fields.
SnmpV3Credentials copySnmpV3Credentials(const SnmpV3Credentials& credentials);

// What is known of a version 3 agent's engine. `discoveredAt` is the wall-clock instant the
// engine was learnt; only the engine cache's age test reads it.
struct EngineInfo {
  Bytes engineId;
  std::int32_t engineBoots = 0;
  std::int32_t engineTime = 0;
  std::optional<std::chrono::system_clock::time_point> discoveredAt;
};

struct SnmpOptions {
  std::int64_t timeoutMs = 0;  // receive wait of one attempt
  std::int64_t retries = 0;    // attempts in all; 1 is a single send
  std::int64_t port = 0;       // the agent's UDP port (161 when the device has none)
};

struct SnmpResult {
  bool success = false;
  std::string error;
  std::vector<VarBind> varBinds;
  double responseTimeMs = 0;
};

enum NeighborProtocol : std::uint8_t { npLldp = 0, npCdp = 1 };

struct NeighborInfo {
  NeighborProtocol protocol = npLldp;
  std::string localPort;
  std::int64_t localIfIndex = 0;
  std::string remoteDeviceId;
  std::string remotePortId;
  std::string remotePortDesc;
  std::string remoteIp;
  std::string remotePlatform;
  std::string remoteCapabilities;
  std::string remoteSysDesc;
};

enum SnmpErrorStatus : std::uint8_t {
  esNoError = 0, esTooBig = 1, esNoSuchName = 2, esBadValue = 3, esReadOnly = 4, esGenErr = 5,
  esNoAccess = 6, esWrongType = 7, esWrongLength = 8, esWrongEncoding = 9, esWrongValue = 10,
  esNoCreation = 11, esInconsistentValue = 12, esResourceUnavailable = 13, esCommitFailed = 14,
  esUndoFailed = 15, esAuthorizationError = 16, esNotWritable = 17, esInconsistentName = 18,
};

enum SnmpVendor : std::uint8_t {
  vndUnknown = 0, vndCisco = 1, vndJuniper = 2, vndScreenos = 3, vndHp = 4, vndAruba = 5, vndDell = 6,
  vndArista = 7, vndMellanox = 8, vndExtreme = 9, vndUbiquiti = 10, vndBrocade = 11, vndAvaya = 12,
  vndPaloalto = 13, vndFortinet = 14, vndCheckpoint = 15, vndSonicwall = 16,
};

std::string authProtocolName(SnmpAuthProtocol protocol);
// A protocol from the way settings files, device rows and forms write it, in any letter case:
// "MD5", "SHA"/"SHA1"/"SHA-1", "SHA224"/"SHA-224" ... "SHA512"/"SHA-512"; "DES",
// "AES"/"AES128"/"AES-128", "AES192"/"AES-192", "AES256"/"AES-256". nullopt for anything else;
// each reader decides what an unknown name means.
std::optional<SnmpAuthProtocol> authProtocolFromText(const std::string& text);
std::optional<SnmpPrivProtocol> privProtocolFromText(const std::string& text);
std::string privProtocolName(SnmpPrivProtocol protocol);
std::string securityLevelName(SnmpSecurityLevel level);
std::string errorStatusName(int status);
std::string vendorName(SnmpVendor vendor);
std::string neighborProtocolName(NeighborProtocol protocol);
// The protocol's value times 8: none 0, DES 8, AES 16, AES-192 24, AES-256 32.
std::int64_t privKeyLength(SnmpPrivProtocol protocol);

}  // namespace snmp
