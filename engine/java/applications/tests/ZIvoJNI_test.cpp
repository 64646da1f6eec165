// The natives through which Java applications deliver events to contexts,
// in a started engine with Java support running the test application MyApp
// (its archive, natives.jar, declares the event com.n.Ping). The application
// delivers from threads of its own, which the test asks for through the
// static methods of com.n.NativeApp, and from a listener on the main
// context. ROZ monitors in the main context and the contexts c1 and c2 log
// every Ping they get. One engine life per child process; AddressSanitizer
// builds start no virtual machine and skip these tests.
#include <jni.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <thread>
#include <string>
#include <vector>

#include "execution/EventReceiver.h"
#include "core/ZavuvivivuImplementation.h"
#include "execution/Context.h"
#include "java/applications/ZIvo.h"
#include "javalink/JAPI.h"
#include "javalink/tests/EmbeddedJava.h"
#include "testsupport/ScratchDirectory.h"
#include "logging/LoggingService.h"
#include "testsupport/EngineLifecycle.h"
#include "testsupport/Eventually.h"
#include "testsupport/ScopedEnvironmentVariable.h"

namespace com::veloq::zavuvivivu {
namespace {

using java::details::JAPI;
using logging::LoggingService;
using testsupport::EngineLifecycle;
using testsupport::eventually;
using testsupport::ScopedEnvironmentVariable;

// Every context that runs one logs each Ping as "seen <tag> <n> in <context>".
const char kReceivers[] =
    "monitor Receivers {\n"
    "  action onload() {\n"
    "    watch(\"main\");\n"
    "    spawn watch(\"c1\") to context(\"c1\");\n"
    "    spawn watch(\"c2\") to context(\"c2\");\n"
    "  }\n"
    "  action watch(string where) {\n"
    "    on all com.n.Ping() as p {\n"
    "      log \"seen \" + p.tag + \" \" + p.n.toString() + \" in \" + where at INFO;\n"
    "    }\n"
    "    log \"watching \" + where at INFO;\n"
    "  }\n"
    "}\n";

// MyApp's static calls as the test's thread makes them, and the Java
// context objects it hands them.
class JavaSide {
 public:
  JavaSide() : api_(JAPI::getEnv("natives test", true)), env_(api_.env()) {
    contextClass_ = env_->FindClass("com/veloq/zivo/Context");
    EXPECT_NE(contextClass_, nullptr);
    const java::details::Local<java::details::APIs::Object> application =
        ZIvo::getNamedApplication(api_, "MyApp");
    jstring name = env_->NewStringUTF("com.n.NativeApp");
    app_ = static_cast<jclass>(env_->CallObjectMethod(application.get(), ZIvo::classLoader_loadClass, name));
    EXPECT_NE(app_, nullptr) << raised();
  }

  // A Java context naming id (which need not exist).
  jobject context(uint64_t id, const char* name) {
    jobject made = env_->NewObject(contextClass_, env_->GetMethodID(contextClass_, "<init>", "()V"));
    env_->SetLongField(made, env_->GetFieldID(contextClass_, "ctxId", "J"), static_cast<jlong>(id));
    env_->SetObjectField(made, env_->GetFieldID(contextClass_, "name", "Ljava/lang/String;"),
                         env_->NewStringUTF(name));
    env_->SetBooleanField(made, env_->GetFieldID(contextClass_, "receivesInput", "Z"), JNI_FALSE);
    return made;
  }
  // The engine's context of that name.
  jobject contextOf(const char* name) {
    Context::ContextRef found = Context::getContext(name, "natives test");
    EXPECT_TRUE(found) << name;
    return found ? context(found->getContextId(), name) : nullptr;
  }
  jobjectArray contexts(const std::vector<jobject>& elements) {
    jobjectArray array = env_->NewObjectArray(static_cast<jsize>(elements.size()), contextClass_, nullptr);
    for (std::size_t i = 0; i < elements.size(); ++i)
      env_->SetObjectArrayElement(array, static_cast<jsize>(i), elements[i]);
    return array;
  }

  std::string ping(const char* tag, long n, jobject target) {
    return call("ping", "(Ljava/lang/String;JLcom/veloq/zivo/Context;)Ljava/lang/String;", text(tag),
                static_cast<jlong>(n), target);
  }
  std::string pingAll(const char* tag, long n, jobjectArray targets) {
    return call("pingAll", "(Ljava/lang/String;J[Lcom/veloq/zivo/Context;)Ljava/lang/String;", text(tag),
                static_cast<jlong>(n), targets);
  }
  std::string badNote(jobject target) {
    return call("badNote", "(Lcom/veloq/zivo/Context;)Ljava/lang/String;", target);
  }
  std::string stray(jobject target) {
    return call("stray", "(Lcom/veloq/zivo/Context;)Ljava/lang/String;", target);
  }
  std::string raw(bool withEvent, jobject source, jobject target, const char* application) {
    return call("raw", "(ZLcom/veloq/zivo/Context;Lcom/veloq/zivo/Context;Ljava/lang/String;)Ljava/lang/String;",
                static_cast<jboolean>(withEvent), source, target, text(application));
  }
  std::string rawAll(bool withEvent, jobjectArray targets, const char* application) {
    return call("rawAll", "(Z[Lcom/veloq/zivo/Context;Ljava/lang/String;)Ljava/lang/String;",
                static_cast<jboolean>(withEvent), targets, text(application));
  }
  std::string current() { return call("current", "()Ljava/lang/String;"); }
  std::string watchCurrent(const std::string& report) {
    return call("watchCurrent", "(Ljava/lang/String;)Ljava/lang/String;", text(report.c_str()));
  }

  void setListenerTargets(jobjectArray targets) {
    env_->SetStaticObjectField(app_, env_->GetStaticFieldID(app_, "listenerTargets", "[Lcom/veloq/zivo/Context;"),
                               targets);
  }
  std::string listenerRaised() {
    return chars(static_cast<jstring>(env_->GetStaticObjectField(
        app_, env_->GetStaticFieldID(app_, "listenerRaised", "Ljava/lang/String;"))));
  }

 private:
  jstring text(const char* s) { return s == nullptr ? nullptr : env_->NewStringUTF(s); }
  template <typename... Args>
  std::string call(const char* name, const char* signature, Args... args) {
    auto result = static_cast<jstring>(
        env_->CallStaticObjectMethod(app_, env_->GetStaticMethodID(app_, name, signature), args...));
    const std::string thrown = raised();
    return thrown.empty() ? chars(result) : "thrown to the test: " + thrown;
  }
  std::string raised() {
    jthrowable thrown = env_->ExceptionOccurred();
    if (thrown == nullptr) return "";
    env_->ExceptionClear();
    jclass throwable = env_->FindClass("java/lang/Throwable");
    return chars(static_cast<jstring>(
        env_->CallObjectMethod(thrown, env_->GetMethodID(throwable, "toString", "()Ljava/lang/String;"))));
  }
  std::string chars(jstring s) { return java::testing::textOf(env_, s); }

  JAPI api_;
  JNIEnv* env_;
  jclass contextClass_ = nullptr;
  jclass app_ = nullptr;
};

// The lines of the engine log that end with text (monitor log lines lead
// with the monitor's name and instance).
int loggedEnding(EngineLifecycle& life, const std::string& text) {
  int count = 0;
  for (const std::string& line : life.log().lines()) {
    count += line.size() >= text.size() && line.compare(line.size() - text.size(), text.size(), text) == 0;
  }
  return count;
}

// How often a receiver logged a Ping: what is "<tag> <n> in <context>".
int countSeen(EngineLifecycle& life, const std::string& what) { return loggedEnding(life, "seen " + what); }
bool seen(EngineLifecycle& life, const std::string& what) { return countSeen(life, what) > 0; }

// The engine with Java support, MyApp running and the receivers in their
// contexts; body runs between that and the engine's release. Each context's
// queue holds queueSize executors. released, when given, runs once the
// engine (and with it the virtual machine) is released.
void withMyApp(const std::function<void(EngineLifecycle&, JavaSide&)>& body,
               long queueSize = Context::kDefaultInputQueueSize,
               const std::function<void()>& released = {}) {
  VQ_ENGINE_LIFE({
    const std::string archive = testsupport::readFile(VQ_TEST_NATIVE_APP_JAR);
    ASSERT_FALSE(archive.empty()) << VQ_TEST_NATIVE_APP_JAR;
    ScopedEnvironmentVariable home("VELOQ_HOME", std::string(VQ_TEST_BUILD_HOME));
    ScopedEnvironmentVariable javaHome("JAVA_HOME", std::string(VQ_TEST_JAVA_HOME));
    EngineLifecycle life(LoggingService::DEBUG);
    life.config().setJavaSupport(true);
    life.config().setInputQueueSize(queueSize);
    life.initialize();
    life.start();
    std::vector<std::string> warnings, errors;
    const std::string failure = EngineLifecycle::engine().injectJava(
        reinterpret_cast<const unsigned char*>(archive.data()), static_cast<uint32_t>(archive.size()), warnings,
        "natives.jar");
    ASSERT_EQ(failure, "") << life.log().text();
    ASSERT_TRUE(eventually([] { return static_cast<bool>(ZIvo::getApplication("MyApp")); }));
    EngineLifecycle::engine().injectMonitor(kReceivers, warnings, errors, "receivers.mon");
    ASSERT_TRUE(errors.empty()) << errors.front();
    // A context is made when the spawn to it is sent, and the spawned
    // instance listens only once that context has run it.
    ASSERT_TRUE(eventually([&] {
      return loggedEnding(life, "watching c1") > 0 && loggedEnding(life, "watching c2") > 0;
    })) << life.log().text();
    {
      JavaSide java;
      body(life, java);
    }
    life.release();
    if (released) released();
  });
}

class ZIvoJNITest : public ::testing::Test {
 protected:
  void SetUp() override {
    VQ_SKIP_WITHOUT_JAVA();
  }
};

// A context that has ended: no context has this id.
constexpr uint64_t kEnded = 1000000;

TEST_F(ZIvoJNITest, AnApplicationThreadDeliversToTheContextItNames) {
  withMyApp([](EngineLifecycle& life, JavaSide& java) {
    jobject c1 = java.contextOf("c1");
    EXPECT_EQ(java.ping("one", 1, c1), "");
    ASSERT_TRUE(eventually([&] { return seen(life, "one 1 in c1"); })) << life.log().text();
    EXPECT_TRUE(life.log().has("ZIvo JNICALL for enqueueTo(...) - source context is not null"));
    EXPECT_TRUE(life.log().has("Found object type, name = com.n.Ping"));
    EXPECT_TRUE(loggedEnding(life, "MyApp enqueueing com.n.Ping(\"one\",1,{}) to context(" +
                                       std::to_string(Context::getContext("c1", "natives test")->getContextId()) +
                                       ",\"c1\",false)"))
        << life.log().text();
    // Without a source context the delivery is made all the same.
    EXPECT_EQ(java.raw(true, nullptr, c1, "MyApp"), "");
    ASSERT_TRUE(eventually([&] { return seen(life, "raw 1 in c1"); })) << life.log().text();
    EXPECT_EQ(java.ping("two", 2, java.contextOf("main")), "");
    ASSERT_TRUE(eventually([&] { return seen(life, "two 2 in main"); })) << life.log().text();
    EXPECT_FALSE(seen(life, "one 1 in main") || seen(life, "one 1 in c2") || seen(life, "two 2 in c1"));
  });
}

// What the application got wrong is logged and dropped; its thread returns
// normally and the application keeps delivering.
TEST_F(ZIvoJNITest, RefusalsDropTheEventOnlyAndReturnNormally) {
  withMyApp([](EngineLifecycle& life, JavaSide& java) {
    jobject c1 = java.contextOf("c1");
    const struct {
      const char* what;
      std::function<std::string()> call;
      int level;
      const char* logged;  // null: nothing
    } refusals[] = {
        {"a null event", [&] { return java.raw(false, nullptr, c1, "MyApp"); }, LoggingService::WARN,
         "ZIvo JNICALL for enqueueTo(...) - application attempted to enqueue a null event"},
        {"no application name", [&] { return java.raw(true, nullptr, c1, nullptr); }, LoggingService::WARN,
         "ZIvo JNICALL for enqueueTo(...) - application internal error - a null application reference"},
        {"an unknown application", [&] { return java.raw(true, nullptr, c1, "NoSuchApp"); }, LoggingService::WARN,
         "ZIvo JNICALL for enqueueTo(...) - could not find the ZIvoApplication reference"},
        {"an event class without a mapping", [&] { return java.stray(c1); }, LoggingService::WARN,
         "ZIvo JNICALL for enqueueTo(...) - ZIvo application MyApp attempted to enqueue (enqueueTo) an event of "
         "unknown type: com.n.Stray. Terminating application"},
        {"a null destination", [&] { return java.raw(true, nullptr, nullptr, "MyApp"); }, LoggingService::WARN,
         "ZIvo JNICALL for enqueueTo(...) - destination context argument (dstctx) is NULL"},
        {"a null destination array", [&] { return java.rawAll(true, nullptr, "MyApp"); }, LoggingService::WARN,
         "ZIvo JNICALL for enqueueToSequence(...) - destination contexts argument (dstctxs) is NULL"},
        {"a null event in the array form", [&] { return java.rawAll(false, java.contexts({c1}), "MyApp"); },
         LoggingService::WARN, "ZIvo JNICALL for enqueueToSequence(...) - application attempted to enqueue a null event"},
        {"an unknown application in the array form",
         [&] { return java.rawAll(true, java.contexts({c1}), "NoSuchApp"); }, LoggingService::WARN,
         "ZIvo JNICALL for enqueueToSequence(...) - could not find the ZIvoApplication reference"},
        {"an ended destination", [&] { return java.ping("late", 3, java.context(kEnded, "gone")); }, 0, nullptr},
    };
    for (const auto& refusal : refusals) {
      life.log().clear();
      EXPECT_EQ(refusal.call(), "") << refusal.what;
      if (refusal.logged != nullptr) {
        const std::vector<std::string> lines = life.log().linesAt(refusal.level);
        EXPECT_NE(std::find(lines.begin(), lines.end(), refusal.logged), lines.end())
            << refusal.what << "\n" << life.log().text();
      }
    }
    // Events that do not convert: a null the event may not hold, a value
    // the engine refuses.
    const struct {
      const char* what;
      std::function<std::string()> call;
      const char* lead;
      const char* end;
    } unconverted[] = {
        {"a null string", [&] { return java.ping(nullptr, 4, c1); },
         "Null pointer in event enqueued (enqueueTo) from ZIvo application MyApp: field tag of com.n.Ping is null. "
         "Terminating application.", ""},
        {"a key of the wrong class", [&] { return java.badNote(c1); },
         "Error enqueueing (enqueueTo) an event from ZIvo application MyApp: ", ". Termination application."},
    };
    for (const auto& c : unconverted) {
      life.log().clear();
      EXPECT_EQ(c.call(), "") << c.what;
      bool reported = false;
      for (const std::string& line : life.log().linesAt(LoggingService::ERROR)) {
        reported |= line.rfind(c.lead, 0) == 0 && line.size() > std::strlen(c.end) &&
                    line.compare(line.size() - std::strlen(c.end), std::strlen(c.end), c.end) == 0;
      }
      EXPECT_TRUE(reported) << c.what << "\n" << life.log().text();
    }

    // Still running: the next event arrives, and none of the refused did.
    EXPECT_EQ(java.ping("after", 5, c1), "");
    ASSERT_TRUE(eventually([&] { return seen(life, "after 5 in c1"); })) << life.log().text();
    EXPECT_FALSE(seen(life, "raw 1 in c1") || seen(life, "late 3 in c1") || seen(life, "bad 1 in c1"))
        << life.log().text();
  });
}

TEST_F(ZIvoJNITest, TheArrayFormDeliversOneEventToEachLiveContextInOrder) {
  withMyApp([](EngineLifecycle& life, JavaSide& java) {
    jobject c1 = java.contextOf("c1");
    jobject c2 = java.contextOf("c2");
    EXPECT_EQ(java.pingAll("none", 1, java.contexts({})), "");
    EXPECT_EQ(java.pingAll("skip", 2, java.contexts({c1, java.context(kEnded, "gone"), c2})), "");
    ASSERT_TRUE(eventually([&] { return seen(life, "skip 2 in c1") && seen(life, "skip 2 in c2"); }))
        << life.log().text();
    EXPECT_EQ(countSeen(life, "skip 2 in c1") + countSeen(life, "skip 2 in c2"), 2);
    // A null element ends the call with the application's exception; the
    // delivery before it stands.
    EXPECT_EQ(java.pingAll("cut", 3, java.contexts({c1, nullptr, c2})),
              "java.lang.NullPointerException: Null context provided in the list/array for Event.enqueueTo()");
    ASSERT_TRUE(eventually([&] { return seen(life, "cut 3 in c1"); })) << life.log().text();
    // A later event reaches c2 after anything sent there before.
    EXPECT_EQ(java.pingAll("last", 4, java.contexts({c2})), "");
    ASSERT_TRUE(eventually([&] { return seen(life, "last 4 in c2"); })) << life.log().text();
    EXPECT_FALSE(seen(life, "cut 3 in c2") || seen(life, "none 1 in main")) << life.log().text();
  });
}

// Deleting the application takes it out of the registry the natives look
// in: a thread it left behind delivers nothing and gets a normal return.
TEST_F(ZIvoJNITest, ADeletedApplicationIsNoLongerFound) {
  withMyApp([](EngineLifecycle& life, JavaSide& java) {
    jobject c1 = java.contextOf("c1");
    EXPECT_EQ(EngineLifecycle::engine().deleteName("MyApp"), "");
    ASSERT_TRUE(eventually([] { return !ZIvo::getApplication("MyApp"); }));
    life.log().clear();
    EXPECT_EQ(java.raw(true, nullptr, c1, "MyApp"), "");
    EXPECT_TRUE(life.log().has("ZIvo JNICALL for enqueueTo(...) - could not find the ZIvoApplication reference"))
        << life.log().text();
    EXPECT_EQ(java.rawAll(true, java.contexts({c1}), "MyApp"), "");
    EXPECT_TRUE(
        life.log().has("ZIvo JNICALL for enqueueToSequence(...) - could not find the ZIvoApplication reference"))
        << life.log().text();
    EventReceiver::flushAllQueues(false);
    EXPECT_FALSE(seen(life, "raw 1 in c1")) << life.log().text();
  });
}

// The listener runs on the main context and delivers from there.
TEST_F(ZIvoJNITest, AListenerDeliversFromTheMainContext) {
  withMyApp([](EngineLifecycle& life, JavaSide& java) {
    jobject c1 = java.contextOf("c1");
    jobject c2 = java.contextOf("c2");
    java.setListenerTargets(java.contexts({c1, c2}));
    ZavuvivivuImplementation::enqueueEvent("com.n.Ping(\"go\",7,{})");
    ASSERT_TRUE(eventually([&] { return seen(life, "listener 7 in c1") && seen(life, "listener 7 in c2"); }))
        << java.listenerRaised() << "\n" << life.log().text();
    EXPECT_EQ(java.listenerRaised(), "");

    java.setListenerTargets(java.contexts({c2, nullptr}));
    ZavuvivivuImplementation::enqueueEvent("com.n.Ping(\"go\",8,{})");
    ASSERT_TRUE(eventually([&] { return seen(life, "listener 8 in c2"); })) << life.log().text();
    ASSERT_TRUE(eventually([&] {
      return java.listenerRaised() ==
             "java.lang.NullPointerException: Null context provided in the list/array for Event.enqueueTo()";
    })) << java.listenerRaised();
  });
}

// While the world is stopped no context takes from its queue: a delivery
// without a source context (which a queue would let grow) waits once the
// queue is full, and the queue's messages name it by the application, in
// both forms.
TEST_F(ZIvoJNITest, ADeliveryToAFullQueueWaitsUnderItsApplicationsName) {
  constexpr long kQueueSize = 4;
  withMyApp(
      [](EngineLifecycle& life, JavaSide&) {
        const uint64_t c1 = Context::getContext("c1", "natives test")->getContextId();
        const std::string lead = std::string(testsupport::kApplicationEventsLead) + "ZIvo[MyApp] is ";
        const std::string where = " - enqueueing an event from (non-context) to c1";
        for (const bool array : {false, true}) {
          life.log().clear();
          std::thread sender;
          {
            Context::RetryLockingFunctor world("natives test", true);
            world(1000);
            sender = std::thread([c1, array] {
              JavaSide own;
              jobject target = own.context(c1, "c1");
              for (long i = 0; i <= kQueueSize; ++i) {
                EXPECT_EQ(array ? own.rawAll(true, own.contexts({target}), "MyApp")
                                : own.raw(true, nullptr, target, "MyApp"),
                          "");
              }
            });
            EXPECT_TRUE(eventually([&] { return life.log().has(lead + "blocked" + where); }))
                << array << "\n" << life.log().text();
          }
          sender.join();
          EXPECT_TRUE(life.log().has(lead + "unblocked" + where)) << array << "\n" << life.log().text();
          EXPECT_TRUE(eventually([&] { return countSeen(life, "raw 1 in c1") == kQueueSize + 1; }))
              << array << "\n" << life.log().text();
        }
      },
      kQueueSize);
}

TEST_F(ZIvoJNITest, TheCurrentContextIsTheMainOneOnAnApplicationThread) {
  withMyApp([](EngineLifecycle&, JavaSide& java) {
    Context* main = Context::getMainContext();
    EXPECT_EQ(java.current(), std::to_string(main->getContextId()) + " " + main->getName() + " " +
                                  (main->receivesInput() ? "true" : "false"));
  });
}

// An application thread that keeps asking while the engine shuts down
// gets the main context until the engine lets it go, and null after: never
// a context the shutdown has freed.
TEST_F(ZIvoJNITest, AnApplicationThreadAskingDuringShutdownGetsNullOnceTheMainContextIsGone) {
  const testsupport::ScratchDirectory scratch("zivo_current");
  const std::string report = scratch.path() + "/current.txt";
  std::string mainText;
  withMyApp(
      [&](EngineLifecycle&, JavaSide& java) {
        Context* main = Context::getMainContext();
        mainText = std::to_string(main->getContextId()) + " " + main->getName() + " " +
                   (main->receivesInput() ? "true" : "false");
        EXPECT_EQ(java.watchCurrent(report), "");
      },
      Context::kDefaultInputQueueSize,
      [&] {
        // The virtual machine's shutdown waited for the watcher, which
        // wrote its report before it ended.
        EXPECT_EQ(testsupport::readFile(report), "null\n" + mainText + "\n");
      });
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
