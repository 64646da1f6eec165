// The natives of Java plug-ins in a started engine with Java support: Java
// code sends event text to channels and contexts and subscribes handlers,
// here from the test's own thread (a thread with no plug-in call, as a
// plug-in's own threads are) and from inside handleEvent. ROZ monitors
// answer every Tick they get with a Seen naming their context, sent to the
// channel "seen", where a Java handler of the test archive records them.
// One engine life per child process.
#include <jni.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "execution/EventReceiver.h"
#include "core/ZavuvivivuImplementation.h"
#include "execution/Context.h"
#include "execution/AutoThreadNonpreemptiveCaller.h"
#include "java/plugins/JPluginCallState.h"
#include "java/plugins/JPluginChunk.h"
#include "java/plugins/ZavuvivivuJavaPluginType.h"
#include "java/plugins/ZavuvivivuPlugin.h"
#include "java/plugins/ZavuvivivuPluginEventHandler.h"
#include "javalink/JAPI.h"
#include "javalink/tests/EmbeddedJava.h"
#include "logging/LoggingService.h"
#include "message/EventSeq.h"
#include "message/Message.h"
#include "plugins/PluginContext.h"
#include "testsupport/EngineLifecycle.h"
#include "testsupport/Eventually.h"
#include "testsupport/FakeNamedObjects.h"
#include "testsupport/ScopedEnvironmentVariable.h"
#include "threads/AutoMutex.h"
#include "types/NameStore.h"

namespace com::veloq::zavuvivivu {
namespace {

using java::details::JAPI;
using jplugin::ZavuvivivuPlugin;
using testsupport::EngineLifecycle;
using testsupport::eventually;
using testsupport::ScopedEnvironmentVariable;
using Channels = std::optional<std::vector<const char*>>;

const char kWatchers[] =
    "event Tick { integer n; }\n"
    "event Seen { string where; integer n; }\n"
    "monitor Watcher {\n"
    "  action onload() {\n"
    "    monitor.subscribe(\"c\");\n"
    "    on all Tick() as t { send Seen(\"main\", t.n) to \"seen\"; }\n"
    "    spawn other() to context(\"ctx1\");\n"
    "  }\n"
    "  action other() { on all Tick() as t { send Seen(\"ctx1\", t.n) to \"seen\"; } }\n"
    "}\n";

// Java as the test's thread reaches it: the plug-in interface's natives and
// the test archive's handlers. Every call answers "" or the Java exception
// it raised as Throwable.toString() gives it.
class JavaSide {
 public:
  JavaSide() : api_(JAPI::getEnv("plugin test", true)), env_(api_.env()) {
    zavuvivivu_ = find("com/veloq/epl/plugin/Zavuvivivu");
    context_ = find("com/veloq/epl/plugin/Context");
    string_ = find("java/lang/String");
  }

  jobject handler(const char* name) {
    jclass cls = find((std::string("com/veloq/plugintests/natives/") + name).c_str());
    return env_->NewObject(cls, env_->GetMethodID(cls, "<init>", "()V"));
  }
  ZavuvivivuPlugin::ClassRef classRef(const char* name) {
    const std::string path = std::string("com/veloq/plugintests/natives/") + name;
    return ZavuvivivuPlugin::ClassRef(java::details::Local<java::details::APIs::Class>(find(path.c_str()), &api_, true));
  }
  // What a static String method of a test archive's class answers.
  std::string text(const char* className, const char* method) {
    jclass cls = find((std::string("com/veloq/plugintests/natives/") + className).c_str());
    auto result = static_cast<jstring>(
        env_->CallStaticObjectMethod(cls, env_->GetStaticMethodID(cls, method, "()Ljava/lang/String;")));
    return result == nullptr ? raised() : chars(result);
  }
  // Context.getCurrent() as the test archive's Current describes it.
  std::string current() { return text("Current", "describe"); }
  jobject context(uint64_t id, const char* name) {
    return env_->NewObject(context_, env_->GetMethodID(context_, "<init>", "(JLjava/lang/String;Z)V"),
                           static_cast<jlong>(id), env_->NewStringUTF(name), JNI_TRUE);
  }
  jobject contextOf(const char* name) {
    Context::ContextRef found = Context::getContext(name, "plugin test");
    return found ? context(found->getContextId(), name) : nullptr;
  }

  std::string sendTo(const char* event, const char* channel) {
    call("sendTo", "(Ljava/lang/String;Ljava/lang/String;)V", text(event), text(channel));
    return raised();
  }
  std::string sendTo(const char* event, jobject context) {
    call("sendTo", "(Ljava/lang/String;Lcom/veloq/epl/plugin/Context;)V", text(event), context);
    return raised();
  }
  // null: a null array.
  std::string sendTo(const char* event, const std::optional<std::vector<jobject>>& contexts) {
    jobjectArray array = nullptr;
    if (contexts) {
      array = env_->NewObjectArray(static_cast<jsize>(contexts->size()), context_, nullptr);
      for (std::size_t i = 0; i < contexts->size(); ++i)
        env_->SetObjectArrayElement(array, static_cast<jsize>(i), (*contexts)[i]);
    }
    call("sendTo", "(Ljava/lang/String;[Lcom/veloq/epl/plugin/Context;)V", text(event), array);
    return raised();
  }
  std::string subscribe(jobject handler, const Channels& channels) {
    call("subscribe", "(Lcom/veloq/epl/plugin/EventHandler;[Ljava/lang/String;)V", handler, names(channels));
    return raised();
  }
  std::string unsubscribe(jobject handler, const Channels& channels) {
    call("unsubscribe", "(Lcom/veloq/epl/plugin/EventHandler;[Ljava/lang/String;)V", handler, names(channels));
    return raised();
  }
  std::string unsubscribe(jobject handler) {
    call("unsubscribe", "(Lcom/veloq/epl/plugin/EventHandler;)V", handler);
    return raised();
  }
  std::string pluginMethodBlocking() {
    call("pluginMethodBlocking", "()V");
    return raised();
  }

  // What a recording handler was handed, one "text|channel|context" a line.
  std::string seen(jobject handler) {
    jclass cls = env_->GetObjectClass(handler);
    return chars(static_cast<jstring>(
        env_->CallObjectMethod(handler, env_->GetMethodID(cls, "seen", "()Ljava/lang/String;"))));
  }
  bool hasSeen(jobject handler, const std::string& line) {
    const std::string lines = "\n" + seen(handler) + "\n";
    return lines.find("\n" + line + "\n") != std::string::npos;
  }
  int countSeen(jobject handler, const std::string& line) {
    const std::string lines = "\n" + seen(handler) + "\n";
    int count = 0;
    for (auto at = lines.find("\n" + line + "\n"); at != std::string::npos; at = lines.find("\n" + line + "\n", at + 1))
      ++count;
    return count;
  }

  const JAPI& api() const { return api_; }

 private:
  jclass find(const char* name) {
    jclass cls = env_->FindClass(name);
    EXPECT_NE(cls, nullptr) << name;
    env_->ExceptionClear();
    return cls;
  }
  jstring text(const char* s) { return s == nullptr ? nullptr : env_->NewStringUTF(s); }
  jobjectArray names(const Channels& channels) {
    if (!channels) return nullptr;
    jobjectArray array = env_->NewObjectArray(static_cast<jsize>(channels->size()), string_, nullptr);
    for (std::size_t i = 0; i < channels->size(); ++i)
      env_->SetObjectArrayElement(array, static_cast<jsize>(i), text((*channels)[i]));
    return array;
  }
  template <typename... Args>
  void call(const char* name, const char* signature, Args... args) {
    env_->CallStaticVoidMethod(zavuvivivu_, env_->GetStaticMethodID(zavuvivivu_, name, signature), args...);
  }
  std::string raised() {
    jthrowable thrown = env_->ExceptionOccurred();
    if (thrown == nullptr) return "";
    env_->ExceptionClear();
    jclass throwable = env_->FindClass("java/lang/Throwable");
    return chars(static_cast<jstring>(
        env_->CallObjectMethod(thrown, env_->GetMethodID(throwable, "toString", "()Ljava/lang/String;"))));
  }
  std::string chars(jstring text) {
    const char* utf = env_->GetStringUTFChars(text, nullptr);
    std::string result(utf);
    env_->ReleaseStringUTFChars(text, utf);
    return result;
  }

  JAPI api_;
  JNIEnv* env_;
  jclass zavuvivivu_ = nullptr, context_ = nullptr, string_ = nullptr;
};

void inject(const std::string& text) {
  std::vector<std::string> warnings, errors;
  EngineLifecycle::engine().injectMonitor(text.c_str(), warnings, errors, nullptr);
  ASSERT_TRUE(errors.empty()) << errors.front();
}

// The engine with Java support, the build tree as its installation and the
// test archive on the class path; body runs between its start and release.
void withJavaEngine(const std::function<void(EngineLifecycle&, JavaSide&)>& body) {
  VQ_ENGINE_LIFE({
    ScopedEnvironmentVariable home("VELOQ_HOME", std::string(VQ_TEST_BUILD_HOME));
    ScopedEnvironmentVariable javaHome("JAVA_HOME", std::string(VQ_TEST_JAVA_HOME));
    EngineLifecycle life(logging::LoggingService::DEBUG);
    life.config().setJavaSupport(true);
    life.config().jvmOptions = {std::string("-Djava.class.path=") + VQ_TEST_CLASSES_JAR};
    life.initialize();
    life.start();
    {
      JavaSide java;
      body(life, java);
    }
    life.release();
  });
}

class ZavuvivivuPluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VQ_SKIP_WITHOUT_JAVA();
  }
};

TEST_F(ZavuvivivuPluginTest, EventTextReachesTheSubscribersOfAChannelAndEachDistinctContextOnce) {
  withJavaEngine([](EngineLifecycle& life, JavaSide& java) {
    // Nobody on c: the text is not even parsed.
    EXPECT_EQ(java.sendTo("Tick(", "c"), "");
    jobject seen = java.handler("RecordingHandler");
    ASSERT_EQ(java.subscribe(seen, Channels({"seen"})), "");

    inject(kWatchers);
    // The watcher's subscription is made once its onload has run.
    const std::string parseFailure =
        "java.lang.RuntimeException: Failed to parse the event \"Tick(\" due to the error: ";
    std::string failure;
    ASSERT_TRUE(eventually([&] {
      failure = java.sendTo("Tick(", "c");
      return !failure.empty() && java.contextOf("ctx1") != nullptr;
    }));
    EXPECT_EQ(failure.rfind(parseFailure, 0), 0u) << failure;

    EXPECT_EQ(java.sendTo("Tick(1)", "c"), "");
    EXPECT_TRUE(eventually([&] { return java.hasSeen(seen, "Seen(\"main\",1)|seen|null"); })) << java.seen(seen);
    EXPECT_TRUE(life.log().has("Java Plugin sending Tick(1) to 1 queues"));

    jobject main = java.contextOf("main");
    jobject ctx1 = java.contextOf("ctx1");
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(java.sendTo("Tick(2)", std::vector<jobject>{main, ctx1, main}), "");
    EXPECT_TRUE(life.log().has("Java Plugin sending Tick(2) to 2 queues"));
    EXPECT_EQ(java.sendTo("Tick(3)", main), "");
    EXPECT_EQ(java.sendTo("Tick(3)", ctx1), "");
    EXPECT_TRUE(life.log().has("Java Plugin sending Tick(3) to 1 queues"));
    // Each context takes its Ticks in order: the 3 behind the 2.
    ASSERT_TRUE(eventually([&] {
      return java.hasSeen(seen, "Seen(\"main\",3)|seen|null") && java.hasSeen(seen, "Seen(\"ctx1\",3)|seen|null");
    })) << java.seen(seen);
    EXPECT_EQ(java.countSeen(seen, "Seen(\"main\",2)|seen|null"), 1) << java.seen(seen);
    EXPECT_EQ(java.countSeen(seen, "Seen(\"ctx1\",2)|seen|null"), 1) << java.seen(seen);

    // Every refusal sends nothing, not even to the contexts before a bad
    // element.
    const std::string bindNull = "java.lang.RuntimeException: Trying to bind field to null instance";
    EXPECT_EQ(java.sendTo("Tick(4)", std::vector<jobject>{main, ctx1, nullptr}), bindNull);
    EXPECT_EQ(java.sendTo("Tick(4)", static_cast<jobject>(nullptr)), bindNull);
    EXPECT_EQ(java.sendTo("Tick(4)", java.context(1000000, "gone")),
              "java.lang.RuntimeException: Trying to send to invalid context");
    EXPECT_EQ(java.sendTo("Tick(4)", std::vector<jobject>{main, java.context(1000000, "gone")}),
              "java.lang.RuntimeException: Trying to send to invalid context");
    EXPECT_EQ(java.sendTo("Tick(4)", std::optional<std::vector<jobject>>()),
              "java.lang.NullPointerException: Null context array");
    EXPECT_EQ(java.sendTo("Tick(4)", std::vector<jobject>{}), "");
    EXPECT_EQ(java.sendTo("&TIME(4)", "c"), "java.lang.RuntimeException: Clock events cannot be sent from a Java plugin");
    EXPECT_EQ(java.sendTo(nullptr, "c"), "java.lang.NullPointerException: Null string");
    EXPECT_EQ(java.sendTo("Tick(4)", static_cast<const char*>(nullptr)), "java.lang.NullPointerException: Null string");
    {
      // The thread runs a shutdown callback, holding the name store.
      jplugin::ShutdownCallbackScope shuttingDown;
      EXPECT_EQ(java.sendTo("Tick(4)", "c"), "java.lang.RuntimeException: Shutting down plugin");
      EXPECT_EQ(java.sendTo("Tick(4)", main), "java.lang.RuntimeException: Shutting down plugin");
    }
    EXPECT_EQ(java.sendTo("Tick(5)", main), "");
    ASSERT_TRUE(eventually([&] { return java.hasSeen(seen, "Seen(\"main\",5)|seen|null"); })) << java.seen(seen);
    EXPECT_EQ(java.seen(seen).find(",4)"), std::string::npos) << java.seen(seen);

    // Without a plug-in call there is nothing to declare.
    EXPECT_EQ(java.pluginMethodBlocking(), "");
  });
}

TEST_F(ZavuvivivuPluginTest, HandlersReceiveTheirChannelsEventsUntilTheirLastChannelGoes) {
  withJavaEngine([](EngineLifecycle& life, JavaSide& java) {
    inject("event Tick { integer n; }");
    jobject handler = java.handler("RecordingHandler");
    // handleEvent inherited from the superclass: subscribes all the same.
    jobject witness = java.handler("InheritingHandler");
    ASSERT_EQ(java.subscribe(handler, Channels({"c", "d"})), "");
    ASSERT_EQ(java.subscribe(witness, Channels({"c"})), "");
    EXPECT_TRUE(life.log().has("Subscribing Java Plugin to channels: c, d, "));

    EXPECT_EQ(java.sendTo("Tick(5)", "c"), "");
    EXPECT_TRUE(life.log().has("Java Plugin sending Tick(5) to 2 queues"));
    EXPECT_TRUE(eventually([&] { return java.hasSeen(handler, "Tick(5)|c|null"); })) << java.seen(handler);
    EXPECT_TRUE(eventually([&] { return java.hasSeen(witness, "Tick(5)|c|null"); })) << java.seen(witness);

    // A second subscription to c needs a second removal.
    ASSERT_EQ(java.subscribe(handler, Channels({"c"})), "");
    ASSERT_EQ(java.unsubscribe(handler, Channels({"c", "never"})), "");
    EXPECT_EQ(java.sendTo("Tick(6)", "c"), "");
    EXPECT_TRUE(eventually([&] { return java.hasSeen(handler, "Tick(6)|c|null"); })) << java.seen(handler);
    ASSERT_EQ(java.unsubscribe(handler, Channels({"c"})), "");
    EXPECT_EQ(java.sendTo("Tick(7)", "d"), "");
    EXPECT_TRUE(eventually([&] { return java.hasSeen(handler, "Tick(7)|d|null"); })) << java.seen(handler);
    // The last channel goes: the receiver with it.
    ASSERT_EQ(java.unsubscribe(handler, Channels({"d"})), "");
    EXPECT_TRUE(life.log().has("Unsubscribed Java Plugin from all channels, removing handler"));
    EXPECT_EQ(java.sendTo("Tick(8)", "c"), "");
    EXPECT_EQ(java.sendTo("Tick(8)", "d"), "");
    EXPECT_TRUE(eventually([&] { return java.hasSeen(witness, "Tick(8)|c|null"); })) << java.seen(witness);
    EventReceiver::flushAllQueues(false);
    EXPECT_EQ(java.seen(handler), "Tick(5)|c|null\nTick(6)|c|null\nTick(7)|d|null");

    // Unsubscribing everything at once, and again when nothing is left.
    ASSERT_EQ(java.unsubscribe(witness), "");
    EXPECT_EQ(java.unsubscribe(witness), "");
    EXPECT_EQ(java.unsubscribe(witness, Channels({"c"})), "");
    EXPECT_EQ(java.sendTo("Tick(9)", "c"), "");
    EventReceiver::flushAllQueues(false);
    EXPECT_FALSE(java.hasSeen(witness, "Tick(9)|c|null"));

    // Refusals subscribe nothing.
    const struct {
      const char* what;
      jobject handler;
      Channels channels;
      const char* raised;
    } refusals[] = {
        {"a null channel array", handler, std::nullopt, "java.lang.NullPointerException: Null channel array"},
        {"a null channel", handler, Channels({"e", nullptr}), "java.lang.NullPointerException: Null string"},
        {"a null handler", nullptr, Channels({"e"}),
         "java.lang.RuntimeException: Trying to bind method to null instance"},
    };
    for (const auto& refusal : refusals) {
      EXPECT_EQ(java.subscribe(refusal.handler, refusal.channels), refusal.raised) << refusal.what;
    }
    EXPECT_EQ(java.unsubscribe(witness, std::nullopt), "java.lang.NullPointerException: Null channel array");
    EXPECT_EQ(java.sendTo("Tick(10)", "e"), "");
    EventReceiver::flushAllQueues(false);
    EXPECT_EQ(java.seen(handler).find("Tick(10)"), std::string::npos);
  });
}

// One message of several events handed to a handler's receiver as its job
// hands them.
message::Message batch(const std::vector<const char*>& texts, const char* channel) {
  auto* seq = new message::EventSeq(0, static_cast<unsigned>(texts.size()), true);
  for (const char* text : texts) seq->events[seq->count++] = message::EventMessage(text, channel);
  return message::Message(1, seq);
}

// The receiver filed for a handler under a plug-in class (by default none:
// subscribed outside any plug-in call), with a reference of the test's own
// (empty when it is not filed).
IntrusivePtr<ZavuvivivuPlugin::EventHandler> receiverOf(JavaSide& java, jobject handler,
                                                       const ZavuvivivuPlugin::ClassRef& pluginClass = {}) {
  com::veloq::AutoMutex held(&ZavuvivivuPlugin::handlerMutex);
  auto at = ZavuvivivuPlugin::handlers.find(pluginClass,
                                            java::details::Local<java::details::APIs::Object>(handler, &java.api(), false));
  return IntrusivePtr<ZavuvivivuPlugin::EventHandler>(at ? at->receiver() : nullptr, "plugin test");
}

TEST_F(ZavuvivivuPluginTest, AHandlerThatThrowsGetsTheNextEventAndOneThatLeavesGetsNoMore) {
  withJavaEngine([](EngineLifecycle& life, JavaSide& java) {
    inject("event Tick { integer n; } event Forward { integer n; } event Leave { integer n; }");
    jobject handler = java.handler("ReentrantHandler");
    ASSERT_EQ(java.subscribe(handler, Channels({"x"})), "");
    const IntrusivePtr<ZavuvivivuPlugin::EventHandler> receiver = receiverOf(java, handler);
    ASSERT_NE(receiver, nullptr);
    EXPECT_TRUE(receiver->isBlocking());
    EXPECT_EQ(receiver->getName(), "Java Plugin event handler");
    EXPECT_EQ(receiver->desiredExecutor(), 22);

    // Sent on from inside handleEvent: the receiver is the sender.
    jobject forwarded = java.handler("RecordingHandler");
    ASSERT_EQ(java.subscribe(forwarded, Channels({"forwarded"})), "");
    receiver->showMessage(batch({"Fail(1)", "Forward(2)", "Leave(3)", "After(4)"}, "x"));
    EXPECT_EQ(java.seen(handler), "Fail(1)|x|null\nForward(2)|x|null\nLeave(3)|x|null");
    EXPECT_TRUE(life.log().has("Caught exception in Java plugin event handler processing event Fail(1): "
                               "java.lang.IllegalStateException: refused Fail(1)"));
    EXPECT_TRUE(eventually([&] { return java.hasSeen(forwarded, "Tick(2)|forwarded|null"); }))
        << java.seen(forwarded);
    // Left: it is no longer filed, and nothing more reaches it.
    EXPECT_EQ(receiverOf(java, handler).get(), nullptr);
    EXPECT_EQ(java.sendTo("Tick(5)", "x"), "");
    EventReceiver::flushAllQueues(false);
    EXPECT_EQ(java.seen(handler).find("Tick(5)"), std::string::npos);

    // The same from the receiver's own job on a scheduler thread.
    jobject scheduled = java.handler("ReentrantHandler");
    ASSERT_EQ(java.subscribe(scheduled, Channels({"z"})), "");
    EXPECT_EQ(java.sendTo("Forward(6)", "z"), "");
    EXPECT_TRUE(eventually([&] { return java.hasSeen(forwarded, "Tick(6)|forwarded|null"); }))
        << java.seen(forwarded);
    EXPECT_EQ(java.sendTo("Leave(7)", "z"), "");
    EXPECT_TRUE(eventually([&] { return !receiverOf(java, scheduled); }));
    EXPECT_EQ(java.sendTo("Forward(8)", "z"), "");
    EventReceiver::flushAllQueues(false);
    EXPECT_EQ(java.seen(scheduled), "Forward(6)|z|null\nLeave(7)|z|null");
  });
}

int countLines(EngineLifecycle& life, const std::string& line) {
  int count = 0;
  for (const std::string& logged : life.log().lines()) count += logged == line ? 1 : 0;
  return count;
}

TEST_F(ZavuvivivuPluginTest, TheCallStateTellsTheNativesWhoseCallRunsAndUnderWhichPluginAHandlerIsFiled) {
  withJavaEngine([](EngineLifecycle& life, JavaSide& java) {
    inject("event Tick { integer n; }");
    const ZavuvivivuPlugin::ClassRef pluginA = java.classRef("Current");
    const ZavuvivivuPlugin::ClassRef pluginB = java.classRef("InheritingHandler");
    jobject handler = java.handler("RecordingHandler");
    EXPECT_EQ(java.current(), "null");
    Context* main = Context::getMainContext();
    {
      // A plug-in method running for the main context.
      SchedulableQueue::AutoThreadNonpreemptiveCaller caller(nullptr, false);
      jplugin::AutoContext state(main, &caller, pluginA);
      jplugin::CallStateScope scope(state);
      EXPECT_EQ(java.current(), "main/" + std::to_string(main->getContextId()) + "/" +
                                    (main->receivesInput() ? "true" : "false"));
      EXPECT_FALSE(caller.isDeclared());
      EXPECT_EQ(java.pluginMethodBlocking(), "");
      EXPECT_EQ(java.pluginMethodBlocking(), "");
      EXPECT_TRUE(caller.isDeclared());
      ASSERT_EQ(java.subscribe(handler, Channels({"p"})), "");
    }
    EXPECT_EQ(java.current(), "null");
    {
      // Another plug-in's code, run while it loads: no context, no caller.
      jplugin::AutoContext state(nullptr, nullptr, pluginB);
      jplugin::CallStateScope scope(state);
      EXPECT_EQ(java.current(), "null");
      EXPECT_EQ(java.pluginMethodBlocking(), "");
      ASSERT_EQ(java.subscribe(handler, Channels({"q"})), "");
    }
    ASSERT_EQ(java.subscribe(handler, Channels({"r"})), "");
    const auto underA = receiverOf(java, handler, pluginA);
    const auto underB = receiverOf(java, handler, pluginB);
    const auto underNone = receiverOf(java, handler);
    ASSERT_TRUE(underA && underB && underNone);
    EXPECT_NE(underA.get(), underB.get());
    EXPECT_NE(underB.get(), underNone.get());
    {
      // Inside a handler's call the context is its receiver: no Context.
      jplugin::AutoContext state(underB.get(), nullptr, pluginB);
      jplugin::CallStateScope scope(state);
      EXPECT_EQ(java.current(), "null");
    }

    // The unload of plug-in A drops its handlers alone: a send to p finds
    // nobody (the text is not parsed), one to q still finds B's.
    {
      com::veloq::AutoMutex held(&ZavuvivivuPlugin::handlerMutex);
      ZavuvivivuPlugin::handlers.eraseClass(pluginA);
    }
    EXPECT_FALSE(receiverOf(java, handler, pluginA));
    EXPECT_TRUE(underA->getChannels().empty());
    EXPECT_EQ(java.sendTo("Tick(", "p"), "");
    EXPECT_NE(java.sendTo("Tick(", "q"), "");
    EXPECT_NE(java.sendTo("Tick(", "r"), "");
    // Only a caller without a plug-in class reaches the unfiled one.
    EXPECT_EQ(java.unsubscribe(handler), "");
    EXPECT_FALSE(receiverOf(java, handler));
    EXPECT_TRUE(receiverOf(java, handler, pluginB));

    // NoBlock on the class says so twice, on handleEvent once.
    EXPECT_TRUE(receiverOf(java, handler, pluginB)->isBlocking());
    jobject quiet = java.handler("QuietHandler");
    ASSERT_EQ(java.subscribe(quiet, Channels({"s"})), "");
    EXPECT_FALSE(receiverOf(java, quiet)->isBlocking());
    EXPECT_EQ(countLines(life, "Handler class declared non-blocking"), 1);
    EXPECT_EQ(countLines(life, "Handler method or class declared non-blocking"), 1);
    jobject quietMethod = java.handler("QuietMethodHandler");
    ASSERT_EQ(java.subscribe(quietMethod, Channels({"s"})), "");
    EXPECT_FALSE(receiverOf(java, quietMethod)->isBlocking());
    EXPECT_EQ(countLines(life, "Handler class declared non-blocking"), 1);
    EXPECT_EQ(countLines(life, "Handler method or class declared non-blocking"), 2);
  });
}

// A plug-in method that an ROZ monitor in ctx1 calls: it sees ctx1 as its
// context, sends from ctx1, and files its handler under its own class, so
// that the plug-in's unload takes the handler with it.
TEST_F(ZavuvivivuPluginTest, APluginMethodCalledFromAContextSendsFromItAndItsUnloadDropsItsHandlers) {
  withJavaEngine([](EngineLifecycle& life, JavaSide& java) {
    jobject seen = java.handler("RecordingHandler");
    ASSERT_EQ(java.subscribe(seen, Channels({"seen"})), "");
    ZavuvivivuJavaPluginType* plugin;
    {
      NameStore::Locker locked;
      plugin = new ZavuvivivuJavaPluginType("sending", java.api().findClass("com.veloq.plugintests.natives.Sending"), "");
      // Held as a Java application holds its plug-ins.
      plugin->registerDependency(new testsupport::FakeType("application.sending", NameStore::root));
    }
    inject("event Tick { integer n; }\n"
           "event Seen { string where; integer n; }\n"
           "monitor Caller {\n"
           "  import \"sending\" as j;\n"
           "  action onload() { spawn inCtx1() to context(\"ctx1\"); }\n"
           "  action inCtx1() {\n"
           "    on all Tick() as t { send Seen(\"ctx1\", t.n) to \"seen\"; }\n"
           "    j.current();\n"
           "    j.listen(\"h\");\n"
           "    j.block();\n"
           "    j.post(\"Tick(1)\", \"h\");\n"
           "    j.sendThrice(\"Tick(2)\", context.current(), context.current());\n"
           "  }\n"
           "}\n");
    ASSERT_TRUE(eventually([&] { return java.hasSeen(seen, "Seen(\"ctx1\",2)|seen|null"); })) << java.seen(seen);
    EXPECT_EQ(java.text("Sending", "log"), "current ctx1\n");
    EXPECT_TRUE(eventually([&] { return java.text("Sending", "seen") == "Tick(1)|h|null"; }))
        << java.text("Sending", "seen");
    EXPECT_TRUE(life.log().has("Java Plugin sending Tick(2) to 1 queues"));
    EXPECT_EQ(java.sendTo("Tick(3)", java.contextOf("ctx1")), "");
    ASSERT_TRUE(eventually([&] { return java.hasSeen(seen, "Seen(\"ctx1\",3)|seen|null"); })) << java.seen(seen);
    EXPECT_EQ(java.countSeen(seen, "Seen(\"ctx1\",2)|seen|null"), 1) << java.seen(seen);

    // Someone on h until the plug-in goes: then a bad text is not even read.
    EXPECT_NE(java.sendTo("Tick(", "h"), "");
    plugin->unload();
    EXPECT_EQ(java.sendTo("Tick(", "h"), "");
  });
}

TEST_F(ZavuvivivuPluginTest, ACopiedChunkSharesItsJavaObject) {
  withJavaEngine([](EngineLifecycle&, JavaSide& java) {
    jobject object = java.handler("RecordingHandler");
    auto* original = new JPluginChunk(
        java::details::Global<java::details::APIs::Object>(java::details::Local<java::details::APIs::Object>(
            object, &java.api(), false)));
    PluginContext context(nullptr, IntrusivePtr<SchedulableQueue>(), nullptr, nullptr);
    std::unique_ptr<VQ_Chunk> copy(original->copy(context));
    delete original;
    auto* copied = dynamic_cast<JPluginChunk*>(copy.get());
    ASSERT_NE(copied, nullptr);
    EXPECT_TRUE(java.api().env()->IsSameObject(copied->object.get(), object));
    EXPECT_EQ(java.seen(copied->object.get()), "");
  });
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
