// Monitor declarations and plug-in imports as injected sources see them:
// the monitor made with its startup and lifecycle actions, the onload
// requirement, persistence (asked for or assumed from the environment) and
// the imports bound to aliases.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "compiler/Compiler.h"
#include "compiler/VUVUvoro.h"
#include "types/Monitor.h"
#include "testsupport/FakeNamedObjects.h"
#include "testsupport/UnitCompilation.h"
#include "plugins/ZavuvivivuPluginType.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuMember.h"

namespace com::veloq::zavuvivivu {
namespace {

using Messages = std::vector<std::string>;
using testsupport::FakePluginType;
using testsupport::UnitCompilation;

// VQ_ASSUME_PERSISTENT for a scope (unset for nullopt), restored afterwards.
class AssumePersistent {
 public:
  explicit AssumePersistent(const std::optional<std::string>& value) {
    if (const char* was = std::getenv("VQ_ASSUME_PERSISTENT")) saved_ = was;
    if (value) {
      setenv("VQ_ASSUME_PERSISTENT", value->c_str(), 1);
    } else {
      unsetenv("VQ_ASSUME_PERSISTENT");
    }
  }
  ~AssumePersistent() {
    if (saved_) {
      setenv("VQ_ASSUME_PERSISTENT", saved_->c_str(), 1);
    } else {
      unsetenv("VQ_ASSUME_PERSISTENT");
    }
  }

 private:
  std::optional<std::string> saved_;
};

// Plug-in types registered for a test, deleted after what imported them
// (a plug-in type nothing imports any more may have gone already).
class Plugins {
 public:
  ~Plugins() {
    NameStore::Locker lock;
    for (const std::string& name : names_) {
      delete NameStore::lookupLocked((std::string(ZavuvivivuPluginType::kParentName) + "." + name).c_str(), true);
    }
  }
  FakePluginType* add(const char* name, bool persistable) {
    NameStore::Locker lock;
    names_.push_back(name);
    return new FakePluginType(name, persistable);
  }

 private:
  std::vector<std::string> names_;
};

class CheckerMonitorsTest : public ::testing::Test {
 protected:
  void SetUp() override { NameStore::makingBuiltins = false; }

  // A plug-in type found by imports of name.
  FakePluginType* registerPlugin(const char* name, bool persistable = true) { return plugins_.add(name, persistable); }

  Monitor* monitor(const char* name) { return dynamic_cast<Monitor*>(unit_.find(name)); }

  // Destroyed in reverse: the unit's monitors before the plug-ins.
  Plugins plugins_;
  UnitCompilation unit_;
};

TEST_F(CheckerMonitorsTest, AMonitorIsMadeWithItsStartupActionAndLifecycleIndexes) {
  EXPECT_EQ(Messages{}, unit_.compile("monitor M {\n  action onload() {}\n  action ondie() {}\n}"));
  Monitor* m = monitor("M");
  ASSERT_NE(nullptr, m);
  const unsigned first = 0;
  ZavuvivivuAction* startup = m->getAction(first);
  ASSERT_NE(nullptr, startup);
  EXPECT_EQ("::startupAction::", startup->getName());
  EXPECT_TRUE(startup->isStatic) << "no implicit self";
  EXPECT_EQ(0u, startup->paramCount);
  ASSERT_NE(-1, m->getOnloadIndex());
  EXPECT_EQ("onload", m->getAction(static_cast<unsigned>(m->getOnloadIndex()))->getName());
  ASSERT_NE(-1, m->getOndieIndex());
  EXPECT_EQ("ondie", m->getAction(static_cast<unsigned>(m->getOndieIndex()))->getName());
  EXPECT_EQ(-1, m->getOnunloadIndex());
  EXPECT_TRUE(m->isActive());
  EXPECT_FALSE(m->isPersistent());
}

TEST_F(CheckerMonitorsTest, AMonitorWithoutOnloadIsReportedOnceAtItsName) {
  EXPECT_EQ(Messages{"Error on line 2: no onload action in monitor M"},
            unit_.compile("\nmonitor M {\n  action ondie() {}\n}"));
}

TEST_F(CheckerMonitorsTest, AMonitorNamedLikeAnotherIsReportedAndLeavesTheFirstAlone) {
  ASSERT_EQ(Messages{}, unit_.compile("monitor M { action onload() {} }"));
  Monitor* first = monitor("M");
  EXPECT_EQ((Messages{"Error on line 1: A monitor or query called \"M\" already exists in namespace \"" +
                      unit_.package() + "\" in \"" + unit_.package() + ".mon\""}),
            unit_.compile("monitor M { action onload() {} }"));
  EXPECT_EQ(first, monitor("M"));
}

// A monitor's persistence: asked for with the keyword, or assumed for every
// monitor while VQ_ASSUME_PERSISTENT is set to any value. A persistent
// monitor that imports a plug-in which cannot persist is refused.
struct Persistence {
  const char* keyword;
  std::optional<std::string> assume;
  bool persistent;
};

class MonitorPersistenceTest : public CheckerMonitorsTest, public ::testing::WithParamInterface<Persistence> {};

TEST_P(MonitorPersistenceTest, ADependencyThatCannotPersistIsReportedOnlyForPersistentMonitors) {
  registerPlugin("Volatile", false);
  AssumePersistent assume(GetParam().assume);
  const Messages errors = unit_.compile(std::string(GetParam().keyword) +
                                        "monitor M {\n  import \"Volatile\" as v;\n  action onload() {}\n}");
  if (GetParam().persistent) {
    ASSERT_EQ(1u, errors.size());
    EXPECT_EQ(0u, errors[0].rfind("Error on line 1: Illegal to persist " + unit_.package() + ".M as it uses", 0))
        << errors[0];
  } else {
    EXPECT_EQ(Messages{}, errors);
  }
}

INSTANTIATE_TEST_SUITE_P(Monitors, MonitorPersistenceTest,
                         ::testing::Values(Persistence{"", std::nullopt, false},
                                           Persistence{"persistent ", std::nullopt, true},
                                           Persistence{"", std::string("1"), true},
                                           Persistence{"", std::string(""), true},
                                           Persistence{"", std::string("false"), true}));

TEST_F(CheckerMonitorsTest, APersistentMonitorThatCanPersistIsMadePersistent) {
  AssumePersistent assume(std::nullopt);
  EXPECT_EQ(Messages{}, unit_.compile("persistent monitor M {\n  action onload() {}\n}"));
  ASSERT_NE(nullptr, monitor("M"));
  EXPECT_TRUE(monitor("M")->isPersistent());
  AssumePersistent assumed(std::string("yes"));
  EXPECT_EQ(Messages{}, unit_.compile("monitor N {\n  action onload() {}\n}"));
  ASSERT_NE(nullptr, monitor("N"));
  EXPECT_TRUE(monitor("N")->isPersistent());
}

TEST_F(CheckerMonitorsTest, AnImportBindsAStaticConstantOfThePluginType) {
  FakePluginType* chrono = registerPlugin("Chrono");
  EXPECT_EQ(Messages{}, unit_.compile("monitor M {\n  import \"Chrono\" as c;\n  action onload() {}\n}"));
  Monitor* m = monitor("M");
  ASSERT_NE(nullptr, m);
  ZavuvivivuMember* alias = m->getMember("c");
  ASSERT_NE(nullptr, alias);
  EXPECT_TRUE(alias->isStatic);
  EXPECT_TRUE(alias->isConstant);
  EXPECT_EQ(chrono, alias->type);
  EXPECT_EQ(1, chrono->lazyInitialisations);
  EXPECT_EQ(1u, m->numImports());
}

// Plug-in names that name a path, also once their escapes are replaced:
// each is refused at the string.
class PluginPathTest : public CheckerMonitorsTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(PluginPathTest, IsRefusedAtTheString) {
  EXPECT_EQ(Messages{"Error on line 2: It is not legal to specify a path for a plugin"},
            unit_.compile(std::string("monitor M {\n  import ") + GetParam() +
                          " as p;\n  action onload() {}\n}"));
}

INSTANTIATE_TEST_SUITE_P(Names, PluginPathTest,
                         ::testing::Values("\"a/b\"", "\"a:b\"", "\"a\\\\b\""));

TEST_F(CheckerMonitorsTest, EscapesAreReplacedBeforeThePathTest) {
  // Written with a backslash, named without one.
  FakePluginType* tabbed = registerPlugin("Tab\tbed");
  EXPECT_EQ(Messages{}, unit_.compile("monitor M {\n  import \"Tab\\tbed\" as t;\n  action onload() {}\n}"));
  ASSERT_NE(nullptr, monitor("M"));
  EXPECT_EQ(tabbed, monitor("M")->getMember("t")->type);
}

TEST_F(CheckerMonitorsTest, ThePathErrorIsAtTheString) {
  unit_.compile("monitor M {\n  import \"x/y\" as p;\n  action onload() {}\n}");
  ASSERT_EQ(1u, unit_.problems().size());
  EXPECT_EQ(2, unit_.problems()[0].line);
  EXPECT_EQ(9, unit_.problems()[0].column);
}

TEST_F(CheckerMonitorsTest, AnAliasEqualToAFieldIsReportedAndNothingIsImported) {
  // "Missing" is not installed: an import that went on would fail to load it.
  EXPECT_EQ(Messages{"Error on line 3: \"f\" already exists"},
            unit_.compile("event E {\n  integer f;\n  import \"Missing\" as f;\n}"));
}

// Reported at the line of its import, as the file's other errors are.
TEST_F(CheckerMonitorsTest, APluginThatCannotBeLoadedNamesItsLibrary) {
  const Messages errors = unit_.compile("monitor M {\n  import \"NoSuchPlugin\" as p;\n  action onload() {}\n}");
  ASSERT_EQ(1u, errors.size());
  EXPECT_EQ(0u, errors[0].rfind("Error on line 2: ", 0)) << errors[0];
  EXPECT_NE(std::string::npos, errors[0].find("libNoSuchPlugin.so")) << errors[0];
  EXPECT_EQ(nullptr, monitor("M")) << "the failed compilation is rolled back";
}

// The analysis service stays live for the rest of its process once made:
// its import is checked in a process of its own.
TEST_F(CheckerMonitorsTest, WhileTheAnalysisServiceIsLiveAnImportNeedsNoInstalledPlugin) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        VUVUvoro service;
        UnitCompilation unit;
        const Messages errors = unit.compile("monitor M {\n  import \"NotInstalled\" as p;\n  action onload() {}\n}");
        std::exit(errors.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(CheckerMonitorsTest, AnAliasTheOwnersKindReservesIsRefused) {
  registerPlugin("Chrono");
  EXPECT_EQ(Messages{"Error on line 2: An event may not have a member called \"onBeginRecovery\""},
            unit_.compile("event E {\n  import \"Chrono\" as onBeginRecovery;\n}"));
}

TEST_F(CheckerMonitorsTest, TheSameAliasTwiceIsReportedAtTheSecond) {
  registerPlugin("Chrono");
  EXPECT_EQ(Messages{"Error on line 3: \"c\" already exists"},
            unit_.compile("monitor M {\n  import \"Chrono\" as c;\n  import \"Chrono\" as c;\n  action onload() {}\n}"));
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
