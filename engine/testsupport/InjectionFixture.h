// testsupport::InjectionFixture: a test fixture for code injected through
// the engine facade. The first suite that uses it brings the engine up as
// the server does (EngineLifecycle: initialize, then start, with the
// byte-code interpreter running actions); the engine is released once the
// whole test program has run. Each test names its code's packages through
// package(), and after the test the main context's instances are shut down
// and those packages deleted.
//
//   class MyTest : public testsupport::InjectionFixture {};
//   TEST_F(MyTest, Runs) {
//     const std::string p = package();
//     Lines printed = printedBy([&] { engine().injectMonitor(...); });
//   }
//
// recorder() keeps the engine log's lines (level INFO) for the whole
// program (engine threads may log after a test has ended); each test
// starts with it cleared.
//
// Thread safety: the fixture's helpers run on the test's thread.
#ifndef VQENGINE_TESTSUPPORT_INJECTIONFIXTURE_H
#define VQENGINE_TESTSUPPORT_INJECTIONFIXTURE_H

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace com::veloq::zavuvivivu {
class Context;
class ZavuvivivuImplementation;
}  // namespace com::veloq::zavuvivivu

namespace com::veloq::zavuvivivu::testsupport {

class LogLineRecorder;

class InjectionFixture : public ::testing::Test {
 public:
  using Lines = std::vector<std::string>;

  // The engine object.
  static ZavuvivivuImplementation& engine();
  // The engine log's lines (level INFO); starts the engine when it has
  // not started yet.
  static LogLineRecorder& recorder();

 protected:
  static void SetUpTestSuite();
  void SetUp() override;
  void TearDown() override;

  static Context& mainContext();
  // Starts the engine's messaging without a port and hands its callbacks
  // to the recording environment, so chains connect through them. Once per
  // test suite, after SetUpTestSuite.
  static void connectMessaging();
  // A package name of this test's own ("injectN"), deleted after it.
  std::string package();
  // Whether the name store holds the full name.
  static bool declared(const std::string& name);
  // The lines the engine printed while body ran and until the main context
  // was idle.
  Lines printedBy(const std::function<void()>& body);
  // Opens the library at path for the rest of the program, so that the
  // engine's load of a plug-in by name finds it.
  static void preloadLibrary(const std::string& path);
  // What a monitor of this test's own package prints when it imports the
  // plug-in as alias and its onload runs body (ROZ statements); the
  // injection's errors go to errors.
  Lines runImporting(const std::string& plugin, const std::string& alias, const std::string& body, Lines& errors);

 private:
  std::vector<std::string> packages_;
};

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
