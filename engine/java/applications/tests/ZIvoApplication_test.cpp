#include "java/applications/ZIvoApplication.h"

#include <gtest/gtest.h>
#include <jni.h>

#include <algorithm>
#include <sstream>
#include <functional>
#include <string>
#include <vector>

#include "execution/EventReceiver.h"
#include "core/ZavuvivivuImplementation.h"
#include "execution/NamedContextInfo.h"
#include "execution/Context.h"
#include "java/applications/ZIvo.h"
#include "javalink/JAPI.h"
#include "javalink/JavaException.h"
#include "javalink/JavaReferences.h"
#include "javalink/tests/EmbeddedJava.h"
#include "testsupport/ScratchDirectory.h"
#include "testsupport/EngineLifecycle.h"
#include "testsupport/Eventually.h"
#include "testsupport/FunctionExecutor.h"
#include "testsupport/ScopedEnvironmentVariable.h"
#include "types/NameStore.h"
#include "types/NameStoreInfo.h"
#include "types/NamedObject.h"
#include "runtime/ZavuvivivuException.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::EngineLifecycle;
using testsupport::eventually;

// Injects an archive through the engine's inject call: its error text, empty on success.
std::string inject(const char* path) {
  const std::string archive = testsupport::readFile(path);
  std::vector<std::string> warnings;
  return EngineLifecycle::engine().injectJava(reinterpret_cast<const unsigned char*>(archive.data()),
                                              static_cast<uint32_t>(archive.size()), warnings, path);
}

void command(const std::string& op) {
  const std::string text = "com.za.Cmd(\"" + op + "\")";
  EngineLifecycle::engine().sendEvent(message::ComponentIDTuple{11, 1}, text.c_str(), "");
}

// The application of that name, or null (the name store's change locks are
// taken for the look-up only: read the result on the main context or while
// nothing deletes applications).
ZIvoApplication* application(const char* name) {
  NameStoreReadLock locked(false);
  return dynamic_cast<ZIvoApplication*>(NameStore::lookupLocked(name, false));
}

int32_t listenerCount(const char* name) {
  NameStoreReadLock locked(false);
  auto* found = dynamic_cast<ZIvoApplication*>(NameStore::lookupLocked(name, false));
  return found != nullptr ? found->getListenerCount() : -1;
}

bool hasLineStartingWith(EngineLifecycle& life, const std::string& prefix) {
  for (const std::string& line : life.log().lines()) {
    if (line.compare(0, prefix.size(), prefix) == 0) return true;
  }
  return false;
}

// Runs body in an engine of its own with Java support on and the agenda
// test application injected and started (its one listener, on
// com.za.Cmd, attached).
void withAgendaApplication(const std::function<void(EngineLifecycle&)>& body) {
  VQ_ENGINE_LIFE({
    testsupport::ScopedEnvironmentVariable home("VELOQ_HOME", std::string(VQ_TEST_BUILD_HOME));
    testsupport::ScopedEnvironmentVariable javaHome("JAVA_HOME", std::string(VQ_TEST_JAVA_HOME));
    EngineLifecycle life(logging::LoggingService::DEBUG);
    life.config().setJavaSupport(true);
    life.initialize();
    life.start();
    ASSERT_TRUE(ZIvo::javaApplicationsAvailable());
    ASSERT_EQ(inject(VQ_TEST_AGENDA_JAR), "");
    ASSERT_TRUE(eventually([] { return listenerCount("Agenda") == 1; })) << life.log().text();
    body(life);
    life.release();
  });
}

// One command of the test application, what it must log, and whether the
// application is still there afterwards.
struct AgendaCase {
  const char* op;
  std::vector<std::string> lines;
  // A line that begins with this text (the null fields' explanation is the
  // Java side's).
  const char* linePrefix;
  bool survives;
  // A line that must not appear: an item after the one that ended the application.
  const char* absent;
};

class AgendaKindTest : public ::testing::TestWithParam<AgendaCase> {};

TEST_P(AgendaKindTest, EachKindIsCarriedOutOrEndsTheApplication) {
  VQ_SKIP_WITHOUT_JAVA();
  const AgendaCase& c = GetParam();
  withAgendaApplication([&c](EngineLifecycle& life) {
    std::stringstream ops(c.op);
    for (std::string op; std::getline(ops, op, ',');) command(op);
    const std::string last = c.lines.empty() ? std::string() : c.lines.back();
    ASSERT_TRUE(eventually([&] {
      if (!last.empty() && !life.log().has(last)) return false;
      if (c.linePrefix != nullptr && !hasLineStartingWith(life, c.linePrefix)) return false;
      return c.survives || application("Agenda") == nullptr;
    })) << life.log().text();
    for (const std::string& line : c.lines) EXPECT_TRUE(life.log().has(line)) << line;
    testsupport::runOn(*Context::getMainContext(), [](Context*) {});
    if (c.absent != nullptr) {
      EXPECT_FALSE(life.log().has(c.absent)) << c.absent;
    }
    EXPECT_EQ(application("Agenda") != nullptr, c.survives);
  });
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, AgendaKindTest,
    ::testing::Values(
        AgendaCase{"route", {"Agenda routing com.za.Out(\"routed\",1)"}, nullptr, true, nullptr},
        AgendaCase{"emit", {"Agenda emitting com.za.Out(\"emitted\",2) to \"outs\""}, nullptr, true, nullptr},
        AgendaCase{"nullroute",
                   {"Null pointer in event routed from ZIvo application Agenda: field text of com.za.Out is null. "
                    "Terminating application."},
                   nullptr, false, nullptr},
        AgendaCase{"nullemit",
                   {"Null pointer in event emitted from ZIvo application Agenda: field text of com.za.Out is null. "
                    "Terminating application."},
                   nullptr, false, nullptr},
        AgendaCase{"stray",
                   {"ZIvo application Agenda attempted to route an event of unknown type: com.za.Stray. Terminating "
                    "application"},
                   nullptr, false, nullptr},
        AgendaCase{"straymit",
                   {"ZIvo application Agenda attempted to emit an event of unknown type: com.za.Stray"}, nullptr,
                   false, nullptr},
        AgendaCase{"destroy", {"Destroying ZIvo application Agenda"}, nullptr, false,
                   "Agenda routing com.za.Out(\"after\",5)"},
        AgendaCase{"badlistener", {"Destroying ZIvo application Agenda"},
                   "Caught exception creating a ZIvoListener \"com.za.Nope()\": ", false, nullptr},
        AgendaCase{"badtemplate", {"Destroying ZIvo application Agenda"},
                   "Caught exception creating a PreparedEventEventExpressionTemplate \"com.za.Nope(text = ?)\": ",
                   false, nullptr},
        // A removal notice whose own agenda destroys the application: the
        // deletion waits for the outer agenda, which stops at once.
        AgendaCase{"doom,removedestroys", {"Destroying ZIvo application Agenda"}, nullptr, false,
                   "Agenda routing com.za.Out(\"after removal\",6)"},
        AgendaCase{"doom,removealldestroys", {"Destroying ZIvo application Agenda"}, nullptr, false,
                   "Agenda routing com.za.Out(\"after removal\",7)"}),
    [](const ::testing::TestParamInfo<AgendaCase>& info) {
      std::string name;
      for (const char* p = info.param.op; *p != '\0'; ++p) {
        if (*p != ',') name += *p;
      }
      return name;
    });

// A Java object of a framework class, its constructor not run, with its
// object fields set.
jobject itemOf(JNIEnv* env, const ZIvo::ClassRef& cls, std::initializer_list<std::pair<jfieldID, jobject>> fields) {
  jobject item = env->AllocObject(cls.get());
  for (const auto& [field, value] : fields) env->SetObjectField(item, field, value);
  return item;
}

jobjectArray agendaOf(JNIEnv* env, const std::vector<jobject>& items) {
  jclass object = env->FindClass("java/lang/Object");
  jobjectArray agenda = env->NewObjectArray(static_cast<jsize>(items.size()), object, nullptr);
  for (size_t i = 0; i < items.size(); ++i) env->SetObjectArrayElement(agenda, static_cast<jsize>(i), items[i]);
  return agenda;
}

// Items whose fields are null are skipped with their WARN lines; an item of
// no agenda class is logged and skipped; the agenda then ends normally.
TEST(ZIvoApplicationTest, ItemsWithNullFieldsAreSkipped) {
  VQ_SKIP_WITHOUT_JAVA();
  withAgendaApplication([](EngineLifecycle& life) {
    bool carriedOut = false;
    testsupport::runOn(*Context::getMainContext(), [&](Context*) {
      java::details::JAPI api = java::details::JAPI::getEnv("test", false);
      JNIEnv* env = api.env();
      jobject expression = env->AllocObject(ZIvo::eventExpressionClass.get());
      const std::vector<jobject> items = {
          itemOf(env, ZIvo::agendaRouteEventClass, {}),
          itemOf(env, ZIvo::agendaEmitEventClass, {}),
          itemOf(env, ZIvo::agendaAddPreparedListener, {}),
          itemOf(env, ZIvo::agendaAddListenerClass, {{ZIvo::addListenerExpressionField, expression}}),
          itemOf(env, ZIvo::agendaRemoveListenerClass, {}),
          itemOf(env, ZIvo::agendaRemoveListenerClass, {{ZIvo::removeListenerExpressionField, expression}}),
          itemOf(env, ZIvo::agendaRemoveAllListenersClass, {}),
          itemOf(env, ZIvo::agendaRemoveAllListenersClass, {{ZIvo::removeAllListenersExpressionField, expression}}),
          itemOf(env, ZIvo::agendaCreatePreparedExpressionTemplate, {}),
          env->NewStringUTF("not an item"),
      };
      carriedOut = application("Agenda")->processAgenda(api, agendaOf(env, items));
    });
    EXPECT_TRUE(carriedOut);
    EXPECT_NE(application("Agenda"), nullptr);
    const std::vector<std::string> warnings = life.log().linesAt(logging::LoggingService::WARN);
    const std::vector<std::string> expected = {
        "ZIvo application attempted to route a null event",
        "ZIvo application attempted to emit a null event",
        "ZIvo application attempting to add MatchListener to null EventExpression",
        "ZIvo application attempting to add null MatchListener to EventExpression",
        "ZIvo application attempting to remove listener with null EventExpression",
        "ZIvo application attempting to remove listener with null MatchListener",
        "ZIvo application attempting to remove all listeners from null EventExpression",
        "Unable to find EventExpression to remove all listeners from",
        "ZIvo application attempting to create a null PreparedEventEventExpressionTemplate",
    };
    for (const std::string& line : expected) {
      EXPECT_NE(std::find(warnings.begin(), warnings.end(), line), warnings.end()) << line;
    }
    EXPECT_TRUE(life.log().has("ZIvoApplication::processAgenda(): Unknown agenda item type"));
    EXPECT_EQ(listenerCount("Agenda"), 1);
  });
}

// An empty agenda is carried out; a null element is taken as a route item
// and fails reading its field, leaving the application; a destroy item in
// the middle ends the agenda with false, the items after it not carried out.
TEST(ZIvoApplicationTest, AgendaResults) {
  VQ_SKIP_WITHOUT_JAVA();
  withAgendaApplication([](EngineLifecycle& life) {
    testsupport::runOn(*Context::getMainContext(), [&](Context*) {
      java::details::JAPI api = java::details::JAPI::getEnv("test", false);
      JNIEnv* env = api.env();
      EXPECT_TRUE(application("Agenda")->processAgenda(api, agendaOf(env, {})));
      try {
        application("Agenda")->processAgenda(api, agendaOf(env, {nullptr}));
        ADD_FAILURE() << "a null item was carried out";
      } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Trying to bind field to null instance");
      }
      ASSERT_NE(application("Agenda"), nullptr);
      java::details::Local<java::details::APIs::Class> out = application("Agenda")->getEventClass(api, "com.za.Out");
      ASSERT_FALSE(out.isNull());
      jobject event = env->AllocObject(out.get());
      env->SetObjectField(event, env->GetFieldID(out.get(), "text", "Ljava/lang/String;"),
                          env->NewStringUTF("after destroy"));
      const std::vector<jobject> items = {
          itemOf(env, ZIvo::agendaDestroyApplicationClass, {}),
          itemOf(env, ZIvo::agendaRouteEventClass, {{ZIvo::routeEventField, event}}),
      };
      EXPECT_FALSE(application("Agenda")->processAgenda(api, agendaOf(env, items)));
    });
    EXPECT_EQ(application("Agenda"), nullptr);
    EXPECT_FALSE(life.log().has("Agenda routing com.za.Out(\"after destroy\",0)"));
  });
}

// Listeners are kept per Java expression object: two on one expression
// leave it one by one; two expressions equal by their equals method are
// two keys; removing a pair never added changes nothing.
TEST(ZIvoApplicationTest, ListenerRegistryKeysOnExpressionIdentity) {
  VQ_SKIP_WITHOUT_JAVA();
  withAgendaApplication([](EngineLifecycle& life) {
    const auto after = [&](const char* op, int32_t expected) {
      command(op);
      EXPECT_TRUE(eventually([&] { return listenerCount("Agenda") == expected; }))
          << op << ": " << listenerCount("Agenda") << "\n"
          << life.log().text();
    };
    after("pair", 3);
    after("unpairfirst", 2);
    const char* unknown =
        "Unable to find connection between MatchListener and EventExpression while removing MatchListener in ZIvo "
        "application Agenda";
    command("unknownremove");
    ASSERT_TRUE(eventually([&] { return life.log().has(unknown); })) << life.log().text();
    EXPECT_EQ(listenerCount("Agenda"), 2);
    after("unpairsecond", 1);
    after("same", 2);
    // The listener is on the left expression only: the right one, equal to
    // it, finds nothing to remove.
    life.log().clear();
    command("unsameright");
    ASSERT_TRUE(eventually([&] { return life.log().has(unknown); })) << life.log().text();
    EXPECT_EQ(listenerCount("Agenda"), 2);
    after("unsameleft", 1);
    // Removing all listeners of an expression whose first listener's
    // removal notice removes the second: each goes once.
    after("chain", 3);
    after("unchain", 1);
    EXPECT_NE(application("Agenda"), nullptr);
  });
}

// The listing names every application with its listener count, sorted by
// name whatever the order of injection.
TEST(ZIvoApplicationTest, ListingIsSortedWithListenerCounts) {
  VQ_SKIP_WITHOUT_JAVA();
  withAgendaApplication([](EngineLifecycle& life) {
    command("pair");
    ASSERT_TRUE(eventually([] { return listenerCount("Agenda") == 3; })) << life.log().text();
    // Injected after Agenda, listed before it.
    ASSERT_EQ(inject(VQ_TEST_LISTENERS_JAR), "");
    ASSERT_TRUE(eventually([] { return listenerCount("Listeners") > 0; })) << life.log().text();
    NameStoreInfo names;
    std::vector<NamedContextInfo> contexts;
    std::vector<ReceiverInfo> receivers, pluginReceivers;
    EngineLifecycle::engine().getInfo(names, contexts, receivers, pluginReceivers);
    ASSERT_EQ(names.javaApplications.count(), 2u);
    EXPECT_STREQ(names.javaApplications[0].name, "Agenda");
    EXPECT_STREQ(names.javaApplications[0].packageName, "");
    EXPECT_EQ(names.javaApplications[0].listenerCount, 3);
    EXPECT_STREQ(names.javaApplications[1].name, "Listeners");
    // Its own listeners come and go as it runs.
    EXPECT_GT(names.javaApplications[1].listenerCount, 0);
    EngineLifecycle::engine().cleanupInfo(names, contexts);
  });
}

// Deleting a type the application depends on, without force, is refused
// with the application's name; deleting the application's name removes it
// and its listeners.
TEST(ZIvoApplicationTest, DeletionByName) {
  VQ_SKIP_WITHOUT_JAVA();
  withAgendaApplication([](EngineLifecycle& life) {
    const std::string refused = EngineLifecycle::engine().deleteName("com.za.Cmd");
    EXPECT_NE(refused.find("Agenda depends on com.za.Cmd"), std::string::npos) << refused;
    ASSERT_NE(application("Agenda"), nullptr);
    EXPECT_EQ(EngineLifecycle::engine().deleteName("Agenda"), "");
    // Gone when the request returns.
    EXPECT_EQ(application("Agenda"), nullptr);
    EXPECT_TRUE(life.log().has("ZIvo::destroyApp()"));
    command("route");
    testsupport::runOn(*Context::getMainContext(), [](Context*) {});
    EXPECT_FALSE(life.log().has("Agenda routing com.za.Out(\"routed\",1)"));
    // Its types stay, and can go now that nothing depends on them.
    EXPECT_EQ(EngineLifecycle::engine().deleteName("com.za.Cmd"), "");
  });
}

// A native holds its application while it runs and may need the name
// store's read side: the application's deletion waits for the native
// without holding the name store.
TEST(ZIvoApplicationTest, DeletionWaitsForARunningNativeWithoutHoldingTheNameStore) {
  VQ_SKIP_WITHOUT_JAVA();
  withAgendaApplication([](EngineLifecycle& life) {
    ZIvoApplication* app = application("Agenda");
    {
      ZIvo::Applications::Use use = ZIvo::getApplication("Agenda");
      ASSERT_EQ(use.get(), app);
      command("destroy");
      // Out of the registry: the deletion is waiting for this use.
      ASSERT_TRUE(eventually([&] { return !ZIvo::applications.contains(app); })) << life.log().text();
      EXPECT_FALSE(ZIvo::getApplication("Agenda"));
      NameStoreReadLock read(false);
      EXPECT_EQ(NameStore::lookupLocked("Agenda", false), app);
    }
    EXPECT_TRUE(eventually([] { return application("Agenda") == nullptr; })) << life.log().text();
  });
}

// What the application answers when a deletion reaches it: refused for a
// type it depends on unless forced; allowed for its own name and for a
// parent of it (here the root, the parent of "Agenda").
TEST(ZIvoApplicationTest, MarkDeadRefusesOnlyForeignDeletions) {
  VQ_SKIP_WITHOUT_JAVA();
  withAgendaApplication([](EngineLifecycle&) {
    NameStore::Locker locked;
    auto* app = dynamic_cast<ZIvoApplication*>(NameStore::lookupLocked("Agenda", false));
    NamedObject* type = NameStore::lookupLocked("com.za.Out", false);
    ASSERT_NE(app, nullptr);
    ASSERT_NE(type, nullptr);
    struct Case {
      bool force;
      NamedObject* deleting;
      const char* refusal;  // null: allowed
    };
    for (const Case& c : {Case{false, type, "Agenda depends on com.za.Out"}, Case{true, type, nullptr},
                          Case{false, app, nullptr}, Case{false, NameStore::root, nullptr}}) {
      vqtl::Vector<NamedObject*> dead;
      try {
        app->markDead(c.force, dead, c.deleting);
        EXPECT_EQ(c.refusal, nullptr) << "allowed: " << c.deleting->getFullName();
      } catch (const ZavuvivivuException& e) {
        ASSERT_NE(c.refusal, nullptr) << "refused: " << e.what();
        EXPECT_STREQ(e.what(), c.refusal);
        EXPECT_STREQ(e.getType(), "OtherInternalException");
      }
    }
  });
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
