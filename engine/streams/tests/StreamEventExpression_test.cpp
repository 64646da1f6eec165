#include "streams/StreamEventExpression.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "execution/Context.h"
#include "execution/MThread.h"
#include "logging/LoggingService.h"
#include "testsupport/LogLineRecorder.h"
#include "testsupport/RozRunner.h"

namespace com::veloq::zavuvivivu::esq {
namespace {

using logging::LoggingService;
using testsupport::LogLineRecorder;
using testsupport::RozRunner;

const std::string kEvents = "event Tick { string sym; integer qty; }\nevent Quit { integer n; }\n";
const std::string kInjecting = "Injecting event into monitor instance ";

// The injection lines of the run, each "<monitor>/<instance id>".
std::vector<std::string> injections(LogLineRecorder& log) {
  std::vector<std::string> found;
  for (const std::string& line : log.linesAt(LoggingService::DEBUG)) {
    const std::size_t at = line.find(kInjecting);
    if (at != std::string::npos) found.push_back(line.substr(at + kInjecting.size()));
  }
  return found;
}

// The id of the runner's one live instance. Instance ids are numbered for
// the whole process, so a test never assumes which one its instance got.
std::string onlyInstanceId(RozRunner& runner) {
  const std::vector<MThread*> alive = runner.context().copyMThreads();
  return alive.size() == 1 ? std::to_string(alive[0]->getId()) : "<" + std::to_string(alive.size()) + " instances>";
}

// The runner's own recorder takes the engine log at its first run: a run of
// nothing first, so that the test's recorder, made after it, gets the lines.
class StreamEventExpressionRozTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(std::vector<std::string>{}, roz.run("").errors); }

  RozRunner roz;
};

TEST_F(StreamEventExpressionRozTest, EachMatchIsInjectedIntoTheInstancesNetwork) {
  LogLineRecorder log(LoggingService::DEBUG);
  const RozRunner::Outcome out =
      roz.run(kEvents + "monitor M { action onload() { stream<Tick> s := all Tick(); } }", {"Tick(\"A\",1)"});
  ASSERT_EQ(std::vector<std::string>{}, out.errors);
  const std::string monitor = roz.unit().package() + ".M";
  EXPECT_EQ(std::vector<std::string>{monitor + "/" + onlyInstanceId(roz)}, injections(log));
  // The stream's source alone keeps the instance alive.
  EXPECT_EQ(1u, roz.instances());
}

// The entry of the application log names the template's place and the
// event, and is not built at all unless that log is at DEBUG.
TEST_F(StreamEventExpressionRozTest, TheApplicationLogEntryIsWrittenOnlyAtDebug) {
  const std::string program = kEvents + "monitor M { action onload() { stream<Tick> s := all Tick(); } }";
  for (const int level : {LoggingService::DEBUG, LoggingService::INFO}) {
    SCOPED_TRACE(level);
    RozRunner runner;
    ASSERT_EQ(std::vector<std::string>{}, runner.run("").errors);
    LogLineRecorder log(level);
    ASSERT_EQ(std::vector<std::string>{}, runner.run(program, {"Tick(\"A\",1)"}).errors);
    const std::string package = runner.unit().package();
    const std::string entry = package + ".M [" + onlyInstanceId(runner) + "] " + package + ".mon:3 Event " + package +
                              ".Tick(\"A\",1) received by stream network";
    unsigned found = 0;
    for (const std::string& line : log.lines()) {
      if (line.rfind(testsupport::kApplicationEventsLead, 0) == 0 && line.find(entry) != std::string::npos) ++found;
    }
    EXPECT_EQ(level == LoggingService::DEBUG ? 1u : 0u, found) << ::testing::PrintToString(log.lines());
  }
}

TEST_F(StreamEventExpressionRozTest, AQuitStreamReachesNoNetworkAndAnIdleInstanceEnds) {
  LogLineRecorder log(LoggingService::DEBUG);
  const RozRunner::Outcome out = roz.run(kEvents +
                                             "monitor M {\n"
                                             "  stream<Tick> s;\n"
                                             "  action onload() {\n"
                                             "    s := all Tick();\n"
                                             "    on Quit() { s.quit(); print \"quit\"; }\n"
                                             "  }\n"
                                             "}",
                                         {"Tick(\"A\",1)", "Quit(0)", "Tick(\"A\",2)"});
  ASSERT_EQ(std::vector<std::string>{}, out.errors);
  EXPECT_EQ(std::vector<std::string>{"quit"}, out.printed);
  EXPECT_EQ(1u, injections(log).size()) << "only the Tick before the quit reaches the network";
  EXPECT_EQ(0u, roz.instances()) << "nothing else to do: the instance shut down";
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::esq
