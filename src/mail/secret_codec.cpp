/*
 * Keeps the process-wide encrypt/decrypt pair behind a mutex-guarded shared pointer. Callers copy
 * the pointer under the lock and run the functions outside it, so calls already under way finish
 * with the old pair while setSecretCodec swaps in a new one. With no pair set, or a null function,
 * text passes through unchanged.
 */
#include "mail/secret_codec.hpp"

#include <memory>
#include <mutex>

#include "util/thread_annotations.hpp"

namespace mail {
namespace {
struct Codec {
  SecretFunction encrypt;
  SecretFunction decrypt;
};

util::Mutex codecMutex;
std::shared_ptr<const Codec> currentCodec GUARDED_BY(codecMutex);

std::shared_ptr<const Codec> codec() {
  util::LockGuard lock(codecMutex);
  return currentCodec;
}
}  // namespace

void setSecretCodec(SecretFunction encrypt, SecretFunction decrypt) {
  auto next = std::make_shared<const Codec>(Codec{std::move(encrypt), std::move(decrypt)});
  util::LockGuard lock(codecMutex);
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
