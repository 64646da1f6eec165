// testsupport::InjectionFixture: a test fixture for code injected through
// the engine facade. For the suite it runs a main context with the
// byte-code interpreter as action runner and marks the engine initialised;
// each test names its code's packages through package(), and after the
// test the main context's instances are shut down and those packages
// deleted.
//
//   class MyTest : public testsupport::InjectionFixture {};
//   TEST_F(MyTest, Runs) {
//     const std::string p = package();
//     Lines printed = printedBy([&] { engine().injectMonitor(...); });
//   }
//
// recorder() is the engine's logger for the whole program (engine threads
// may log after a test has ended); each test starts with it cleared.
//
// Thread safety: the fixture's helpers run on the test's thread.
#ifndef VQENGINE_TESTSUPPORT_INJECTIONFIXTURE_H
#define VQENGINE_TESTSUPPORT_INJECTIONFIXTURE_H

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "execution/MThread.h"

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
  // The engine's logger (level INFO), made on first use and kept.
  static LogLineRecorder& recorder();

 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;
  void TearDown() override;

  static Context& mainContext();
  // A package name of this test's own ("injectN"), deleted after it.
  std::string package();
  // Whether the name store holds the full name.
  static bool declared(const std::string& name);
  // The lines the engine printed while body ran and until the main context
  // was idle.
  Lines printedBy(const std::function<void()>& body);

 private:
  static inline MThread::ActionRunner savedRunner_;
  std::vector<std::string> packages_;
};

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
