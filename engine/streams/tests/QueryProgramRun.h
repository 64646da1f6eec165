// QueryProgramRun: what the operator nodes' end-to-end tests share — an ROZ
// program over Tick(sym, qty) events, run in a monitor's onload once
// interpreted and once as native code, with the lines it prints compared.
//
//   class WhereQueryRunTest : public QueryProgramTest {};
//   TEST_P(WhereQueryRunTest, PrintsWhatPasses) { runProgram(); }
//   INSTANTIATE_TEST_SUITE_P(Queries, WhereQueryRunTest,
//       ::testing::Combine(::testing::Values(QueryProgram{"Filter", body, inputs, printed}), ::testing::Bool()),
//       programName);
//
// Thread safety: the test's thread.
#ifndef VQENGINE_STREAMS_TESTS_QUERYPROGRAMRUN_H
#define VQENGINE_STREAMS_TESTS_QUERYPROGRAMRUN_H

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "testsupport/CompiledRuntime.h"
#include "testsupport/RozRunner.h"

namespace com::veloq::zavuvivivu::esq::streamtests {

struct QueryProgram {
  const char* name;
  std::string body;                  // statements of the onload action
  std::vector<std::string> inputs;   // event texts and &TIME ticks, in order
  std::vector<std::string> printed;  // the lines expected
};

// Parameters: the program and whether it runs as native code.
class QueryProgramTest : public ::testing::TestWithParam<std::tuple<QueryProgram, bool>> {
 protected:
  void runProgram() {
    const auto& [program, native] = GetParam();
    std::optional<testsupport::CompiledRuntime> compiled;
    if (native) compiled.emplace();
    testsupport::RozRunner roz;
    const testsupport::RozRunner::Outcome out = roz.run(
        "event Tick { string sym; integer qty; }\nmonitor M { action onload() {\n" + program.body + "\n} }",
        program.inputs);
    EXPECT_EQ(std::vector<std::string>{}, out.errors);
    EXPECT_EQ(program.printed, out.printed);
  }
};

inline std::string programName(const ::testing::TestParamInfo<std::tuple<QueryProgram, bool>>& info) {
  return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "Native" : "Interpreted");
}

}  // namespace com::veloq::zavuvivivu::esq::streamtests

#endif
