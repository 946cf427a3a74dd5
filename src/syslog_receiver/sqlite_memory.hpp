// The receiver's memory allocator for SQLite.
//
// The system's SQLite is built without its lookaside allocator, so every small object a
// statement needs (records, unpacked keys, trigger frames, page headers) is a malloc and a
// free: about 270 of each for one row of syslog_messages with its indexes and triggers, a
// sixth of the receiver's CPU. This allocator keeps freed blocks of up to 9 KB in per-thread
// lists by size class and hands them out again; everything else is malloc. Blocks carry a
// 16-byte header with their class and usable size, so any thread may free any block.
//
// installSqliteMemory must run before SQLite initialises (before the first connection
// opens); afterwards SQLite refuses it and keeps its default allocator (false).
#pragma once

#include <cstddef>

struct sqlite3_mem_methods;

namespace syslog_receiver {

bool installSqliteMemory();

// The methods themselves, for tests.
const sqlite3_mem_methods& sqliteMemoryMethods();

}  // namespace syslog_receiver
