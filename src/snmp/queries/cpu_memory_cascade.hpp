// Vendor CPU and memory cascades: ordered steps of GETs and walks with a test each, kept as
// data (cpu_memory_table.cpp) and run by the two runners below.
//
// Contract: a version 2c cascade sends each step's requests in order (all of them, also
// after a failed one), applies the step's test and, on the first pass, prints the step's
// line and returns the step's result; when no step passes it returns the cascade's failure
// text (or, for cascades without one, what the last step gave). A version 3 branch writes
// the `cpu` and `memory` slots from the step that passed, or from its last step. Requests
// carry the target's options unchanged; walks stop after 1000 requests. Nothing is thrown
// for an SNMP failure. The tables are immutable; the runners are thread-safe.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "snmp/queries/target.hpp"

namespace snmp::queries {

struct CpuMemoryResult {
  SnmpResult cpu;
  SnmpResult memory;
};

using Answers = std::vector<SnmpResult>;

// Row tests (a passing test always needs `success`).
std::int64_t valueAsInt(const SnmpValue& value);
bool isAnswered(const SnmpResult& r);
bool hasUsableValue(const SnmpResult& r);    // a row that is not noSuchObject/noSuchInstance
bool hasPositiveValue(const SnmpResult& r);  // a numeric row above 0
// success true, error empty, time 0, the rows of every answer in order.
SnmpResult mergedResult(const Answers& answers);

struct Cascade;

struct CascadeRequest {
  enum Kind { get, walk, cascade } kind = get;
  std::vector<std::string_view> oids;  // a walk has one root
  const Cascade* subCascade = nullptr;
};

using StepTest = bool (*)(const Answers&);
using StepCompose = SnmpResult (*)(const Answers&);
// A step that does not fit the columns above runs as code; nullopt means it did not pass.
using StepCode = std::optional<SnmpResult> (*)(const SnmpTarget&);

struct CascadeStep {
  std::string_view before;                    // printed before the requests ("" none)
  std::vector<CascadeRequest> requests;
  StepTest test = nullptr;                    // nullptr: always passes
  std::vector<CascadeRequest> afterPass;      // sent only once the step passed, not tested
  StepCompose result = nullptr;               // nullptr: the first answer
  // Printed on pass through fmt: {0} rows of the result, {1} its first positive value,
  // {2} and {3} the rows of the first and second answer.
  std::string_view onPass;
  std::string_view onPassEmpty;               // instead of onPass when the result has no rows
  bool rowsStayOnFailure = false;             // the cascade's failure result keeps these rows
  StepCode code = nullptr;                    // replaces everything above
};

struct Cascade {
  std::string_view name;
  std::vector<CascadeStep> steps;
  std::string_view failure;  // error text when no step passed ("" keeps the last answer)
  std::string_view closing;  // line printed after the failure text is set
};

// Version 3: which answer fills which slot when the step decides.
enum SlotTarget { toCpu, toMemory, toBoth };
struct SlotFill {
  std::size_t answer;
  SlotTarget slot;
};
using BranchCode = void (*)(const SnmpTarget&, CpuMemoryResult&);

struct BranchStep {
  std::string_view before;
  std::vector<CascadeRequest> requests;
  StepTest test = nullptr;                // nullptr: the branch's last word
  std::vector<CascadeRequest> afterPass;  // their answers follow the requests' answers
  std::vector<SlotFill> fills;
  BranchCode code = nullptr;  // replaces everything above and ends the branch
};

struct Branch {
  std::vector<BranchStep> steps;
};

SnmpResult runCascade(const SnmpTarget& target, const Cascade& cascade);
void runBranch(const SnmpTarget& target, const Branch& branch, CpuMemoryResult& result);

// The tables. For version 2c a vendor has either one combined cascade (its answer fills
// both slots) or a CPU and a memory cascade; vndUnknown has neither.
struct VendorCascades {
  const Cascade* combined = nullptr;
  const Cascade* cpu = nullptr;
  const Cascade* memory = nullptr;
};
VendorCascades v2cCascades(SnmpVendor vendor);
const Branch& v3Branch(SnmpVendor vendor);
// Every cascade and branch, for the table tests.
std::vector<const Cascade*> allCascades();
std::vector<const Branch*> allBranches();

}  // namespace snmp::queries
