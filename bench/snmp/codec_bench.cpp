// Costs inside one SNMP exchange: decoding a 25-varbind GETBULK answer, encoding an
// authPriv request, checking and decrypting an authPriv answer, and the user's keys with
// and without the key cache (the 1 MiB password expansions).
#include <benchmark/benchmark.h>

#include "snmp/engine/message.hpp"
#include "snmp/engine/usm_crypto.hpp"
#include "snmp/engine/usm_keys.hpp"
#include "util/console.hpp"

namespace {

using namespace snmp;

// Installed in main as the console sink, so any console output from the SNMP code is dropped and
// does not mix with the benchmark report.
void discard(std::string_view, bool, void*) {}

// This one engine ID localises the keys in every keyed benchmark, so the encode and decode
// benchmarks share one key pair.
const Bytes kEngineId = "\x80\x00\x1f\x88\x80\x9f\x5f\x52\x74\x74\xb7\x1f";
// The bench user: SHA-256 authentication and AES privacy at the authPriv level.
const SnmpV3Credentials kUser{"bench", apSha256, "auth-Pass.2024", ppAes, "priv-Pass.2024", slAuthPriv};

// A response carrying 25 Counter32 varbinds under one column with indexes 1 to 25. The values i *
// 1000003 grow with i, so the encoded integers differ in length.
Bytes bulkAnswer() {
  CommunityMessage m;
  m.version = 1;
  m.community = "public";
  m.pdu.pduType = kPduResponse;
  m.pdu.requestId = 12345;
  for (std::uint32_t i = 1; i <= 25; ++i) {
    m.pdu.varBinds.push_back({{1, 3, 6, 1, 2, 1, 2, 2, 1, 10, i}, newCounter32Value(i * 1000003u)});
  }
  return encodeCommunityMessage(m);
}

// Engine boots and time are fixed, so every call builds the same single-OID request.
SnmpV3Message request() {
  EngineInfo engine;
  engine.engineId = kEngineId;
  engine.engineBoots = 3;
  engine.engineTime = 1000;
  return buildV3Request(kUser, engine, {{1, 3, 6, 1, 2, 1, 1, 5, 0}});
}

// The answer is encoded once, outside the loop, so only decodeCommunityMessage is timed. The byte
// count reported is answer size times iterations.
void BM_DecodeBulkAnswer(benchmark::State& state) {
  const Bytes answer = bulkAnswer();
  for (auto _ : state) benchmark::DoNotOptimize(decodeCommunityMessage(answer));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * answer.size()));
}
BENCHMARK(BM_DecodeBulkAnswer);

void BM_EncodeAuthPrivRequest(benchmark::State& state) {
  // The keys come from usmUserKeysFor outside the loop, so the timed part is the encode alone.
  const UsmUserKeys keys = usmUserKeysFor(kUser, kEngineId);
  const SnmpV3Message m = request();
  for (auto _ : state) benchmark::DoNotOptimize(encodeV3Message(m, keys, kUser.authProtocol, kUser.privProtocol));
}
BENCHMARK(BM_EncodeAuthPrivRequest);

void BM_CheckAndDecryptAuthPrivAnswer(benchmark::State& state) {
  const UsmUserKeys keys = usmUserKeysFor(kUser, kEngineId);
  // The encoded request serves as the authPriv answer to check: it is built with the same keys and
  // protocols used below.
  const Bytes wire = encodeV3Message(request(), keys, kUser.authProtocol, kUser.privProtocol).message;
  for (auto _ : state) {
    // Each pass decodes the outer message, checks the digest at the offset the decode reports,
    // decrypts with the boots, time and privacy parameters taken from the header, and then decodes
    // the plain scoped PDU.
    const V3MessageDecodeResult d = decodeV3Message(wire);
    const bool genuine = checkAuthDigest(wire, d.authParamsOffset, d.value.usm.authParams, keys.authKey, kUser.authProtocol);
    const Bytes plain = decryptScopedPdu(d.value.encryptedPdu, keys.privKey, kUser.privProtocol, d.value.usm.engineBoots,
                                         d.value.usm.engineTime, d.value.usm.privParams);
    benchmark::DoNotOptimize(genuine);
    benchmark::DoNotOptimize(decodeScopedPdu(plain, 0));
  }
}
BENCHMARK(BM_CheckAndDecryptAuthPrivAnswer);

// createUsmUserKeys runs the full password expansion on every iteration, so this benchmark reports
// in microseconds.
void BM_UserKeysDerived(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(createUsmUserKeys(kUser, kEngineId));
}
BENCHMARK(BM_UserKeysDerived)->Unit(benchmark::kMicrosecond);

void BM_UserKeysCached(benchmark::State& state) {
  // This untimed first call fills the cache, so the loop measures only cache hits.
  usmUserKeysFor(kUser, kEngineId);
  for (auto _ : state) benchmark::DoNotOptimize(usmUserKeysFor(kUser, kEngineId));
}
BENCHMARK(BM_UserKeysCached);

}  // namespace

int main(int argc, char** argv) {
  util::setConsoleSink(discard, nullptr);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
