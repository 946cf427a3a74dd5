/*
 * Supplies SQLite with a malloc-backed allocator that rounds small requests up to fixed size
 * classes and keeps freed blocks in per-thread lists for reuse. Each block starts with a 16-byte
 * Header recording its class and usable size, and the caller gets the address just after it.
 * Release, reallocation and the size query all read the class and size from that header. Requests
 * above the largest class, or made after the thread's lists are gone, go straight to malloc,
 * realloc and free.
 */
#include "syslog_receiver/sqlite_memory.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace syslog_receiver {
namespace {

// Classes 0..63 are 16, 32, .. 1024 bytes; 64..95 are 1280, 1536, .. 9216 bytes (a page of
// 4 KB or 8 KB with SQLite's page header fits).
constexpr std::size_t kSmallStep = 16;
constexpr std::size_t kSmallLimit = 1024;
constexpr std::size_t kLargeStep = 256;
constexpr std::size_t kLargeLimit = 9216;
// 64 small classes plus (9216 - 1024) / 256 = 32 large ones, so kClasses is 96.
constexpr int kSmallClasses = static_cast<int>(kSmallLimit / kSmallStep);
constexpr int kClasses = kSmallClasses + static_cast<int>((kLargeLimit - kSmallLimit) / kLargeStep);
// Class recorded for blocks over 9216 bytes, which are never cached.
constexpr std::int32_t kUncached = -1;

// What one thread keeps for reuse: enough for the live objects of a statement run, bounded
// so an idle thread holds little.
constexpr int kMaxPerClass = 256;
constexpr std::size_t kMaxCachedBytes = std::size_t{1} << 20;

struct Header {
  std::int32_t sizeClass;
  std::int32_t unused;
  std::uint64_t usable;
};
constexpr std::size_t kHeader = sizeof(Header);
static_assert(kHeader == 16, "blocks stay 16-byte aligned");

// Maps a request to the smallest class that holds it, e.g. 17 gives (17 - 1) / 16 = 1 (32 bytes),
// 1025 gives 64 (1280 bytes) and 9216 gives 95; a size of 0 gives class 0.
std::int32_t classOf(std::size_t size) {
  if (size <= kSmallLimit) return size == 0 ? 0 : static_cast<std::int32_t>((size - 1) / kSmallStep);
  if (size <= kLargeLimit) return kSmallClasses + static_cast<std::int32_t>((size - kSmallLimit - 1) / kLargeStep);
  return kUncached;
}

// Inverse of classOf: the largest size a class holds, e.g. class 95 gives 1024 + 32 * 256 = 9216.
std::size_t classSize(std::int32_t sizeClass) {
  if (sizeClass < kSmallClasses) return static_cast<std::size_t>(sizeClass + 1) * kSmallStep;
  return kSmallLimit + static_cast<std::size_t>(sizeClass - kSmallClasses + 1) * kLargeStep;
}

std::size_t roundUp8(std::size_t size) { return (size + 7) & ~std::size_t{7}; }

Header* headerOf(void* body) { return reinterpret_cast<Header*>(static_cast<unsigned char*>(body) - kHeader); }

// Free blocks are chained through their first bytes.
struct FreeLists {
  void* head[kClasses] = {};
  int count[kClasses] = {};
  // Sum of classSize over every cached block; kept against kMaxCachedBytes.
  std::size_t bytes = 0;
  ~FreeLists();
};

// Set once the thread's lists are destroyed (thread exit): later frees on that thread, from
// other thread-local destructors, go straight back to malloc.
thread_local bool listsGone = false;
thread_local FreeLists lists;

// Sets the flag before freeing, so any release that runs later on this thread bypasses these
// lists.
FreeLists::~FreeLists() {
  listsGone = true;
  for (void*& block : head) {
    while (block) {
      void* next = *static_cast<void**>(block);
      std::free(headerOf(block));
      block = next;
    }
  }
}

void* allocate(int requested) {
  const std::size_t size = requested > 0 ? static_cast<std::size_t>(requested) : 1;
  const std::int32_t sizeClass = classOf(size);
  if (sizeClass != kUncached && !listsGone) {
    FreeLists& own = lists;
    if (void* block = own.head[sizeClass]) {
      own.head[sizeClass] = *static_cast<void**>(block);
      --own.count[sizeClass];
      own.bytes -= classSize(sizeClass);
      return block;
    }
  }
  // Classed blocks get their class's full size, so a later release or same-class reallocate can
  // reuse them; uncached ones are rounded up to 8 bytes.
  const std::size_t usable = sizeClass == kUncached ? roundUp8(size) : classSize(sizeClass);
  void* base = std::malloc(kHeader + usable);
  if (!base) return nullptr;
  auto* header = static_cast<Header*>(base);
  header->sizeClass = sizeClass;
  header->unused = 0;
  header->usable = usable;
  return static_cast<unsigned char*>(base) + kHeader;
}

// Caches the block on the freeing thread's lists, whichever thread allocated it, since the header
// alone identifies its class.
void release(void* body) {
  if (!body) return;
  Header* header = headerOf(body);
  const std::int32_t sizeClass = header->sizeClass;
  if (sizeClass != kUncached && !listsGone) {
    FreeLists& own = lists;
    const std::size_t size = classSize(sizeClass);
    // Past 256 blocks of a class or 1 MB in all, the block goes back to malloc.
    if (own.count[sizeClass] < kMaxPerClass && own.bytes + size <= kMaxCachedBytes) {
      *static_cast<void**>(body) = own.head[sizeClass];
      own.head[sizeClass] = body;
      ++own.count[sizeClass];
      own.bytes += size;
      return;
    }
  }
  std::free(header);
}

void* reallocate(void* body, int requested) {
  if (!body) return allocate(requested);
  const std::size_t size = requested > 0 ? static_cast<std::size_t>(requested) : 1;
  Header* header = headerOf(body);
  const std::int32_t wanted = classOf(size);
  // The block already holds classSize bytes, enough for any size in its class.
  if (wanted != kUncached && wanted == header->sizeClass) return body;
  if (wanted == kUncached && header->sizeClass == kUncached) {
    const std::size_t usable = roundUp8(size);
    // The header keeps kUncached, so only usable needs updating.
    void* base = std::realloc(header, kHeader + usable);
    if (!base) return nullptr;
    static_cast<Header*>(base)->usable = usable;
    return static_cast<unsigned char*>(base) + kHeader;
  }
  // On failure nullptr is returned and the old block stays valid and unchanged.
  void* moved = allocate(requested);
  if (!moved) return nullptr;
  // Copies no more than the old block holds or the new request asks for.
  std::memcpy(moved, body, std::min<std::size_t>(header->usable, size));
  release(body);
  return moved;
}

int usableSize(void* body) { return body ? static_cast<int>(headerOf(body)->usable) : 0; }

int roundUp(int size) { return static_cast<int>(roundUp8(static_cast<std::size_t>(size))); }

int initialise(void*) { return SQLITE_OK; }

void shutDown(void*) {}

// Field order follows sqlite3_mem_methods: malloc, free, realloc, size, roundup, init, shutdown,
// app data.
const sqlite3_mem_methods methods{allocate, release, reallocate, usableSize, roundUp, initialise, shutDown, nullptr};

}  // namespace

const sqlite3_mem_methods& sqliteMemoryMethods() { return methods; }

bool installSqliteMemory() {
  // sqlite3_config takes a non-const pointer, hence the cast.
  return sqlite3_config(SQLITE_CONFIG_MALLOC, const_cast<sqlite3_mem_methods*>(&methods)) == SQLITE_OK;
}

}  // namespace syslog_receiver
