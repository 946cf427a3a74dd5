/*
 * Reads, creates and compares the service token; loading creates the file only when reading fails,
 * then reads again, so it returns whatever token ended up on disk.
 */
#include "shared/service_token.hpp"

#include <stdexcept>

#include "platform/random.hpp"
#include "util/file_io.hpp"
#include "util/strings.hpp"

namespace shared {
namespace {
constexpr std::size_t kTokenLength = 26;
constexpr std::string_view kAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
}  // namespace

std::optional<std::string> readServiceToken(const std::filesystem::path& dataFolder) {
  auto content = util::readFile(dataFolder / "service_token");
  if (!content) return std::nullopt;
  std::string token = util::trimBlank(*content);
  // Text that is not exactly 26 characters after trimming counts as no token.
  if (token.size() != kTokenLength) return std::nullopt;
  return token;
}

std::string loadOrCreateServiceToken(const std::filesystem::path& dataFolder) {
  if (auto token = readServiceToken(dataFolder)) return *token;
  const auto path = dataFolder / "service_token";
  util::createFileOnce(path, platform::randomString(kTokenLength, kAlphabet) + "\n", 0600);
  if (auto token = readServiceToken(dataFolder)) return *token;
  throw std::runtime_error("cannot create " + path.string());
}

bool tokensEqual(std::string_view a, std::string_view b) {
  // A length mismatch starts the difference at one, and the loop runs to the longer length, so the
  // time taken depends on the lengths alone and not on where the texts differ.
  unsigned char difference = a.size() == b.size() ? 0 : 1;
  const std::size_t n = std::max(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
    const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
    difference |= x ^ y;
  }
  return difference == 0;
}

}  // namespace shared
