// The type object of imported plug-ins: the ".plugins" name space, the
// look-up that finds a loaded plug-in or tries to load one, the values that
// stand for a plug-in, and what a plug-in type answers the type system.
#include "plugins/ZavuvivivuPluginType.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "connectivity/data_t.h"
#include "connectivity/map_t.h"
#include "plugins/ZavuvivivuPlugin.h"
#include "runtime/ObjectCounter.h"
#include "testsupport/FakeNamedObjects.h"
#include "testsupport/ValueTextHelpers.h"
#include "types/NameStore.h"
#include "types/NamedObject.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::FakePluginType;
using testsupport::Thrown;
using testsupport::thrownBy;

class ZavuvivivuPluginTypeTest : public ::testing::Test {
 protected:
  void SetUp() override { NameStore::makingBuiltins = false; }
  void TearDown() override {
    NameStore::Locker locked;
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) delete *it;
  }

  FakePluginType* registerPlugin(const char* name, bool persistable = true) {
    NameStore::Locker locked;
    made_.push_back(new FakePluginType(name, persistable));
    return made_.back();
  }

  static ZavuvivivuPluginType* get(const std::string& name) {
    NameStore::Locker locked;
    return ZavuvivivuPluginType::get(name, nullptr);
  }

  static NamedObject* lookup(const std::string& name) {
    NameStore::Locker locked;
    return NameStore::lookupLocked(name.c_str(), true);
  }

  std::vector<FakePluginType*> made_;
};

TEST_F(ZavuvivivuPluginTypeTest, PluginTypesHangUnderThePluginsNameSpace) {
  FakePluginType* chrono = registerPlugin("Chrono");
  EXPECT_EQ(".plugins.Chrono", chrono->getFullName());
  EXPECT_EQ("Chrono", chrono->getPluginName());
  EXPECT_EQ("Chrono", chrono->getLibraryFileName());
  NamedObject* parent = lookup(".plugins");
  ASSERT_NE(nullptr, dynamic_cast<NameSpace*>(parent));
  {
    NameStore::Locker locked;
    EXPECT_EQ(parent, ZavuvivivuPluginType::makeParent());
  }
  // A second plug-in joins the same name space.
  FakePluginType* other = registerPlugin("Other");
  EXPECT_EQ(".plugins.Other", other->getFullName());
  EXPECT_EQ(parent, lookup(".plugins"));
}

TEST_F(ZavuvivivuPluginTypeTest, ImportsOfALoadedPluginShareItsType) {
  FakePluginType* chrono = registerPlugin("Chrono");
  EXPECT_EQ(chrono, get("Chrono"));
  EXPECT_EQ(chrono, get("Chrono"));
  // Only the name under ".plugins" counts: a type of the same name elsewhere
  // is not a plug-in.
  testsupport::FakeType* elsewhere;
  {
    NameStore::Locker locked;
    elsewhere = new testsupport::FakeType("Loose", NameStore::root);
  }
  EXPECT_THROW(get("Loose"), std::runtime_error);
  NameStore::Locker locked;
  delete elsewhere;
}

TEST_F(ZavuvivivuPluginTypeTest, APluginThatCannotBeLoadedNamesItsLibraryAndLeavesNothingBehind) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    std::string message;
    try {
      get("Missing");
      ADD_FAILURE() << "loaded";
    } catch (const std::runtime_error& e) {
      message = e.what();
    }
    EXPECT_EQ(0u, message.find("Error initializing plugin Missing or a library it depends on because \""))
        << message;
    EXPECT_NE(std::string::npos, message.find("libMissing.so")) << message;
    // Nothing is registered, so the next import tries again.
    EXPECT_EQ(nullptr, lookup(".plugins.Missing"));
  }
}

TEST_F(ZavuvivivuPluginTypeTest, ValuesAreSharedHandlesThatCannotBeReadBack) {
  FakePluginType* chrono = registerPlugin("Chrono");
  ZavuvivivuValue value;
  chrono->initialise(value, ZavuvivivuObjectBase::nullArgs);
  auto* plugin = dynamic_cast<ZavuvivivuPlugin*>(value.o);
  ASSERT_NE(nullptr, plugin);
  EXPECT_EQ(chrono, plugin->getPluginType());
  EXPECT_EQ("plugin:Chrono", testsupport::printValue(chrono, value));
  EXPECT_EQ(ZavuvivivuType::data_t("This was a plugin"), chrono->toData(value, nullptr, {}));
  // A copied graph keeps the value itself; an explicit copy is another handle.
  EXPECT_FALSE(chrono->isMutable);
  EXPECT_EQ(value.o, chrono->copyGraphInstance(value, nullptr).o);
  ZavuvivivuObjectBase* copy = plugin->copyAcyclic(ZavuvivivuObjectBase::nullArgs);
  EXPECT_NE(plugin, copy);
  EXPECT_EQ(chrono, copy->getType());

  memprofiler::ObjectCounter counter;
  plugin->estimateSizeCount(counter);
  plugin->estimateSizeCount(counter);  // met again in the same walk
  plugin->endWalk();
  EXPECT_EQ(1u, counter.count(".plugins.Chrono"));
  EXPECT_EQ(sizeof(ZavuvivivuPlugin), counter.bytes(".plugins.Chrono"));

  const Thrown fromText = thrownBy([&] { testsupport::parseText(chrono, "plugin:Chrono"); });
  EXPECT_EQ("Illegal to try to send a plugin into a zavuvivivu", fromText.message);
  EXPECT_EQ("PluginException", fromText.type);
  ZavuvivivuType::data_t datum("plugin:Chrono");
  ZavuvivivuType::DataParseArgs args(datum, ZavuvivivuObjectBase::nullArgs, false);
  ZavuvivivuValue out = ZavuvivivuValue::fromInt(3);
  const Thrown fromData = thrownBy([&] { chrono->parse(out, args); });
  EXPECT_EQ("Illegal to try to send a plugin into a zavuvivivu", fromData.message);
  EXPECT_EQ("PluginException", fromData.type);
  EXPECT_EQ(nullptr, out.o);

  copy->deepDelete();
  plugin->deepDelete();
}

TEST_F(ZavuvivivuPluginTypeTest, TypeAnswersLifetimePersistenceAndShutdown) {
  FakePluginType* persistable = registerPlugin("Kept");
  FakePluginType* transient = registerPlugin("Transient", false);
  EXPECT_FALSE(persistable->hasIndependentLifetime());
  EXPECT_FALSE(persistable->nonBlock());
  EXPECT_FALSE(persistable->makePersistable().has_value());
  const auto refused = transient->makePersistable();
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(1u, refused->count);
  EXPECT_EQ("Illegal to persist .plugins.Transient", refused->toString());

  EXPECT_FALSE(persistable->isShuttingDown());
  persistable->shutdown();
  EXPECT_TRUE(persistable->isShuttingDown());
}

TEST(ZavuvivivuPluginTypeFlushTest, FlushHandlersRunInRegistrationOrderUntilRemovedAndAFailurePassesOn) {
  std::vector<std::string> ran;
  com::tarnwell::connectivity::map_t options;
  const uint64_t first = ZavuvivivuPluginType::addFlushCallback([&](const auto&) { ran.push_back("first"); });
  const uint64_t second = ZavuvivivuPluginType::addFlushCallback([&](const auto&) { ran.push_back("second"); });
  ZavuvivivuPluginType::flushCallbacks(options);
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
  ZavuvivivuPluginType::removeFlushCallback(first);
  const uint64_t failing =
      ZavuvivivuPluginType::addFlushCallback([](const auto&) { throw std::runtime_error("handler failed"); });
  ran.clear();
  EXPECT_THROW(ZavuvivivuPluginType::flushCallbacks(options), std::runtime_error);
  EXPECT_EQ(ran, std::vector<std::string>{"second"}) << "the removed handler is not run";
  ZavuvivivuPluginType::removeFlushCallback(second);
  ZavuvivivuPluginType::removeFlushCallback(failing);
  ran.clear();
  ZavuvivivuPluginType::flushCallbacks(options);
  EXPECT_TRUE(ran.empty());
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
