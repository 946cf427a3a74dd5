#include "shared/service_token.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/random.hpp"
#include "util/strings.hpp"

namespace shared {
namespace {
constexpr std::size_t kTokenLength = 26;
constexpr std::string_view kAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
}  // namespace

std::optional<std::string> readServiceToken(const std::filesystem::path& dataFolder) {
  std::ifstream in(dataFolder / "service_token");
  if (!in) return std::nullopt;
  std::stringstream buffer;
  buffer << in.rdbuf();
  std::string token = util::trimBlank(buffer.str());
  if (token.size() != kTokenLength) return std::nullopt;
  return token;
}

std::string loadOrCreateServiceToken(const std::filesystem::path& dataFolder) {
  if (auto token = readServiceToken(dataFolder)) return *token;
  std::error_code ec;
  std::filesystem::create_directories(dataFolder, ec);
  const std::string token = platform::randomString(kTokenLength, kAlphabet);
  const auto finalPath = dataFolder / "service_token";
  const auto tempPath = dataFolder / ("service_token." + platform::randomHex(6) + ".tmp");
  const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot create " + tempPath.string());
  const std::string content = token + "\n";
  const bool written = ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
  ::close(fd);
  // link() fails when another program created the token first; then its token stands.
  const bool linked = written && ::link(tempPath.c_str(), finalPath.c_str()) == 0;
  ::unlink(tempPath.c_str());
  if (auto existing = readServiceToken(dataFolder)) return *existing;
  if (!linked) throw std::runtime_error("cannot create " + finalPath.string());
  return token;
}

bool tokensEqual(std::string_view a, std::string_view b) {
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
