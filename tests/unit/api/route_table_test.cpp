#include <gtest/gtest.h>
#include <httplib.h>

#include "api/route_table.hpp"
#include "api/static_files.hpp"
#include "util/json.hpp"
#include "shared/data_folder.hpp"
#include "shared/service_token.hpp"
#include "test_support.hpp"

using namespace api;

TEST(RouteTable, PatternMatching) {
  struct Case {
    const char* pattern;
    const char* path;
    bool matches;
    const char* id;
  } cases[] = {
      {"/api/users/@id", "/api/users/12", true, "12"},
      {"/api/users/@id", "/api/users/", false, ""},
      {"/api/users/@id", "/api/users/12/extra", false, ""},
      {"/api/users/@id", "/api/users/current", true, "current"},
      {"/api/devices/@id/poll", "/api/devices/7/poll", true, "7"},
      {"/api/devices/@id/poll", "/api/devices/7/pollx", false, ""},
      {"/api/file/@id.cfg", "/api/file/abc.cfg", true, "abc"},
      {"/API/users/@id", "/api/users/1", false, ""},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<std::string, std::string>> out;
    EXPECT_EQ(matchPattern(c.pattern, c.path, out), c.matches) << c.pattern << " " << c.path;
    if (c.matches) {
      EXPECT_EQ(out.at(0).second, c.id);
    }
  }
}

TEST(RouteTable, FirstMatchWinsPassGoesOnAndOtherMethodsMatchNothing) {
  RouteTable table;
  table.add("GET", "/api/users/current", Guard::Open, [](const Request&, Answer& a) { a.send(200, "current"); });
  table.add("GET", "/api/users/@id", Guard::Open, [](const Request& r, Answer& a) {
    if (r.param("id") == "skip") return a.pass();
    a.send(200, "user " + r.param("id"));
  });
  table.add("GET", "/api/users/@name", Guard::Open, [](const Request& r, Answer& a) {
    // After a pass the earlier route's capture is gone.
    a.send(200, r.param("id", "-") + "/" + r.param("name"));
  });
  table.add("GET", "/silent", Guard::Open, [](const Request&, Answer&) {});
  auto run = [&](const std::string& method, const std::string& path,
                 std::multimap<std::string, std::string> query = {}) {
    Request request;
    request.method = method;
    request.path = path;
    request.params = std::move(query);
    return table.dispatch(request);
  };
  EXPECT_EQ(run("GET", "/api/users/current").body, "current");
  EXPECT_EQ(run("GET", "/api/users/4").body, "user 4");
  // The path names the object; a query value of the same name does not replace it.
  EXPECT_EQ(run("GET", "/api/users/4", {{"id", "7"}}).body, "user 4");
  EXPECT_EQ(run("GET", "/api/users/skip").body, "-/skip");
  EXPECT_FALSE(run("HEAD", "/api/users/4").matched);
  EXPECT_FALSE(run("GET", "/nothing").matched);
  EXPECT_THROW(run("GET", "/silent"), std::runtime_error);
}

TEST(RouteTable, AnswerHeadersReplaceByExactName) {
  Answer a;
  a.setHeader("Set-Cookie", "a=1");
  a.setHeader("Set-Cookie", "a=2");
  a.send(201, "x", "text/plain");
  a.send(200, "y");
  EXPECT_EQ(a.headers.size(), 2u);
  EXPECT_EQ(a.header("Set-Cookie"), "a=2");
  EXPECT_EQ(a.header("Content-Type"), "text/html;charset=utf-8");
  EXPECT_EQ(jsonSuccessMessage(nullptr, ""), R"({"success":true,"data":null})");
  EXPECT_EQ(jsonSuccessCount({1, 2}, 2), R"({"success":true,"data":[1,2],"count":2})");
}

TEST(StaticFiles, NamesThatLeaveTheFolderAreRefused) {
  test_support::TempDir dir;
  test_support::writeFile(dir.path / "static" / "a.css", "x");
  std::filesystem::create_directory_symlink("/etc", dir.path / "static" / "out");
  const auto folder = dir.path / "static";
  EXPECT_TRUE(resolveUnder(folder, "a.css"));
  EXPECT_TRUE(resolveUnder(folder, "lib/missing.js"));
  for (const char* bad : {"../x.css", "lib/../../x.css", "/etc/passwd", "out/passwd", "a\\..\\b"}) {
    EXPECT_FALSE(resolveUnder(folder, bad)) << bad;
  }
}

TEST(RouteTable, LoopbackGuardTrustsOnlyTheTcpPeer) {
  struct Case {
    const char* peer;
    bool loopback;
  } cases[] = {{"127.0.0.1", true}, {"127.8.9.10", true}, {"::1", true}, {"::ffff:127.0.0.1", true},
               {"10.0.0.1", false}, {"::ffff:10.0.0.1", false}, {"1270.0.0.1", false}, {"", false}, {"::2", false}};
  for (const auto& c : cases) EXPECT_EQ(api::isLoopbackAddress(c.peer), c.loopback) << c.peer;
}

TEST(RouteTable, FailureAdapterPrintsTheLineAndAnswersTheFailureReply) {
  test_support::ConsoleCapture console;
  RouteTable table;
  const auto thrower = [](const Request&, Answer&) { throw std::runtime_error("disk full"); };
  table.add("GET", "/plain", Guard::Open, replyingFailures(thrower));
  table.add("GET", "/prefixed", Guard::Open, replyingFailures(thrower, "[X] failed: ", "Server error: "));
  table.add("GET", "/fine", Guard::Open,
            replyingFailures([](const Request&, Answer& a) { a.send(200, "ok"); }, "[X] failed: "));
  auto run = [&](const std::string& path) {
    Request request;
    request.method = "GET";
    request.path = path;
    return table.dispatch(request);
  };
  const Answer plain = run("/plain");
  EXPECT_EQ(plain.status, 200);
  EXPECT_EQ(plain.body, R"({"success":false,"error":"disk full"})");
  EXPECT_EQ(plain.header("Content-Type"), "application/json");
  EXPECT_TRUE(console.lines.empty()) << console.all();
  EXPECT_EQ(run("/prefixed").body, R"({"success":false,"error":"Server error: disk full"})");
  EXPECT_EQ(console.lines, std::vector<std::string>{"[X] failed: disk full"});
  EXPECT_EQ(run("/fine").body, "ok");
  EXPECT_EQ(console.lines.size(), 1u);
}

TEST(RouteTable, ServiceTokenOrOperatorAndPlainTextGuards) {
  test_support::TempDir dir;
  test_support::EnvGuard env;
  env.set("PROGRAMDATA", dir.path.string());
  const std::string token = shared::loadOrCreateServiceToken(shared::dataFolder());
  test_support::ConsoleCapture console;

  RouteTable table;
  RouteOptions options;
  options.readOnlyError = "Insufficient permissions";
  options.onArrival = [](const Request&) { util::consoleLine("arrived"); };
  options.sessionRefusedLine = "refused";
  const auto ok = [](const Request&, Answer& a) { a.send(200, "started"); };
  table.add("POST", "/start", Guard::ServiceTokenOrOperator, ok, options);
  table.add("GET", "/file", Guard::Session401Text, ok);
  auto run = [&](const std::string& method, const std::string& path, const std::string& presented) {
    httplib::Request raw;
    if (!presented.empty()) raw.set_header(shared::kServiceTokenHeader, presented);
    Request request;
    request.method = method;
    request.path = path;
    request.raw = &raw;
    return table.dispatch(request);
  };
  EXPECT_EQ(run("POST", "/start", token).body, "started");
  EXPECT_EQ(console.lines, std::vector<std::string>{"arrived"});
  for (const std::string& wrong : {std::string(), std::string(token.size(), 'x'), token + "x"}) {
    console.lines.clear();
    const Answer refused = run("POST", "/start", wrong);
    EXPECT_EQ(refused.body, R"({"success":false,"error":"Unauthorized"})") << wrong;
    EXPECT_EQ(refused.status, 200);
    EXPECT_EQ(console.lines, (std::vector<std::string>{"arrived", "refused"}));
  }
  const Answer file = run("GET", "/file", "");
  EXPECT_EQ(file.status, 401);
  EXPECT_EQ(file.body, "Unauthorized");
  EXPECT_EQ(file.header("Content-Type"), "text/html;charset=utf-8");
  // The service token opens only the routes whose guard names it.
  EXPECT_EQ(run("GET", "/file", token).status, 401);
}
