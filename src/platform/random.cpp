/*
 * Draws secure random bytes from OpenSSL's RAND_bytes and builds integers, strings over an
 * alphabet and hex text from them; a failing source throws, and a count of zero returns empty
 * without calling it.
 */
#include "platform/random.hpp"

#include <openssl/rand.h>

#include <stdexcept>

#include "util/strings.hpp"

namespace platform {

std::string randomBytes(std::size_t count) {
  std::string bytes(count, '\0');
  if (count && RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) != 1)
    throw std::runtime_error("secure random source failed");
  return bytes;
}

std::uint32_t randomUint32() {
  const std::string b = randomBytes(4);
  // The four bytes are joined in big-endian order, the first byte giving the top eight bits.
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(b[0])) << 24) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(b[1])) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(b[2])) << 8) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[3]));
}

std::string randomString(std::size_t length, std::string_view alphabet) {
  if (alphabet.empty() || alphabet.size() > 256) throw std::invalid_argument("bad alphabet");
  // Bytes at or above limit are dropped so every symbol gets equally many byte values: 62 symbols
  // give 256 - 8 = 248, four values each.
  const unsigned limit = 256 - (256 % alphabet.size());
  std::string out;
  out.reserve(length);
  while (out.size() < length) {
    // Eight spare bytes cover most rejections; when too many are dropped, the outer loop fetches
    // more.
    for (unsigned char c : randomBytes(length - out.size() + 8)) {
      if (c >= limit) continue;
      out.push_back(alphabet[c % alphabet.size()]);
      if (out.size() == length) break;
    }
  }
  return out;
}

std::string randomHex(std::size_t byteCount) { return util::toHex(randomBytes(byteCount)); }

}  // namespace platform
