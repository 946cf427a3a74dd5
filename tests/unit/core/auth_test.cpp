#include <fmt/format.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/auth.hpp"
#include "core/databases.hpp"
#include "core/schema.hpp"
#include "test_support.hpp"
#include "util/database.hpp"

using test_support::ConsoleCapture;
using test_support::EnvGuard;
using test_support::TempDir;

namespace {

class NamedUserLogin : public ::testing::Test {
 protected:
  void SetUp() override {
    auto db = util::Database::openShared(path());
    db.exec(core::schema::kUsers);
    db.exec(core::schema::kSessions);
    const std::string salt = core::generateSalt();
    db.execute("INSERT INTO users (username, email, password_hash, salt, role, is_active) VALUES (?, '', ?, ?, ?, 1)",
               {std::string("alice"), core::hashPassword("right-password", salt), salt, std::string("operator")});
  }
  std::string path() const { return (dir.path / "users.db").string(); }
  util::Row account() {
    return *util::Database::open(path()).queryOne(
        "SELECT failed_login_attempts, is_locked FROM users WHERE username = 'alice'");
  }
  TempDir dir;
  ConsoleCapture console;
};

// The dashboard's threads each log in through a connection of their own; wrong passwords
// tried at the same moment must all count towards the lockout.
TEST_F(NamedUserLogin, WrongPasswordsTriedAtOnceAllCount) {
  constexpr int kThreads = 12;
  std::vector<std::thread> threads;
  std::vector<std::string> messages(kThreads);
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      auto db = util::Database::openShared(path());
      messages[i] = core::authenticate(&db, "alice", "wrong-" + std::to_string(i)).message;
    });
  }
  for (auto& t : threads) t.join();
  // A try that finds the account already locked is refused without a password check.
  int checked = 0;
  for (const auto& m : messages) {
    if (m == "Invalid username or password" || m == "Account locked due to too many failed login attempts") ++checked;
    else EXPECT_EQ(m, "Account is locked due to too many failed login attempts");
  }
  const auto row = account();
  EXPECT_GE(checked, 5);
  EXPECT_EQ(row[0], std::to_string(checked));
  EXPECT_EQ(row[1], "1");
}

TEST_F(NamedUserLogin, FifthWrongPasswordLocksAndTheRightOneIsThenRefused) {
  auto db = util::Database::openShared(path());
  for (int i = 1; i <= 4; ++i)
    EXPECT_EQ(core::authenticate(&db, "alice", "nope").message, "Invalid username or password");
  EXPECT_EQ(core::authenticate(&db, "alice", "nope").message, "Account locked due to too many failed login attempts");
  const auto locked = core::authenticate(&db, "alice", "right-password");
  EXPECT_FALSE(locked.success);
  EXPECT_EQ(locked.message, "Account is locked due to too many failed login attempts");
  EXPECT_EQ(account()[0], "5");
}

// A password file left in the old per-user location still holds the administrator's
// password when it cannot be moved into the data folder; the default must not open the
// account then.
TEST(BuiltinAdminPassword, OldLocationFileCountsWhenItCannotBeMigrated) {
  TempDir dir;
  ConsoleCapture console;
  EnvGuard env;
  env.set("PROGRAMDATA", (dir.path / "programdata").string());
  env.set("LOCALAPPDATA", (dir.path / "local").string());
  // The data folder's name is taken by a plain file, so nothing can be written into it.
  test_support::writeFile(dir.path / "programdata" / "Velmora", "not a folder");
  test_support::writeFile(dir.path / "local" / "Velmora" / "admin_password.json", R"({"password":"OldPlace#Pw7"})");

  EXPECT_TRUE(core::checkAdminPassword("OldPlace#Pw7"));
  EXPECT_TRUE(console.has("Warning: Could not migrate password file, will use old location"));
  EXPECT_TRUE(console.has("Password loaded from old location successfully"));
  EXPECT_FALSE(core::checkAdminPassword(core::adminDefaultPassword()));
}

}  // namespace

namespace {

// The stored hashes of existing accounts were made by OpenSSL's PBKDF2: the hand-rolled
// loop must give the same text for every password length around the HMAC block size.
TEST(PasswordHash, MatchesOpenSslPbkdf2) {
  const std::string salt = "c2FsdC1vZi10aGUtYWNjb3VudA==";
  for (const std::string& password : {std::string(), std::string("p"), std::string("right-password"),
                                      std::string(63, 'x'), std::string(64, 'y'), std::string(65, 'z'),
                                      std::string(200, 'w'), std::string("pässwörd\x01\xff")}) {
    unsigned char out[32];
    ASSERT_EQ(PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                                reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                                10000, EVP_sha256(), sizeof out, out),
              1);
    std::string expected;
    for (unsigned char c : out) expected += fmt::format("{:02x}", c);
    EXPECT_EQ(core::hashPassword(password, salt), expected) << "password length " << password.size();
  }
  EXPECT_NE(core::hashPassword("right-password", salt), core::hashPassword("right-password", salt + "x"));
}

}  // namespace

namespace {

// Session checks from many server threads at once share a few users.db connections: each
// must still see the sessions committed just before it, through whichever connection it
// gets, and never another thread's answer.
TEST_F(NamedUserLogin, SessionChecksFromManyThreadsSeeEachCommittedChange) {
  core::setUsersDbPath(path());
  struct Reset {
    ~Reset() { core::setUsersDbPath(""); }
  } reset;
  auto writer = util::Database::openShared(path());
  const auto addSession = [&](const std::string& token, const char* expires) {
    writer.execute(std::string("INSERT INTO sessions (user_id, session_token, expires_at) VALUES (1, ?, ") + expires +
                       ")",
                   {token});
  };
  addSession("live-token", "datetime('now', '+1 hour')");
  addSession("old-token", "datetime('now', '-1 minute')");

  constexpr int kThreads = 16;
  std::atomic<int> wrong{0};
  std::vector<std::string> errors(kThreads);
  const auto checkAll = [&](const std::vector<std::pair<std::string, bool>>& expected) {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < 200; ++i) {
          for (const auto& [token, valid] : expected) {
            const auto session = core::getRequestSession(token);
            if (session.success != valid || (valid && (session.username != "alice" || session.token != token))) {
              ++wrong;
              errors[t] = token + ": " + session.message;
            }
          }
        }
      });
    }
  };
  checkAll({{"live-token", true}, {"old-token", false}, {"no-such-token", false}});
  EXPECT_EQ(wrong.load(), 0) << fmt::format("{}", fmt::join(errors, " | "));

  writer.execute("DELETE FROM sessions WHERE session_token = 'live-token'");
  addSession("new-token", "datetime('now', '+1 hour')");
  checkAll({{"live-token", false}, {"new-token", true}});
  EXPECT_EQ(wrong.load(), 0) << fmt::format("{}", fmt::join(errors, " | "));
}

}  // namespace

namespace {

// A connection that is not the thread's own (a test's, a tool's) gives the same answers,
// and a broken users.db gives the error message rather than a session.
TEST_F(NamedUserLogin, SessionCheckOnAnyConnectionAndItsError) {
  auto db = util::Database::openShared(path());
  db.execute("INSERT INTO sessions (user_id, session_token, expires_at) VALUES (1, 'tok', datetime('now', '+1 hour'))");
  for (int i = 0; i < 2; ++i) {
    const auto session = core::validateSession(&db, "tok");
    EXPECT_TRUE(session.success);
    EXPECT_EQ(session.message, "Session valid");
    EXPECT_EQ(session.userId, 1);
    EXPECT_EQ(session.username, "alice");
    EXPECT_EQ(session.role, "operator");
    EXPECT_EQ(session.token, "tok");
    EXPECT_FALSE(core::validateSession(&db, "tok2").success);
  }
  db.exec("DROP TABLE sessions");
  const auto broken = core::validateSession(&db, "tok");
  EXPECT_FALSE(broken.success);
  EXPECT_EQ(broken.message, "Session validation error: no such table: sessions");
}

}  // namespace
