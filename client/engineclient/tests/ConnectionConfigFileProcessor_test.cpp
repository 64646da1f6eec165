/*
 * Tests the connection file processor at two depths. The parsing tests run only the file reading
 * and the name check, then inspect the resulting engines or the error text. The tests that call
 * go() run the whole job, against local fake engines where a connection has to succeed, and check
 * the error, the result code and the progress output. Both helpers turn an EngineException into a
 * string, so an empty string means success.
 */
#include "engineclient/ConnectionConfigFileProcessor.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "FakeEngineProcess.h"
#include "engineclient/EngineException.h"
#include "testsupport/ports/FreePort.h"
#include "vqengineclient/EngineClient.h"

namespace com::veloq::engine {
namespace {

using testsupport::FakeEngineProcess;
using testsupport::FakeEngineScript;

// Brings the client library up once before the first test and shuts it down after the last, so
// single tests need no setup of their own.
class LibraryEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { engineInit("connectionConfigTest"); }
  void TearDown() override { engineShutdown(); }
};
// The variable exists so that registration runs during static initialisation, before the tests
// start. googletest takes ownership of the object, so it must not be deleted here.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new LibraryEnvironment);

// go() over text; the failure's text, or "" when it succeeded.
std::string runGo(const std::string& text, int& result, bool disconnect = false, bool verbose = false) {
  // The processor writes its code through the result reference, so the caller can read it even
  // when go() throws.
  std::istringstream in(text);
  ConnectionConfigFileProcessor processor(in, disconnect, verbose, false, result);
  try {
    processor.go();
  } catch (const EngineException& e) {
    return e.what();
  }
  return "";
}

using Channels = std::vector<std::string>;

// text parsed as go() does before it connects: the file, then the names.
struct Parsed {
  // The name check runs only if parsing passed, so error holds the first failure. The stream is
  // declared before the processor and is therefore destroyed after it, which keeps the stream
  // alive for as long as the processor exists.
  explicit Parsed(const std::string& text) : in(text) {
    processor = std::make_unique<ConnectionConfigFileProcessor>(in, false, false, false, result);
    try {
      processor->parseFile();
      processor->checkEngineNames();
    } catch (const EngineException& e) {
      error = e.what();
    }
  }
  std::istringstream in;
  // Starts at a value that no test expects, so a 5 shows that the processor really set it.
  int result = -1;
  std::unique_ptr<ConnectionConfigFileProcessor> processor;
  std::string error;  // "" when both steps passed
};

TEST(ConnectionConfigFileProcessor, DefaultsHostAndPortAndReadsChannelsOfASource) {
  // The fields are name, host, port and sources, split by colons. A leaves host and port empty and
  // B stops after its name; both get the defaults. B needs a line of its own, or the name check
  // would reject it as a source.
  Parsed p("A:::B{c1,c2}\nB\n");
  ASSERT_EQ(p.error, "");
  const auto& engines = p.processor->engines();
  ASSERT_EQ(engines.size(), 2u);
  const auto& a = *engines.at("A");
  EXPECT_EQ(a.host, "localhost");
  EXPECT_EQ(a.port, 15903);
  ASSERT_EQ(a.connections.size(), 1u);
  EXPECT_EQ(a.connections[0].source, "B");
  EXPECT_EQ(a.connections[0].channels, (Channels{"c1", "c2"}));
  const auto& b = *engines.at("B");
  EXPECT_EQ(b.host, "localhost");
  EXPECT_EQ(b.port, 15903);
  EXPECT_TRUE(b.connections.empty());
  EXPECT_TRUE(p.processor->connectionsSeen());
}

TEST(ConnectionConfigFileProcessor, ReadsEveryFieldTrimmedWithCommentsAndCarriageReturns) {
  // A comma inside braces separates channels and one outside separates sources, so A gets B with
  // c1 and c2, then C with no channels. The text after the hash sign is dropped.
  Parsed p(
      "# engines\r\n\r\n  \tA : host-a\t: 1234 : B { c1 , c2 } , C  # the rest\r\nB:hb:20\nC:hc:30:B{,x,}\n");
  ASSERT_EQ(p.error, "");
  const auto& a = *p.processor->engines().at("A");
  EXPECT_EQ(a.host, "host-a");
  EXPECT_EQ(a.port, 1234);
  ASSERT_EQ(a.connections.size(), 2u);
  EXPECT_EQ(a.connections[0].channels, (Channels{"c1", "c2"}));
  EXPECT_EQ(a.connections[1].source, "C");
  EXPECT_TRUE(a.connections[1].channels.empty());
  const auto& c = *p.processor->engines().at("C");
  ASSERT_EQ(c.connections.size(), 1u);
  EXPECT_EQ(c.connections[0].channels, (Channels{"", "x"})) << "empty inside is a name, empty at the end dropped";
}

struct FailureCase {
  const char* text;
  const char* message;
};

class ConnectionConfigFailure : public ::testing::TestWithParam<FailureCase> {};

// Covers both steps of Parsed: most cases fail while parsing, but the one with Z is well formed
// and fails in the name check, because no line defines Z.
TEST_P(ConnectionConfigFailure, FailsWithResultFiveAndTheMessage) {
  Parsed p(GetParam().text);
  EXPECT_EQ(p.error, GetParam().message) << GetParam().text;
  EXPECT_EQ(p.result, 5);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, ConnectionConfigFailure,
    ::testing::Values(FailureCase{"A:::B{c1{c2}}\nB\n", "Syntax error on line 1: Multiple opening braces."},
                      FailureCase{"A:::B}\n", "Syntax error on line 1: Missing opening brace."},
                      FailureCase{"B\nA:::{c1}\n", "Syntax error on line 2: Missing upstream engine name."},
                      FailureCase{"# c\n\nA:::C,B{c1\n", "Syntax error on line 3: Missing closing brace."},
                      FailureCase{" :h:1:B\n", "Syntax error on line 1: Name cannot have zero length."},
                      FailureCase{"# one\n#two\nA:h:0\n", "Invalid port number specified on line 3."},
                      FailureCase{"A:h:65536\n", "Invalid port number specified on line 1."},
                      FailureCase{"A:h:x\n", "Invalid port number specified on line 1."},
                      FailureCase{"A::1:B\nA::2:B\nB\n", "Duplicate engine name specified: A"},
                      FailureCase{"A::1:B\nA::2:B{\nB\n", "Syntax error on line 2: Missing closing brace."},
                      FailureCase{"A:::B,Z{c}\nB\n", "Invalid upstream engine name: Z"}));

TEST(ConnectionConfigFileProcessor, ByteOrderMarkIsRemovedWhateverTheNativeFlag) {
  for (bool native : {false, true}) {
    // The literal is split because a hex escape takes in every hex digit that follows, and A is
    // one. If the mark stayed in the text, it would become part of the first name and the lookup
    // of "A" would find nothing.
    std::istringstream in("\xEF\xBB\xBF" "A:::B\nB\n");
    int result = -1;
    ConnectionConfigFileProcessor processor(in, false, false, native, result);
    processor.parseFile();
    EXPECT_EQ(processor.engines().count("A"), 1u) << native;
  }
}

// Parsing accepts a file without engines; it is go() that turns missing connections into an error.
TEST(ConnectionConfigFileProcessor, OnlyCommentsGiveNoConnections) {
  Parsed p("# nothing\n\n   \n");
  EXPECT_EQ(p.error, "");
  EXPECT_TRUE(p.processor->engines().empty());
  EXPECT_FALSE(p.processor->connectionsSeen());
}

// The return value is true when the input ended with this line, and the text is still delivered:
// "last" has no newline after it and arrives together with true. A carriage return is dropped in
// mid-line too, so "a\rb" becomes "ab".
TEST(ConnectionConfigFileProcessor, ReadLineTellsTheEndAndDropsCarriageReturns) {
  std::istringstream in("a\rb\nlast");
  std::string line;
  EXPECT_FALSE(ConnectionConfigFileProcessor::readLine(in, line));
  EXPECT_EQ(line, "ab");
  EXPECT_TRUE(ConnectionConfigFileProcessor::readLine(in, line));
  EXPECT_EQ(line, "last");
  std::istringstream bad("x");
  // Sets the failure by hand. The stream still holds "x", so the exception comes from the bad
  // state and not from running out of input.
  bad.setstate(std::ios_base::badbit);
  EXPECT_THROW(ConnectionConfigFileProcessor::readLine(bad, line), EngineException);
}

TEST(ConnectionConfigFileProcessor, PrintDetailsWritesTheMarkedLines) {
  ConnectionConfigFileProcessor::EngineDetails d;
  d.name = "A";
  d.host = "h";
  d.port = 7;
  d.connections.push_back({"B", {"c1"}});
  // Capture has to start before the call, and reading the captured text ends it.
  testing::internal::CaptureStdout();
  ConnectionConfigFileProcessor::printDetails(d);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "engine ^A^\n   hostname ^h^\n   port ^7^\n      connection ^B^\n         channel ^c1^\n");
}

TEST(ConnectionConfigFileProcessorGo, FileWithoutConnectionsFailsWithResultFive) {
  int result = -1;
  // Both lines define engines but neither names a source, which is what counts as a connection.
  EXPECT_EQ(runGo("# only\n\nA\nB:h:7\n", result), "No connections specified.");
  EXPECT_EQ(result, 5);
}

TEST(ConnectionConfigFileProcessorGo, EngineThatCannotBeReachedFailsWithResultOne) {
  const unsigned short port = zavuvivivu::testsupport::freePort();
  int result = -1;
  // A names itself as its source, so a single line passes the name check and the run gets as far
  // as connecting.
  const std::string text = "A:127.0.0.1:" + std::to_string(port) + ":A\n";
  const std::string error = runGo(text, result);
  // Only the prefix is compared exactly, since the cause after it comes from the failed
  // connection; the size check below makes sure there is one.
  const std::string expected = "Failed to connect to engine A (host 127.0.0.1, port " + std::to_string(port) + "): ";
  EXPECT_EQ(error.substr(0, expected.size()), expected) << error;
  EXPECT_GT(error.size(), expected.size()) << "the cause follows";
  EXPECT_EQ(result, 1);
}

// An engine whose every management request is answered with response.
FakeEngineScript answering(const std::string& response) {
  // An empty response means success and other text is taken as the engine's error, as the tests
  // below show. The text goes into the XML unescaped, so it must not contain markup characters.
  FakeEngineScript script;
  script.pages["/request"] =
      "<map name=\"veloq-response\"><prop name=\"response\">" + response + "</prop></map>";
  return script;
}

TEST(ConnectionConfigFileProcessorGo, AttachesEveryTargetToItsSourcesAndReportsProgress) {
  FakeEngineProcess a(answering(""));
  FakeEngineProcess b(answering(""));
  const std::string text = "A:127.0.0.1:" + std::to_string(a.port()) + ":B{c1,c2}\nB:127.0.0.1:" +
                           std::to_string(b.port()) + "\n";
  // Connects first and then disconnects against the same two fakes, so the records of A hold both
  // requests when the loop is done.
  for (bool disconnect : {false, true}) {
    int result = -1;
    testing::internal::CaptureStderr();
    EXPECT_EQ(runGo(text, result, disconnect, true), "");
    const std::string progress = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, 0);
    EXPECT_NE(progress.find("Successfully parsed input data\n"), std::string::npos) << progress;
    EXPECT_NE(progress.find(disconnect ? "Disconnected target engine A from source engine B\n"
                                       : "Connected target engine A to source engine B\n"),
              std::string::npos)
        << progress;
    EXPECT_NE(progress.find(disconnect ? "Finished destroying connections\n" : "All connections created successfully\n"),
              std::string::npos)
        << progress;
    EXPECT_NE(progress.find("Disconnecting from engine B... done\n"), std::string::npos) << progress;
  }
  // The request to target A carries the source's host and port followed by the channels. Command
  // and line must occur in the same record to count.
  const std::string line = "127.0.0.1 " + std::to_string(b.port()) + " c1 c2";
  bool added = false, removed = false;
  for (const std::string& r : a.records()) {
    added |= r.find("addReceiveConnection") != std::string::npos && r.find(line) != std::string::npos;
    removed |= r.find("removeReceiveConnection") != std::string::npos && r.find(line) != std::string::npos;
  }
  EXPECT_TRUE(added);
  EXPECT_TRUE(removed);
}

TEST(ConnectionConfigFileProcessorGo, TargetEngineErrorNamesTargetAndSourceAndGivesResultFive) {
  FakeEngineProcess a(answering("no such channel"));
  // B runs the default script, because the refusal under test comes from A, the target that
  // receives the request.
  FakeEngineProcess b{FakeEngineScript{}};
  const std::string text = "A:127.0.0.1:" + std::to_string(a.port()) + ":B{c1,c2}\nB:127.0.0.1:" +
                           std::to_string(b.port()) + "\n";
  for (bool disconnect : {false, true}) {
    int result = -1;
    EXPECT_EQ(runGo(text, result, disconnect),
              std::string("An error was returned by target engine A while trying to ") +
                  (disconnect ? "disconnect it from" : "connect it to") + " source engine B: no such channel");
    // An engine that answers with an error gives 5, whereas one that cannot be reached gives 1.
    EXPECT_EQ(result, 5);
  }
}

}  // namespace
}  // namespace com::veloq::engine
