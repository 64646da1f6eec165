/*
 * Checks component management inside one process: conversions of log levels, the facts a component
 * stores, the info set that fillInfo() builds from them, the swagger text and the release of info
 * sets. Most tests create their own TestComponentManagement and compare its answers with known
 * values. The order of the info tuples is fixed by one test, and others rely on it when they pick
 * a tuple by index. The release test reads the log capture shared by the process.
 */
#include "management/GenericComponentManagementAdapter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "TestComponentManagement.h"
#include "http/StaticData.h"
#include "../../threads/tests/ProcessLogCapture.h"

namespace com::veloq::generic_component {
namespace {

using testing::TestComponentManagement;

// Names match only in exact case, and an unknown or null name gives LOGLEVEL_UNKNOWN instead of an
// error.
TEST(GenericComponentLogLevel, NamesAndConversions) {
  EXPECT_EQ(stringToLogLevel("INFO"), LOGLEVEL_INFO);
  EXPECT_EQ(stringToLogLevel("info"), LOGLEVEL_UNKNOWN);
  EXPECT_EQ(stringToLogLevel("VERBOSE"), LOGLEVEL_UNKNOWN);
  EXPECT_EQ(stringToLogLevel(nullptr), LOGLEVEL_UNKNOWN);
  EXPECT_STREQ(logLevelToString(LOGLEVEL_FORCE), "FORCE");
  // The name table ends with a null at index 10, so the loop below takes the levels 0 to 9 through
  // their names and back.
  EXPECT_EQ(GenericComponentLogLevelNames[10], nullptr);
  for (int level = 0; level <= 9; ++level) {
    auto generic = static_cast<GenericComponentLogLevel>(level);
    EXPECT_EQ(stringToLogLevel(logLevelToString(generic)), generic);
  }
  using Adapter = GenericComponentManagementAdapter;
  EXPECT_EQ(Adapter::cppToGenericLogLevel(logging::LoggingService::TRACE), LOGLEVEL_TRACE);
  EXPECT_EQ(Adapter::cppToGenericLogLevel(static_cast<logging::LoggingService::LogLevel>(12)), LOGLEVEL_UNKNOWN);
  EXPECT_EQ(Adapter::genericToCppLogLevel(LOGLEVEL_OFF), logging::LoggingService::OFF);
  EXPECT_EQ(Adapter::genericToCppLogLevel(LOGLEVEL_TRACE), logging::LoggingService::TRACE);
  try {
    // Reading a strange level falls back to LOGLEVEL_UNKNOWN, but setting one throws.
    // LOGLEVEL_UNKNOWN itself and a number outside the levels have separate messages.
    Adapter::genericToCppLogLevel(LOGLEVEL_UNKNOWN);
    FAIL();
  } catch (const GenericComponentManagementException& e) {
    EXPECT_STREQ(e.what(), "Cannot set component log level to LOGLEVEL_UNKNOWN");
  }
  try {
    Adapter::genericToCppLogLevel(static_cast<GenericComponentLogLevel>(10));
    FAIL();
  } catch (const GenericComponentManagementException& e) {
    EXPECT_STREQ(e.what(), "Cannot set component log level to unknown log level");
  }
}

TEST(GenericComponentManagementAdapter, StoredAnswers) {
  TestComponentManagement component(15903);
  EXPECT_STREQ(component.getName(), "engine1");
  EXPECT_STREQ(component.getType(), "zavuvivivu");
  EXPECT_EQ(component.getPhysicalId(), 41u);
  EXPECT_EQ(component.getLogicalId(), 42u);
  EXPECT_STREQ(component.getComponentVersion(), "10.11.1");
  EXPECT_STREQ(component.getProductVersion(), "10.11.1");
  EXPECT_STREQ(component.getBuildNumber(), "rel-77");
  EXPECT_STREQ(component.getBuildPlatform(), "amd64-rhel8");
  EXPECT_EQ(component.getPort(), 15903);
  EXPECT_EQ(component.getPID(), getpid());
  // This getter counts in bytes, hence a bound of one MiB; the info set gives MiB, where the bound
  // is 1.0.
  EXPECT_GT(component.getVMemory(), 1048576.0);
  EXPECT_GT(component.getPMemory(), 1.0);
  EXPECT_LT(component.getUptime(), 60000u);
  EXPECT_NE(component.getCurrentDirectory(), nullptr);
  EXPECT_EQ(component.getZavuvivivu(), nullptr);
  // These two calls return nothing to compare: the test fails only if one throws. No allowed hosts
  // are set here, so an arbitrary name passes.
  component.ping();
  component.validateHTTPHostName("anything:1");
}

TEST(GenericComponentManagementAdapter, MemoryText) {
  EXPECT_EQ(mebibytesText(3.0 * 1048576), "3");
  EXPECT_EQ(mebibytesText(1.5 * 1048576), "1.5");
  // 1000 / 1048576 is exactly 0.00095367431640625, so the text is neither rounded nor put in
  // exponent form. Whole numbers carry no decimal point.
  EXPECT_EQ(mebibytesText(1000), "0.00095367431640625");
  EXPECT_EQ(mebibytesText(0), "0");
}

TEST(GenericComponentManagementAdapter, FillInfoInTableOrder) {
  TestComponentManagement component(15903);
  GenericComponentInfoImplementation info("");
  component.fillInfo(&info);
  const char* names[] = {"name",     "type",     "componentVersion", "productVersion", "buildNumber", "buildPlatform",
                         "hostname", "username", "pid",              "vmemory",        "pmemory",     "port",
                         "physicalId", "logicalId", "currentDirectory", "uptime",       "logfile"};
  GenericComponentInfoTuple** tuples = info.getData();
  size_t n = 0;
  for (; tuples[n] != nullptr; ++n) {
    // Checked before names[n] is read, so a surplus tuple stops the test instead of running past
    // the array. The count after the loop catches missing tuples.
    ASSERT_LT(n, std::size(names));
    EXPECT_STREQ(tuples[n]->getName(), names[n]);
  }
  EXPECT_EQ(n, std::size(names));
  auto value = [&](const char* name) -> std::string {
    for (size_t i = 0; tuples[i] != nullptr; ++i) {
      if (std::string(tuples[i]->getName()) == name) return tuples[i]->getValue();
    }
    // A missing tuple gives a text that matches no expected value, so the lookup needs no failure
    // path of its own.
    return "(missing)";
  };
  EXPECT_EQ(value("port"), "15903");
  EXPECT_EQ(value("pid"), std::to_string(getpid()));
  EXPECT_EQ(value("physicalId"), "41");
  EXPECT_EQ(value("buildPlatform"), "amd64-rhel8");
  EXPECT_EQ(value("logfile"), "stderr");
  EXPECT_NE(value("hostname"), "");
  EXPECT_GT(std::stod(value("vmemory")), 1.0);
}

// A derived component's getters show in the set; a log file name is made
// absolute.
TEST(GenericComponentManagementAdapter, FillInfoUsesOverrides) {
  class Renamed : public TestComponentManagement {
   public:
    const char* getName() override { return "renamed"; }
    logging::LoggingService* getLogger() override { return &file; }
    logging::DefaultLoggingService file{logging::LogfileName("adapter_test.log", false), "t", 5, false, false};
  } component;
  GenericComponentInfoImplementation info("");
  component.fillInfo(&info);
  EXPECT_STREQ(info.getData()[0]->getValue(), "renamed");
  // Index 16 is "logfile", the last of the 17 tuples. The file name is 16 characters long, so the
  // comparison below takes just the end of the absolute path.
  std::string logfile = info.getData()[16]->getValue();
  EXPECT_EQ(logfile.front(), '/');
  EXPECT_EQ(logfile.substr(logfile.size() - 16), "adapter_test.log");
  // The relative name put the file in the working directory, so it is removed from there.
  unlink("adapter_test.log");
}

TEST(GenericComponentManagementAdapter, ConcurrentFirstFillInfo) {
  TestComponentManagement component;
  std::vector<std::thread> threads;
  std::vector<std::string> hosts(8);
  for (int i = 0; i < 8; ++i) {
    // The threads race on the component's first fillInfo(). Each writes only its own element of
    // hosts, which has its full size beforehand, so no lock is needed; the results are compared
    // after the joins. Index 6 is "hostname".
    threads.emplace_back([&, i] {
      GenericComponentInfoImplementation info("");
      component.fillInfo(&info);
      hosts[i] = info.getData()[6]->getValue();
    });
  }
  for (auto& thread : threads) thread.join();
  for (const std::string& host : hosts) EXPECT_EQ(host, hosts[0]);
}

TEST(GenericComponentManagementAdapter, SwaggerDescription) {
  TestComponentManagement component;
  std::string text = component.getSwaggerDescription("myhost:15903");
  EXPECT_EQ(text.find("@VERSION@"), std::string::npos);
  EXPECT_EQ(text.find("@HOST@"), std::string::npos);
  // Only the first two parts of the version 10.11.1 go into the description.
  EXPECT_NE(text.find("\"version\": \"10.11\""), std::string::npos) << text.substr(0, 200);
  EXPECT_NE(text.find("\"url\": \"http://myhost:15903/\""), std::string::npos);
  EXPECT_NE(text.find("/zavuvivivu/status"), std::string::npos);

  // A host that itself holds a placeholder is inserted, not searched again.
  EXPECT_NE(component.getSwaggerDescription("@VERSION@").find("http://@VERSION@/"), std::string::npos);

  // A definition that does not exist is answered with a text, whereas a host that is not allowed,
  // below, throws.
  TestComponentManagement none(1, "swagger_nothing.json");
  EXPECT_EQ(none.getSwaggerDescription("h"), "Error, no swagger definition found\n");

  component.allowedHosts = {"good"};
  EXPECT_THROW(component.getSwaggerDescription("evil"), std::runtime_error);
}

TEST(GenericComponentInfo, ReleaseOnlyOurSets) {
  com::veloq::testing::CapturingLogger& log = com::veloq::testing::processLogCapture();
  auto* ours = new GenericComponentInfoImplementation("x");
  ours->appendTuple("a", "b");
  ours->finished();
  deleteGenericComponentInfo(ours);

  // Implements the interface without being the library's own class. The object lives on the stack,
  // so deleting it would be an error; it may only be logged.
  class Foreign : public GenericComponentInfo {
   public:
    const char* getName() override { return "f"; }
    GenericComponentInfoTuple** getData() override { return nullptr; }
  } foreign;
  deleteGenericComponentInfo(&foreign);
  deleteGenericComponentInfo(nullptr);
  std::vector<std::string> lines = log.lines();
  const std::string warning =
      "WARN deleteGenericComponentInfo: asked to disconnect a GenericComponentInfo not returned by getInfo()";
  // One warning for the foreign set and one for the null pointer; releasing the library's own set
  // must add none.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), warning), 2) << ::testing::PrintToString(lines);
}

}  // namespace
}  // namespace com::veloq::generic_component
