// A hash table keyed by views of configuration lines, for the comparisons: open addressing
// in one flat array, sized once for the lines it will hold, with a hash that reads eight
// bytes at a time. Configuration comparisons put tens of thousands of short lines through
// it, where a node-based table would spend most of its time allocating.
//
// Keys are views: the texts they point into must outlive the table. Not thread-safe (one
// table per comparison).
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace reporting {

inline std::uint64_t hashLine(std::string_view s) {
  constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ull;
  std::uint64_t h = s.size() * kMul;
  const char* p = s.data();
  std::size_t n = s.size();
  while (n >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    h = (h ^ w) * kMul;
    h ^= h >> 29;
    p += 8;
    n -= 8;
  }
  std::uint64_t tail = 0;
  std::memcpy(&tail, p, n);
  h = (h ^ tail) * kMul;
  return h ^ (h >> 32);
}

template <typename Value>
class LineTable {
 public:
  // Room for `expected` distinct keys without growing.
  explicit LineTable(std::size_t expected) {
    std::size_t capacity = 16;
    while (capacity < expected + expected / 2) capacity *= 2;
    slots_.resize(capacity);
    mask_ = capacity - 1;
  }

  // The value of `key`, inserted with `initial` when absent.
  Value& at(std::string_view key, Value initial = Value{}) {
    if ((size_ + 1) * 4 > slots_.size() * 3) grow();
    const std::uint64_t h = hashLine(key);
    for (std::size_t i = h & mask_;; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (!s.used) {
        s = Slot{key.data(), key.size(), static_cast<std::uint32_t>(h), initial, true};
        ++size_;
        return s.value;
      }
      if (s.hash == static_cast<std::uint32_t>(h) && s.key() == key) return s.value;
    }
  }

  const Value* find(std::string_view key) const {
    const std::uint64_t h = hashLine(key);
    for (std::size_t i = h & mask_;; i = (i + 1) & mask_) {
      const Slot& s = slots_[i];
      if (!s.used) return nullptr;
      if (s.hash == static_cast<std::uint32_t>(h) && s.key() == key) return &s.value;
    }
  }

  template <typename Fn>
  void forEach(Fn&& fn) const {
    for (const Slot& s : slots_)
      if (s.used) fn(s.key(), s.value);
  }

 private:
  // 24 bytes for small values: the key as pointer and length, the hash's low half, whether used.
  struct Slot {
    const char* data = nullptr;
    std::size_t size = 0;
    std::uint32_t hash = 0;
    Value value{};
    bool used = false;
    std::string_view key() const { return {data, size}; }
  };

  void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.size() * 2, Slot{});
    mask_ = slots_.size() - 1;
    for (const Slot& s : old) {
      if (!s.used) continue;
      for (std::size_t i = hashLine(s.key()) & mask_;; i = (i + 1) & mask_) {
        if (!slots_[i].used) {
          slots_[i] = s;
          break;
        }
      }
    }
  }

  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  std::size_t size_ = 0;
};

}  // namespace reporting
