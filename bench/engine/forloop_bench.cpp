// A for loop summing a sequence of 1M integers on the interpreter: the byte
// code the code generator makes of
//   action sum(sequence<integer> q) returns integer {
//     integer t := 0; integer i; for i in q { t := t + i; } return t; }
// (BM_Ours_GeneratedForSum) against the same loop written by hand with the
// test assembler (BM_Baseline_AssembledForSum). Both run as actions of the
// interpreter harness's monitor on the same sequence, timed by the CPU time
// of the worker that runs them. Goal: within 10%. Items are elements.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "InterpreterWorkloads.h"
#include "testsupport/BuiltinTypes.h"
#include "testsupport/UnitCompilation.h"
#include "types/ZavuvivivuSequence.h"
#include "types/ZavuvivivuType.h"
#include "types/ZavuvivivuTypeDependent.h"

namespace {

using namespace com::veloq::zavuvivivu;
using benchsupport::measure;
using benchsupport::timedOnThisThread;

constexpr int64_t kElements = 1000000;
constexpr int64_t kSum = kElements * (kElements - 1) / 2;

// Locals of both: 0 q, 1 t, 2 i, 3 the counter, 4 the sequence's copy.
constexpr unsigned kLocals = 4;
constexpr uint32_t kFrame = 16;

const char* const kHandLoop =
    "LSTORE0 1; LLOAD 0; LSTORE 4; ICONSTM1; LSTORE 3; GOTO step;"
    "body: L2LOAD 1 2; IADD; LSTORE 1;"
    "step: FORINC 3 4 done; L2SLOAD 4 3; LSTORE 2; GOTO body;"
    "done: LLOAD 1; RETURN";

ZavuvivivuSequence* integers() {
  static ZavuvivivuSequence* sequence = [] {
    auto* s = ZavuvivivuSequence::factory(ZavuvivivuType::seqIntegerType, ZavuvivivuObjectBase::nullArgs, 0, false);
    for (int64_t i = 0; i < kElements; ++i) s->append(ZavuvivivuValue::fromInt(i), nullptr);
    return s;
  }();
  return sequence;
}

// Runs action on the sequence on the harness's context.
int64_t sumOnContext(testsupport::InterpreterHarness& harness, ZavuvivivuAction* action, double& cpu) {
  int64_t result = 0;
  testsupport::runOn(*harness.context, [&](Context*) {
    result = timedOnThisThread(cpu, [&] { return harness.run(action, {ZavuvivivuValue::fromObject(integers())}).i; });
  });
  return result;
}

void BM_Baseline_AssembledForSum(benchmark::State& state) {
  testsupport::initialiseTypesOnce();
  testsupport::InterpreterHarness harness;
  ZavuvivivuAction* sum = harness.action(kHandLoop, 1, kLocals, kFrame);
  measure(state, kElements, kSum, [&](double& cpu) { return sumOnContext(harness, sum, cpu); });
}
BENCHMARK(BM_Baseline_AssembledForSum)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Ours_GeneratedForSum(benchmark::State& state) {
  testsupport::initialiseTypesOnce();
  testsupport::UnitCompilation unit(testsupport::UnitCompilation::Phases::all);
  const std::vector<std::string> errors = unit.compile(
      "monitor M { action onload() { } action sum(sequence<integer> q) returns integer {\n"
      "  integer t := 0; integer i; for i in q { t := t + i; } return t; } }");
  if (!errors.empty()) {
    state.SkipWithError(errors[0].c_str());
    return;
  }
  const ZavuvivivuAction* generated = dynamic_cast<ZavuvivivuTypeDependent*>(unit.find("M"))->getAction("sum");
  testsupport::BytecodeAssembler code;
  for (unsigned long i = 0; i < generated->code.count(); ++i) code.raw(generated->code.items()[i]);
  testsupport::InterpreterHarness harness;
  ZavuvivivuAction* sum = harness.action(code, 1, kLocals, kFrame);
  measure(state, kElements, kSum, [&](double& cpu) { return sumOnContext(harness, sum, cpu); });
}
BENCHMARK(BM_Ours_GeneratedForSum)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
