#include <gtest/gtest.h>

#include <httplib.h>

#include "api/routes.hpp"
#include "util/json.hpp"

using namespace api;

// The notification route trusts the TCP peer only: a Host header naming the loopback address
// does not let a remote peer in, and any loopback peer reaches the handler (which here
// refuses the body, proving the guard let it through).
TEST(SettingsRoutes, NotifyAcceptsOnlyLoopbackPeers) {
  const auto table = buildRouteTable();
  struct Case {
    const char* peer;
    const char* host;
    bool admitted;
  } cases[] = {
      {"127.0.0.1", "127.0.0.1:51455", true}, {"127.0.0.2", "", true},           {"::1", "[::1]:51455", true},
      {"::ffff:127.0.0.1", "localhost", true}, {"10.0.0.7", "127.0.0.1:51455", false},
      {"192.168.1.20", "localhost", false},   {"172.16.0.1", "127.0.0.1", false}, {"", "", false},
  };
  for (const auto& c : cases) {
    httplib::Request raw;
    if (*c.host) raw.set_header("Host", c.host);
    Request request;
    request.method = "POST";
    request.path = "/api/syslog/notify";
    request.body = "{not json";
    request.remoteAddr = c.peer;
    request.raw = &raw;
    const Answer answer = table->dispatch(request);
    const auto reply = util::Json::parse(answer.body);
    if (c.admitted) {
      EXPECT_EQ(answer.status, 200) << c.peer;
      EXPECT_EQ(reply["success"], false);
      EXPECT_NE(reply["error"], "Forbidden") << c.peer;
    } else {
      EXPECT_EQ(answer.status, 403) << c.peer;
      EXPECT_EQ(reply, util::Json::parse(R"({"success":false,"error":"Forbidden"})")) << c.peer;
    }
  }
}
