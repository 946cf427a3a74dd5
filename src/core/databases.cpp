/*
 * Keeps one connection pool per file, each giving every calling thread its own connection; the
 * path setters must run before the accessors, which otherwise throw (main) or return nullptr
 * (users).
 */
#include "core/databases.hpp"

#include <memory>
#include <stdexcept>

namespace core {
namespace {
std::unique_ptr<util::ThreadConnections> mainConnections;
std::unique_ptr<util::ThreadConnections> usersConnections;
}  // namespace

void setMainDbPath(const std::string& path) {
  mainConnections = std::make_unique<util::ThreadConnections>(path, 5000);
}

bool mainDbConfigured() { return mainConnections != nullptr; }

util::Database& mainDb() {
  if (!mainConnections) throw std::runtime_error("Database not connected");
  return mainConnections->get();
}

void adoptMainDb(util::Database db) {
  if (!mainConnections) throw std::runtime_error("Database not connected");
  mainConnections->adopt(std::move(db));
}

void setUsersDbPath(const std::string& path) {
  // An empty path clears the users pool, so usersDb() returns nullptr from then on.
  usersConnections = path.empty() ? nullptr : std::make_unique<util::ThreadConnections>(path, 5000);
}

util::Database* usersDb() {
  if (!usersConnections) return nullptr;
  try {
    return &usersConnections->get();
  } catch (const util::DbError&) {
    return nullptr;
  }
}

}  // namespace core
