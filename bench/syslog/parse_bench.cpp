// Parse throughput over the format corpus, with PCRE2's JIT and with its interpreter.
// items_per_second is messages parsed per second (each message fully classified).
#include <benchmark/benchmark.h>

#include "parse_corpus.hpp"
#include "syslog_receiver/receiver_log.hpp"
#include "syslog_receiver/syslog_parser.hpp"

using namespace syslog_receiver;

static void BM_ParseCorpus(benchmark::State& state) {
  setLogThreshold(LogLevel::fatal);  // the unparsed samples would warn on every pass
  auto parser = newSyslogParser(state.range(0) != 0);
  const auto& corpus = syslogParseCorpus();
  const auto now = util::SystemClock::now();
  std::size_t i = 0;
  for (auto _ : state) {
    auto message = parseSyslogMessage(*parser, corpus[i], "10.0.0.1", now);
    benchmark::DoNotOptimize(message);
    if (++i == corpus.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(state.range(0) ? "jit" : "interpreter");
}
BENCHMARK(BM_ParseCorpus)->Arg(1)->Arg(0);

// The most common form alone: a Cisco message with a host name.
static void BM_ParseCiscoHostname(benchmark::State& state) {
  setLogThreshold(LogLevel::fatal);
  auto parser = newSyslogParser(state.range(0) != 0);
  const std::string text = "<189>Jan 15 10:30:00 sw1: %LINK-3-UPDOWN: Interface Gi1/0/1, changed state to down";
  const auto now = util::SystemClock::now();
  for (auto _ : state) benchmark::DoNotOptimize(parseSyslogMessage(*parser, text, "10.0.0.1", now));
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(state.range(0) ? "jit" : "interpreter");
}
BENCHMARK(BM_ParseCiscoHostname)->Arg(1)->Arg(0);

BENCHMARK_MAIN();
