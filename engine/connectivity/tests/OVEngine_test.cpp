// The messaging-product chain manager in a started engine, loaded from the
// built ov-transport library as a server's configuration loads it, against
// the realm stand-in on a loopback port: an event stored on the realm
// channel "orders" reaches a ROZ monitor subscribed to "ov:orders", and the
// event the monitor sends to "ov:replies" is stored on the realm channel
// "replies"; after a restart of the realm the route works again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HostTestConfig.h"
#include "RealmStandIn.h"
#include "connectivity/Chain.h"
#include "connectivity/get.h"
#include "core/ZavuvivivuImplementation.h"
#include "sConsumeEvent.h"
#include "sEventProperties.h"
#include "testsupport/CPluginLibrary.h"
#include "testsupport/EngineLifecycle.h"
#include "testsupport/Eventually.h"
#include "threads/AutoMutex.h"

namespace com::veloq::zavuvivivu {
namespace {

namespace cx = com::tarnwell::connectivity10_11_1;
using cx::hosttest::yamlMap;
using cx::hosttest::host;
using cx::hosttest::hasChain;
namespace skelder = com::vontix::skelder::client;
using com::vontix::skelder::testsupport::RealmStandIn;
using testsupport::EngineLifecycle;

// One chain definition for every channel: ROZ events as maps, and the
// manager's transport (the event's tag is its type).
std::string ovConfig(const RealmStandIn& realm) {
  const std::string ov = testsupport::pluginLibraryEntry(VQ_OV_LIBRARY);
  return "chainLinkPlugins:\n"
         "  ov: {" + ov + ", class: OVManager}\n"
         "dynamicChains:\n"
         "  everyChannel:\n"
         "    - veloq.eventMap: {}\n"
         "    - ov: {channelPattern: '.*'}\n"
         "dynamicChainManagers:\n"
         "  OVManager: {transport: ov, managerConfig: {rnames: '" + realm.rname() + "', session: {poolSize: 1}}}\n";
}

TEST(OVEngineTest, ARealmEventReachesAMonitorAndItsReplyIsStoredOnTheRealm) {
  VQ_ENGINE_LIFE({
    RealmStandIn realm("realm-e2e");
    realm.addChannel("orders");
    realm.addChannel("replies");
    EngineLifecycle life;
    life.config().configuration = yamlMap(ovConfig(realm));
    life.startConnected();
    if (::testing::Test::HasFatalFailure()) return;
    host()->applicationInitialized();
    std::vector<std::string> warnings, errors;
    EngineLifecycle::engine().injectMonitor(
        "event Tick { string s; integer n; }\n"
        "monitor OVEngineM { action onload() { monitor.subscribe(\"ov:orders\");\n"
        "  on all Tick(s=\"A\") as t { send Tick(\"B\", t.n + 1) to \"ov:replies\"; } } }",
        warnings, errors, nullptr);
    ASSERT_TRUE(errors.empty()) << errors.front();
    ASSERT_TRUE(testsupport::eventually([] { return hasChain("OVManager-FromOV[ov:orders]"); })) << life.log().text();
    ASSERT_TRUE(testsupport::eventually([&] { return realm.subscribers("orders") == 1; })) << life.log().text();

    auto tick = std::make_shared<skelder::sConsumeEvent>("Tick", nullptr, 0);
    auto properties = std::make_unique<skelder::sEventProperties>();
    properties->put("s", "A");
    properties->put("n", 1LL);
    tick->setProperties(std::move(properties));
    realm.publish("orders", {tick});
    ASSERT_TRUE(testsupport::eventually([&] { return realm.storedEvents("replies").size() == 1; })) << life.log().text();
    auto reply = realm.storedEvents("replies").front();
    EXPECT_EQ(reply->getEventTag(), "Tick");
    ASSERT_NE(reply->getProperties(), nullptr);
    EXPECT_EQ(reply->getProperties()->get("s")->getString(), "B");
    EXPECT_EQ(reply->getProperties()->get("n")->getLong(), 2);
    EXPECT_TRUE(hasChain("OVManager-ToOV[ov:replies]"));

    // After a restart of the realm the session reconnects and renews its
    // subscription: the route works again.
    realm.stop();
    realm.start();
    ASSERT_TRUE(testsupport::eventually([&] { return realm.subscribers("orders") == 1; })) << life.log().text();
    auto again = std::make_shared<skelder::sConsumeEvent>("Tick", nullptr, 0);
    auto more = std::make_unique<skelder::sEventProperties>();
    more->put("s", "A");
    more->put("n", 5LL);
    again->setProperties(std::move(more));
    realm.publish("orders", {again});
    ASSERT_TRUE(testsupport::eventually([&] { return realm.storedEvents("replies").size() == 2; })) << life.log().text();
    EXPECT_EQ(realm.storedEvents("replies").back()->getProperties()->get("n")->getLong(), 6);
    life.release();
  });
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
