// RingBuffer: the fixed-capacity queue between the receive thread and the workers.
// All slots are allocated when the buffer is made; storing and taking never allocate
// slots. Not thread-safe by itself: the server guards it with its queue lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "util/time_format.hpp"

namespace syslog_receiver {

struct QueuedMessage {
  std::string data;    // the datagram, white space trimmed at both ends; empty = no message
  std::string source;  // sender IPv4 address, dotted decimal
  util::TimePoint receivedAt;
};

struct RingBuffer {
  std::vector<QueuedMessage> entries;
  std::int64_t head = 0;
  std::int64_t tail = 0;
  std::int64_t count = 0;
  std::int64_t capacity = 0;
};

inline RingBuffer newRingBuffer(std::int64_t capacity) {
  RingBuffer buffer;
  buffer.capacity = capacity < 0 ? 0 : capacity;
  buffer.entries.resize(static_cast<std::size_t>(buffer.capacity));
  return buffer;
}

// False (nothing stored) when full; a capacity of 0 is always full.
inline bool enqueue(RingBuffer& buffer, QueuedMessage entry) {
  if (buffer.count >= buffer.capacity) return false;
  buffer.entries[static_cast<std::size_t>(buffer.tail)] = std::move(entry);
  buffer.tail = (buffer.tail + 1) % buffer.capacity;
  ++buffer.count;
  return true;
}

// An entry with empty texts when empty.
inline QueuedMessage dequeue(RingBuffer& buffer) {
  if (buffer.count == 0) return {};
  QueuedMessage entry = std::move(buffer.entries[static_cast<std::size_t>(buffer.head)]);
  buffer.entries[static_cast<std::size_t>(buffer.head)] = QueuedMessage{};
  buffer.head = (buffer.head + 1) % buffer.capacity;
  --buffer.count;
  return entry;
}

}  // namespace syslog_receiver
