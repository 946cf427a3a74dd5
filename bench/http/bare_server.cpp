// The reference for the HTTP bench: a bare cpp-httplib server with the dashboard's thread
// pool size and socket settings and no database, answering GET /api/bare with a small JSON document. What the
// dashboard's routes reach against it, measured in the same run, is the target.
//
// Usage: bench_bare_http PORT
#include <httplib.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PORT\n", argv[0]);
    return 2;
  }
  httplib::Server server;
  server.new_task_queue = [] { return new httplib::ThreadPool(64); };
  server.set_tcp_nodelay(true);  // as the dashboard
  server.Get("/api/bare", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"success":true,"user":{"id":2,"username":"bench","role":"viewer"}})", "application/json");
  });
  std::printf("listening\n");
  std::fflush(stdout);
  return server.listen("127.0.0.1", std::atoi(argv[1])) ? 0 : 1;
}
