// The two cascade runners and the row tests they share. Knowledge of which objects each
// vendor publishes lives in cpu_memory_table.cpp; this file only knows how to walk a table.
#include "snmp/queries/cpu_memory_cascade.hpp"

#include <fmt/format.h>

#include "util/console.hpp"

namespace snmp::queries {
namespace {

// Turns one request into one answer. A GET sends every listed OID in one request, and a walk uses
// only the first OID. A nested cascade is run to its end by runCascade, so its failure answer
// becomes an ordinary answer here. A kind outside the enum yields a default SnmpResult.
SnmpResult send(const SnmpTarget& target, const CascadeRequest& request) {
  switch (request.kind) {
    case CascadeRequest::get: return targetGet(target, oidsOf(request.oids));
    case CascadeRequest::walk: return targetWalk(target, oidOf(request.oids.front()));
    case CascadeRequest::cascade: return runCascade(target, *request.subCascade);
  }
  return {};
}

// Every request is sent, also after a failed one, and answer i belongs to request i; tests that
// read a[0] or a[1] and SlotFill::answer depend on that order.
Answers sendAll(const SnmpTarget& target, const std::vector<CascadeRequest>& requests) {
  Answers answers;
  answers.reserve(requests.size());
  for (const CascadeRequest& r : requests) answers.push_back(send(target, r));
  return answers;
}

// Supplies the {1} argument of a pass line: the first row reading above 0, as decimal text, or ""
// when none does; rows of 0, a string and 512 give "512".
std::string firstPositive(const SnmpResult& r) {
  for (const VarBind& vb : r.varBinds)
    if (valueAsInt(vb.value) > 0) return std::to_string(valueAsInt(vb.value));
  return "";
}

}  // namespace

// Non-numeric kinds, noSuchObject and noSuchInstance among them, read as -1 so every positivity
// test rejects them.
std::int64_t valueAsInt(const SnmpValue& value) {
  switch (value.kind()) {
    case svkInteger: return value.intVal();
    case svkCounter32:
    case svkGauge32: return value.uint32Val();
    // A counter past the signed range reads as negative, so it is never taken as a
    // positive figure (no device reports that much memory).
    case svkCounter64: return static_cast<std::int64_t>(value.uint64Val());
    default: return -1;
  }
}

// Exception rows count as an answer: a successful GET whose only row is noSuchObject passes.
bool isAnswered(const SnmpResult& r) { return r.success && !r.varBinds.empty(); }

bool hasUsableValue(const SnmpResult& r) {
  if (!r.success) return false;
  for (const VarBind& vb : r.varBinds)
    if (vb.value.kind() != svkNoSuchObject && vb.value.kind() != svkNoSuchInstance) return true;
  return false;
}

bool hasPositiveValue(const SnmpResult& r) {
  if (!r.success) return false;
  for (const VarBind& vb : r.varBinds)
    if (valueAsInt(vb.value) > 0) return true;
  return false;
}

// Failed answers add no rows, yet the merge reports success even when every answer failed, which
// is why juniperEx checks the answers before merging.
SnmpResult mergedResult(const Answers& answers) {
  SnmpResult merged;
  merged.success = true;
  for (const SnmpResult& a : answers)
    if (a.success) merged.varBinds.insert(merged.varBinds.end(), a.varBinds.begin(), a.varBinds.end());
  return merged;
}

// The first passing step ends the cascade. A failing tested step leaves its last answer in `last`
// and, if flagged, its composed rows in keptRows, later flagged failures overwriting earlier ones.
// A code step that yields nothing leaves both alone.
SnmpResult runCascade(const SnmpTarget& target, const Cascade& cascade) {
  std::vector<VarBind> keptRows;
  SnmpResult last;
  for (const CascadeStep& step : cascade.steps) {
    if (step.code) {
      if (std::optional<SnmpResult> passed = step.code(target)) return std::move(*passed);
      continue;
    }
    if (!step.before.empty()) util::consoleLine(step.before);
    Answers answers = sendAll(target, step.requests);
    if (step.test && !step.test(answers)) {
      if (step.rowsStayOnFailure) keptRows = (step.result ? step.result(answers) : answers.front()).varBinds;
      last = answers.back();
      continue;
    }
    for (const CascadeRequest& r : step.afterPass) answers.push_back(send(target, r));
    SnmpResult result = step.result ? step.result(answers) : answers.front();
    // A failed or row-less result picks onPassEmpty when one is set, so an untested step can still
    // report an empty walk.
    const bool empty = !result.success || result.varBinds.empty();
    const std::string_view line = (empty && !step.onPassEmpty.empty()) ? step.onPassEmpty : step.onPass;
    if (!line.empty())
      util::consoleLine(fmt::format(fmt::runtime(line), result.varBinds.size(), firstPositive(result),
                                    answers[0].varBinds.size(), answers.size() > 1 ? answers[1].varBinds.size() : 0));
    return result;
  }
  if (cascade.failure.empty()) return last;
  SnmpResult failed;
  failed.error = std::string(cascade.failure);
  failed.varBinds = std::move(keptRows);
  if (!cascade.closing.empty()) util::consoleLine(cascade.closing);
  return failed;
}

// Unlike runCascade, the last step fills even when its test fails, and afterPass requests go out
// only after a pass. A fill naming an answer past the end, as when afterPass was skipped, is
// ignored. Later fills of one slot overwrite earlier ones.
void runBranch(const SnmpTarget& target, const Branch& branch, CpuMemoryResult& result) {
  for (std::size_t i = 0; i < branch.steps.size(); ++i) {
    const BranchStep& step = branch.steps[i];
    if (step.code) {
      step.code(target, result);
      return;
    }
    if (!step.before.empty()) util::consoleLine(step.before);
    Answers answers = sendAll(target, step.requests);
    const bool lastStep = i + 1 == branch.steps.size();
    const bool passed = !step.test || step.test(answers);
    if (!passed && !lastStep) continue;
    if (passed)
      for (const CascadeRequest& r : step.afterPass) answers.push_back(send(target, r));
    for (const SlotFill& fill : step.fills) {
      if (fill.answer >= answers.size()) continue;
      if (fill.slot == toCpu || fill.slot == toBoth) result.cpu = answers[fill.answer];
      if (fill.slot == toMemory || fill.slot == toBoth) result.memory = answers[fill.answer];
    }
    return;
  }
}

}  // namespace snmp::queries
