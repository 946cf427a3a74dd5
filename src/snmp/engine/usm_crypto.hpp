// Cryptography of SNMPv3's user-based security model: digests, HMACs, the authentication
// digest of a message, privacy salts, and the scoped-PDU ciphers (AES-128/192/256 in CFB128
// mode with the IV of RFC 3826, DES-CBC with the pre-IV of RFC 3414).
//
// Contract: OpenSSL 3 EVP only, every return checked. A failure never yields a made-up
// value: digests, HMACs and ciphers return an empty byte string (and the ciphers print a
// "[SNMP USM]" line), so callers refuse to send rather than send a message whose security
// they cannot honour. DES-CBC needs OpenSSL's legacy provider, loaded on first use together
// with the default provider. Salts come from the secure random source. Every function is
// thread-safe; the algorithm handles are fetched once per process and shared read-only.
#pragma once

#include <cstdint>
#include <string_view>

#include "snmp/engine/records.hpp"

namespace snmp {

// Probes libcrypto once per process (first call prints whether it is usable).
bool isCryptoAvailable();

Bytes md5Digest(std::string_view data);
Bytes sha1Digest(std::string_view data);
Bytes sha224Digest(std::string_view data);
Bytes sha256Digest(std::string_view data);
Bytes sha384Digest(std::string_view data);
Bytes sha512Digest(std::string_view data);

Bytes hmacMd5(std::string_view key, std::string_view message);
Bytes hmacSha1(std::string_view key, std::string_view message);
Bytes hmacSha224(std::string_view key, std::string_view message);
Bytes hmacSha256(std::string_view key, std::string_view message);
Bytes hmacSha384(std::string_view key, std::string_view message);
Bytes hmacSha512(std::string_view key, std::string_view message);

// The full digest of the protocol's hash (16 to 64 bytes); empty for apNone, an unknown
// value or a failure.
Bytes authProtocolDigest(SnmpAuthProtocol protocol, std::string_view data);
// The protocol's full digest of `pattern` repeated to exactly `totalBytes` bytes, streamed
// without building the repetition; empty for an empty pattern, apNone or a failure.
Bytes digestOfRepetition(SnmpAuthProtocol protocol, std::string_view pattern, std::size_t totalBytes);
// Full digest length of the protocol's hash; 0 for apNone and unknown values.
std::size_t authDigestLength(SnmpAuthProtocol protocol);
// Length of msgAuthenticationParameters: 12 for MD5 and SHA-1, 16/24/32/48 for SHA-224 to
// SHA-512, and 12 for none or any other value.
std::size_t authParamLength(SnmpAuthProtocol protocol);
// The first authParamLength bytes of the protocol's HMAC of `message` under `key`; empty
// for apNone, an unknown value or a failure.
Bytes computeAuthDigest(std::string_view key, std::string_view message, SnmpAuthProtocol protocol);
// computeAuthDigest of `message` as it reads with its authParamLength bytes at `authOffset`
// set to zeros, without copying it; empty when that range does not lie inside the message.
Bytes computeAuthDigestZeroed(std::string_view key, std::string_view message, std::size_t authOffset,
                              SnmpAuthProtocol protocol);

// 8 bytes from the secure random source. Throws std::runtime_error when it fails.
Bytes generatePrivacySalt();
// engineBoots and engineTime big-endian, then up to 8 bytes of salt (RFC 3826).
Bytes buildAesIv(std::int32_t engineBoots, std::int32_t engineTime, std::string_view salt);

// AES in CFB128 mode, no padding; the key's first 16/24/32 bytes (AES-192, AES-256, else
// AES-128). Empty on any failure, on an empty input or a key shorter than the cipher needs.
Bytes aesEncrypt(std::string_view plaintext, std::string_view key, std::string_view iv, SnmpPrivProtocol protocol);
Bytes aesDecrypt(std::string_view ciphertext, std::string_view key, std::string_view iv, SnmpPrivProtocol protocol);

// DES-CBC of RFC 3414: the key's first 8 bytes are the DES key, the next 8 the pre-IV,
// IV = pre-IV XOR salt. Encryption pads the plaintext to a multiple of 8 bytes; decryption
// needs a non-empty multiple of 8. Empty on any failure or a key shorter than 16 bytes.
Bytes desEncrypt(std::string_view plaintext, std::string_view key, std::string_view salt);
Bytes desDecrypt(std::string_view ciphertext, std::string_view key, std::string_view salt);
bool isDesAvailable();

// The privacy protocol's cipher over a scoped PDU: AES with buildAesIv(boots, time, salt),
// DES with the salt. Empty on failure or for ppNone/unknown protocols.
Bytes encryptScopedPdu(std::string_view plaintext, std::string_view privKey, SnmpPrivProtocol protocol,
                       std::int32_t engineBoots, std::int32_t engineTime, std::string_view salt);
Bytes decryptScopedPdu(std::string_view ciphertext, std::string_view privKey, SnmpPrivProtocol protocol,
                       std::int32_t engineBoots, std::int32_t engineTime, std::string_view salt);

// msgFlags of a request: slAuthNoPriv 5, slAuthPriv 7, anything else 4.
std::uint8_t msgFlagsForLevel(SnmpSecurityLevel level);

}  // namespace snmp
