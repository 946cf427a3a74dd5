/*
 * Serves random bytes from a per-thread 1024-byte block that OpenSSL's RAND_bytes fills, refilling
 * only when the block is used up. Each byte is wiped from the block as it is handed out, so no
 * byte is served twice. A process-wide fork counter is bumped by a pthread_atfork child handler,
 * registered once. After a fork, the next take in the child discards whatever the block still
 * held. Both public functions draw from the calling thread's pool, and pooledRandomUint32 reads
 * its four bytes big-endian.
 */
#include "snmp/engine/random_pool.hpp"

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <stdexcept>

namespace snmp::detail {
namespace {

constexpr std::size_t kPoolBytes = 1024;  // a GET takes 16 bytes: one refill per 64 GETs

// Bumped in a forked child, so the thread that forked drops what it had pooled.
std::atomic<unsigned> forkGeneration{0};

class Pool {
 public:
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;
  Pool() {
    static std::once_flag registered;
    std::call_once(registered, [] { pthread_atfork(nullptr, nullptr, [] { forkGeneration.fetch_add(1); }); });
  }
  ~Pool() { OPENSSL_cleanse(bytes_, sizeof bytes_); }

  void take(unsigned char* out, std::size_t count) {
    // A generation other than the pool's own means a fork happened since the last take; marking
    // the block as used up forces a fresh refill before anything is served.
    const unsigned generation = forkGeneration.load(std::memory_order_relaxed);
    if (generation != generation_) {
      used_ = kPoolBytes;
      generation_ = generation;
    }
    while (count > 0) {
      if (used_ == kPoolBytes) refill();
      // Copies at most what is left in the block; e.g. 16 bytes asked with 8 left copies 8,
      // refills, then copies the other 8.
      const std::size_t n = std::min(count, kPoolBytes - used_);
      std::memcpy(out, bytes_ + used_, n);
      OPENSSL_cleanse(bytes_ + used_, n);  // a byte is served once
      used_ += n;
      out += n;
      count -= n;
    }
  }

 private:
  void refill() {
    // The exception leaves take and the public functions.
    if (RAND_bytes(bytes_, static_cast<int>(kPoolBytes)) != 1) throw std::runtime_error("secure random source failed");
    used_ = 0;
  }

  unsigned char bytes_[kPoolBytes] = {};
  // Starts out as used up, so the first take in each thread refills.
  std::size_t used_ = kPoolBytes;
  unsigned generation_ = 0;
};

Pool& pool() {
  // One pool per thread, so take and refill need no lock.
  thread_local Pool p;
  return p;
}

}  // namespace

std::string pooledRandomBytes(std::size_t count) {
  std::string out(count, '\0');
  pool().take(reinterpret_cast<unsigned char*>(out.data()), count);
  return out;
}

std::uint32_t pooledRandomUint32() {
  unsigned char b[4];
  pool().take(b, sizeof b);
  return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | std::uint32_t{b[3]};
}

}  // namespace snmp::detail
