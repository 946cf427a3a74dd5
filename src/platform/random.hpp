// Secure random bytes from OpenSSL's RAND_bytes. Every token, salt, IV and protocol
// identifier of the system comes from here. Thread-safe. Throws std::runtime_error when
// the generator fails (it never silently falls back to a weaker source).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

std::string randomBytes(std::size_t count);
std::uint32_t randomUint32();
// `length` characters drawn uniformly from `alphabet` (rejection sampling, no modulo bias).
std::string randomString(std::size_t length, std::string_view alphabet);
std::string randomHex(std::size_t byteCount);

}  // namespace platform
