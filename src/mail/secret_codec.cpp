#include "mail/secret_codec.hpp"

#include <memory>
#include <mutex>

namespace mail {
namespace {
struct Codec {
  SecretFunction encrypt;
  SecretFunction decrypt;
};

std::mutex codecMutex;
std::shared_ptr<const Codec> currentCodec;

std::shared_ptr<const Codec> codec() {
  std::lock_guard lock(codecMutex);
  return currentCodec;
}
}  // namespace

void setSecretCodec(SecretFunction encrypt, SecretFunction decrypt) {
  auto next = std::make_shared<const Codec>(Codec{std::move(encrypt), std::move(decrypt)});
  std::lock_guard lock(codecMutex);
  currentCodec = std::move(next);
}

std::string encodeSecret(std::string_view plain) {
  const auto current = codec();
  if (!current || !current->encrypt) return std::string(plain);
  return current->encrypt(plain);
}

std::string decodeSecret(std::string_view stored) {
  const auto current = codec();
  if (!current || !current->decrypt) return std::string(stored);
  return current->decrypt(stored);
}

}  // namespace mail
