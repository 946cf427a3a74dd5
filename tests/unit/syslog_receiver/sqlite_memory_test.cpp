#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <thread>
#include <vector>

#include "syslog_receiver/sqlite_memory.hpp"

using namespace syslog_receiver;

namespace {

void fill(void* block, int size, unsigned char seed) {
  auto* bytes = static_cast<unsigned char*>(block);
  for (int i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(seed + i);
}

bool holds(const void* block, int size, unsigned char seed) {
  const auto* bytes = static_cast<const unsigned char*>(block);
  for (int i = 0; i < size; ++i) {
    if (bytes[i] != static_cast<unsigned char>(seed + i)) return false;
  }
  return true;
}

}  // namespace

// Sizes on both sides of each class boundary and of the cached range; every byte SQLite
// is told it may use is usable, and a reused block is whole again.
TEST(SqliteMemory, BlocksHoldWhatTheySayAndSurviveReuseAndResizing) {
  const sqlite3_mem_methods& m = sqliteMemoryMethods();
  for (int size : {1, 8, 16, 17, 1000, 1024, 1025, 1280, 1281, 4096, 4300, 9216, 9217, 100000}) {
    for (int round = 0; round < 3; ++round) {  // the second and third rounds reuse freed blocks
      void* block = m.xMalloc(size);
      ASSERT_NE(block, nullptr);
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 8, 0u);
      const int usable = m.xSize(block);
      EXPECT_GE(usable, size) << size;
      fill(block, usable, static_cast<unsigned char>(size + round));
      // Grow across classes and into the uncached range, then shrink: the content moves along.
      void* grown = m.xRealloc(block, size * 3 + 5000);
      ASSERT_NE(grown, nullptr);
      EXPECT_TRUE(holds(grown, usable, static_cast<unsigned char>(size + round))) << size;
      void* shrunk = m.xRealloc(grown, size);
      ASSERT_NE(shrunk, nullptr);
      EXPECT_TRUE(holds(shrunk, size, static_cast<unsigned char>(size + round))) << size;
      m.xFree(shrunk);
    }
  }
  EXPECT_EQ(m.xSize(nullptr), 0);
  m.xFree(nullptr);
  EXPECT_EQ(m.xRoundup(13), 16);
}

// A block freed on another thread (the checkpointer's, a worker's) goes to that thread's
// lists; blocks kept by a thread that ends are given back.
TEST(SqliteMemory, BlocksMoveBetweenThreads) {
  const sqlite3_mem_methods& m = sqliteMemoryMethods();
  std::vector<void*> blocks;
  for (int i = 0; i < 2000; ++i) {
    blocks.push_back(m.xMalloc(16 + (i % 700)));
    fill(blocks.back(), 16, static_cast<unsigned char>(i));
  }
  std::thread([&] {
    for (void* block : blocks) m.xFree(block);
    for (int i = 0; i < 2000; ++i) {  // taken from this thread's lists, then freed there again
      void* block = m.xMalloc(16 + (i % 700));
      fill(block, m.xSize(block), 1);
      m.xFree(block);
    }
  }).join();
  void* again = m.xMalloc(64);
  fill(again, 64, 7);
  EXPECT_TRUE(holds(again, 64, 7));
  m.xFree(again);
}
