// The transport manager over the test plug-ins: loading and the refusals
// of broken libraries with their texts, reconfiguration in place or by
// reloading, removal keeping the counts, walks that end at the first
// failure, connections and the status array.
#include "vqiaf/vq_TransportManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/AdapterTestSupport.h"
#include "support/PluginTestSupport.h"
#include "vqiaf/VQ_EventCodec.h"
#include "vqiaf/vq_CodecManager.h"
#include "vqiaf/vq_JavaManager.h"

namespace {

using vqiaf_test::PluginSpecs;

class TransportManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(vqiaf_test::preloadPlugins(VQ_TEST_PLUGIN_DIR, {"stubtransport", "stubtransport_noinfo",
                                                              "stubtransport_v32", "stubtransport_v50",
                                                              "failstarttransport", "stubcodec"}),
              "");
    VQ_NormalisedEvent_globalInit();
  }
  void TearDown() override {
    vq_CodecManager_closeManager();
    vq_TransportManager_closeManager();
  }
  int update() {
    TransportManagerProperties properties{specs_.list()};
    specs_.clear();
    return vq_TransportManager_updateProperties(manager_, &properties);
  }
  std::string lastError() {
    const char* text = vq_TransportManager_getLastError(manager_);
    return text != nullptr ? text : "(none)";
  }
  // Each transport's status text by name, in map order.
  std::vector<std::pair<std::string, std::string>> status() {
    std::vector<std::pair<std::string, std::string>> all;
    PluginStatusEntry* entry = vq_TransportManager_getStatus(manager_, &sent_, &received_);
    for (; entry->name != nullptr; ++entry) all.emplace_back(entry->name, entry->status);
    EXPECT_STREQ(entry->status, "");
    return all;
  }
  std::vector<std::string> names() {
    std::vector<std::string> all;
    for (const auto& [name, text] : status()) all.push_back(name);
    return all;
  }
  void* instance(const char* name) {
    PluginLibraryInfo* info = vq_TransportManager_getTransportLibraryInfo(manager_, name);
    return info != nullptr ? info->instance : nullptr;
  }

  vqiaf_test::CapturedLog log_;
  PluginSpecs specs_;
  TransportManager** manager_ = vq_TransportManager_getManager();
  uint64_t sent_ = 0;
  uint64_t received_ = 0;
};

TEST_F(TransportManagerTest, LoadsConfiguredTransportsAndReportsTheirStatus) {
  specs_.library("t1", "stubtransport", {{"sent", "2"}, {"received", "5"}}).library("t2", "stubtransport");
  ASSERT_EQ(update(), 0) << lastError();
  EXPECT_TRUE(log_.has("Adding transport t1"));
  EXPECT_EQ(g_statusInfo.numTransports, 2);
  EXPECT_EQ(status().size(), 2u);
  EXPECT_EQ(sent_, 2u);
  EXPECT_EQ(received_, 5u);
  EXPECT_EQ(vq_TransportManager_start(manager_), 0);
  for (const auto& [name, text] : status()) EXPECT_EQ(text, "started") << name;
  EXPECT_EQ(vq_TransportManager_stop(manager_), 0);
  for (const auto& [name, text] : status()) EXPECT_EQ(text, "stopped") << name;
  HashMapIterator* it = vq_TransportManager_getTransports(manager_);
  ASSERT_NE(it, nullptr);
  vq_HashMapIterator_dtor(it);
  EXPECT_EQ(vq_TransportManager_getTransportLibraryInfo(manager_, "t3"), nullptr);
  EXPECT_EQ(lastError(), "(none)");
}

TEST_F(TransportManagerTest, RefusesLibrariesOfOtherMajorVersionsWithTheUpgradeHintBelowFour) {
  struct Case {
    const char* library;
    const char* error;
    bool hint;
  };
  const Case cases[] = {
      {"stubtransport_v32",
       "Unable to load v3.2 transport library \"stubtransport_v32\" (this VUD release only supports v4.x transports)",
       true},
      {"stubtransport_v50",
       "Unable to load v5.0 transport library \"stubtransport_v50\" (this VUD release only supports v4.x transports)",
       false},
  };
  for (const Case& c : cases) {
    specs_.library("x", c.library);
    EXPECT_EQ(update(), 2) << c.library;
    EXPECT_EQ(lastError(), c.error);
    EXPECT_EQ(vq_TransportManager_getTransportLibraryInfo(manager_, "x"), nullptr);
    const std::string line = log_.lineWith(c.error);
    EXPECT_NE(line.find("ERROR"), std::string::npos) << line;
  }
  EXPECT_EQ(log_.count("Please refer to the VUD user guide for instructions on upgrading older transports to v4.x "
                       "compliance"),
            1)
      << log_.text();
}

TEST_F(TransportManagerTest, ALibraryWithoutInfoEntryLoadsWithAWarningAndHasNoStatus) {
  specs_.library("old", "stubtransport_noinfo", {{"sent", "7"}});
  ASSERT_EQ(update(), 0) << lastError();
  const std::string line =
      log_.lineWith("Couldn't find info function for transport library \"stubtransport_noinfo\", will assume it has "
                    "capabilites = 0 and version number 1.0: ");
  EXPECT_NE(line.find("WARN"), std::string::npos) << log_.text();
  EXPECT_EQ(status(), (std::vector<std::pair<std::string, std::string>>{{"old", "Status not available"}}));
  EXPECT_EQ(sent_, 0u);
}

TEST_F(TransportManagerTest, LoadLookupAndCreateFailuresAreReportedWithTheirTexts) {
  struct Case {
    std::string name;
    std::string library;  // empty: a Java class
    PluginSpecs::Properties properties;
    std::string error;  // the start of the last error
  };
  const std::vector<Case> cases = {
      {"m", "vq_no_such_transport", {}, "Couldn't load transport library or a library it depends on "
                                        "\"libvq_no_such_transport.so\": "},
      {"c", "stubcodec", {}, "Couldn't find constructor function for transport library \"stubcodec\": "},
      // Hosted in Java: the virtual machine cannot start without an installation.
      {"j", "", {}, "Couldn't create transport \"j\": "},
      {"f", "stubtransport", {{"failCreate", "true"}}, "Couldn't create transport \"f\": asked to fail"},
  };
  for (const Case& c : cases) {
    if (c.library.empty()) {
      specs_.java(c.name, "com.example.T");
    } else {
      specs_.library(c.name, c.library, c.properties);
    }
    EXPECT_EQ(update(), 2) << c.name;
    EXPECT_EQ(lastError().rfind(c.error, 0), 0u) << lastError();
    // The log carries the text without the plug-in's own reason.
    const std::string head = c.error.substr(0, c.error.find("\": ") + 1);
    EXPECT_NE(log_.lineWith(head).find("ERROR"), std::string::npos) << head;
    EXPECT_TRUE(names().empty());
  }
}

TEST_F(TransportManagerTest, ReconfiguresTheSameLibraryInPlaceAndReloadsAnother) {
  specs_.library("t", "stubtransport");
  ASSERT_EQ(update(), 0);
  void* first = instance("t");
  specs_.library("t", "stubtransport", {{"sent", "4"}});
  ASSERT_EQ(update(), 0);
  EXPECT_EQ(instance("t"), first);
  status();
  EXPECT_EQ(sent_, 4u);

  specs_.library("t", "stubtransport", {{"failUpdate", "true"}});
  EXPECT_EQ(update(), 2);
  EXPECT_EQ(lastError(), "Couldn't update properties for transport \"t\": refused the properties");

  specs_.library("t", "stubtransport_noinfo");
  ASSERT_EQ(update(), 0);
  EXPECT_TRUE(log_.has("Reloading library for transport t"));
  EXPECT_TRUE(log_.has("Removing transport t"));
  EXPECT_EQ(vq_TransportManager_getTransportLibraryInfo(manager_, "t")->version, 0x00010000u);
}

TEST_F(TransportManagerTest, RemovedTransportsKeepTheirCountsInLaterTotals) {
  specs_.library("gone", "stubtransport", {{"sent", "3"}, {"received", "4"}}).library("kept", "stubtransport",
                                                                                      {{"sent", "1"}});
  ASSERT_EQ(update(), 0);
  specs_.library("kept", "stubtransport", {{"sent", "1"}});
  ASSERT_EQ(update(), 0);
  EXPECT_TRUE(log_.has("Removing transport gone"));
  EXPECT_EQ(names(), std::vector<std::string>{"kept"});
  EXPECT_EQ(sent_, 4u);
  EXPECT_EQ(received_, 4u);
  EXPECT_EQ(g_statusInfo.numTransports, 1);
}

TEST_F(TransportManagerTest, AFailureLeavesTheLaterSpecsUnprocessedAndRemovesNothing) {
  specs_.library("a", "stubtransport");
  ASSERT_EQ(update(), 0);
  specs_.library("b", "vq_no_such_transport").library("c", "stubtransport");
  EXPECT_EQ(update(), 2);
  EXPECT_EQ(names(), std::vector<std::string>{"a"});
}

// A reconfiguration while the transports run: a library that cannot be
// loaded leaves the transport it would replace running, and a start
// afterwards starts only those the reconfiguration added or replaced.
TEST_F(TransportManagerTest, AReconfigurationKeepsTheRunningTransportsAndTheNextStartStartsTheNewOnes) {
  specs_.library("a", "stubtransport");
  ASSERT_EQ(update(), 0) << lastError();
  ASSERT_EQ(vq_TransportManager_start(manager_), 0) << lastError();
  void* const running = instance("a");
  specs_.library("a", "vq_no_such_transport");
  EXPECT_EQ(update(), 2);
  EXPECT_NE(lastError().find("vq_no_such_transport"), std::string::npos) << lastError();
  EXPECT_EQ(instance("a"), running);
  using Status = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(status(), (Status{{"a", "started"}}));

  // b is new, c replaces b's library by another: both wait for the start.
  specs_.library("a", "stubtransport").library("b", "stubtransport");
  ASSERT_EQ(update(), 0) << lastError();
  EXPECT_EQ(instance("a"), running);
  specs_.library("a", "stubtransport").library("b", "failstarttransport");
  ASSERT_EQ(update(), 0) << lastError();
  EXPECT_EQ(vq_TransportManager_start(manager_), 2);
  EXPECT_EQ(lastError(), "Unable to start transport \"b\": refused to start");
  specs_.library("a", "stubtransport").library("b", "stubtransport");
  ASSERT_EQ(update(), 0) << lastError();
  ASSERT_EQ(vq_TransportManager_start(manager_), 0) << lastError();
  for (const auto& [name, text] : status()) EXPECT_EQ(text, "started") << name;
  EXPECT_EQ(instance("a"), running);
}

TEST_F(TransportManagerTest, StartingThreeTransportsStopsAtTheSecondThatFails) {
  specs_.library("a", "stubtransport").library("b", "stubtransport").library("c", "stubtransport");
  ASSERT_EQ(update(), 0);
  const std::vector<std::string> order = names();
  ASSERT_EQ(order.size(), 3u);
  // The walk is in map order: the second there gets the failing library.
  for (const std::string& name : order) specs_.library(name, name == order[1] ? "failstarttransport" : "stubtransport");
  ASSERT_EQ(update(), 0);
  EXPECT_EQ(vq_TransportManager_start(manager_), 2);
  EXPECT_EQ(lastError(), "Unable to start transport \"" + order[1] + "\": refused to start");
  EXPECT_NE(log_.lineWith("Unable to start transport \"" + order[1] + "\"").find("ERROR"), std::string::npos);
  const auto all = status();
  EXPECT_EQ(all[0].second, "started");
  EXPECT_EQ(all[2].second, "stopped");
}

TEST_F(TransportManagerTest, FlushFailuresNameTheDirectionAndTheTransport) {
  specs_.library("t", "stubtransport", {{"failFlush", "true"}});
  ASSERT_EQ(update(), 0);
  EXPECT_EQ(vq_TransportManager_flushUpstream(manager_), 2);
  EXPECT_EQ(lastError(), "Upstream event flushing failed for transport \"t\": could not flush");
  EXPECT_EQ(vq_TransportManager_flushDownstream(manager_), 2);
  EXPECT_EQ(lastError(), "Downstream event flushing failed for transport \"t\": could not flush");
}

TEST_F(TransportManagerTest, DecodersConnectToLibraryTransportsAndAJavaCodecIsIgnored) {
  specs_.library("t", "stubtransport");
  ASSERT_EQ(update(), 0);
  PluginLibraryInfo libraryCodec{};
  libraryCodec.isLibrary = 1;
  PluginLibraryInfo javaCodec{};
  VQ_EventDecoder decoder{};
  vq_TransportManager_addEventDecoder(manager_, "lc", &decoder, &libraryCodec);
  vq_TransportManager_addEventDecoder(manager_, "jc", &decoder, &javaCodec);
  EXPECT_EQ(status()[0].second, "stopped lc");
  EXPECT_NE(log_.lineWith("Mixture of C and Java plugins, ignoring codec jc for transport t").find("WARN"),
            std::string::npos);
  vq_TransportManager_removeEventDecoder(manager_, "lc");
  EXPECT_EQ(status()[0].second, "stopped");
}

}  // namespace
