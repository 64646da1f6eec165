// The non-persistent bridges in a started engine with Java: announcements
// to the Java controller, events from a monitor through an output bridge to
// a Java sender (counting, acknowledging, or one that stops taking them),
// events from Java through an input bridge to a monitor, and the natives of
// the bridge objects, also once a bridge is gone.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/ZavuvivivuImplementation.h"
#include "java/bridges/BridgeRegistry.h"
#include "java/bridges/InputBridgeHandler.h"
#include "java/JAPIClassLoader.h"
#include "java/bridges/NonPersistentZavuvivivuInputBridge.h"
#include "java/bridges/NonPersistentZavuvivivuOutputBridge.h"
#include "javalink/JAPI.h"
#include "javalink/JavaException.h"
#include "javalink/JavaMethod.h"
#include "javalink/tests/EmbeddedJava.h"
#include "message/EventSeq.h"
#include "message/Message.h"
#include "testsupport/InjectionFixture.h"
#include "testsupport/LogLineRecorder.h"

namespace com::veloq::zavuvivivu::jtransport {
namespace {

using Texts = std::vector<std::string>;

const char kController[] = "com.veloq.zavuvivivu.jtransport.test.TestController";
const char kReceiver[] = "com.veloq.zavuvivivu.jtransport.test.RecordingReceiver";

class ZavuvivivuBridgesTest : public testsupport::InjectionFixture {
 protected:
  static void SetUpTestSuite() {
    // Without Java the static pointers stay null and the base set-up does not run; SetUp then
    // skips each case before anything uses them.
    if (!java::testing::embeddedJava()) return;
    api = new JAPI(JAPI::getEnv("test", true));
    JAPIClassLoader::init(*api, VQ_TEST_BUILD_HOME);
    loader = new JAPIClassLoader(*api, {"/lib/vq-zavuvivivu-jms.jar", VQ_TEST_CLASSES_JAR});
    lookUpJavaSide();
    InjectionFixture::SetUpTestSuite();
  }

  // The test controller keeps its records in static state shared by all cases. Taking them also
  // empties them, so the two calls at the end drop what an earlier case left and later comparisons
  // see only this case's announcements and acknowledgements.
  void SetUp() override {
    if (!java::testing::embeddedJava()) GTEST_SKIP() << "skipped: " << java::testing::whyNoJava();
    InjectionFixture::SetUp();
    takeAnnouncements();
    takeInputAcknowledgements();
  }
  // A skipped case started no engine: there is nothing to clean up.
  void TearDown() override {
    if (java::testing::embeddedJava()) InjectionFixture::TearDown();
  }

  // What the framework's start-up looks up, with the test controller in the controller's place.
  static void lookUpJavaSide() {
    using H = BridgeJavaHandles;
    // Wraps the class in a global reference, because the handles are used long after this function
    // and from other threads, where a local reference would not be valid.
    auto cls = [](const char* name) { return Global<APIs::Class>(loader->findClass(*api, name)); };
    const char* prefix = "com.veloq.zavuvivivu.generictransport.";
    H::zavuvivivuInputBridgeJNIClass = cls((std::string(prefix) + "jni.ZavuvivivuInputBridgeJNI").c_str());
    H::zavuvivivuInputBridgeJNIConstructor = api->getMethodID(H::zavuvivivuInputBridgeJNIClass, "<init>", "(J)V");
    H::zavuvivivuInputBridgeJNIAcknowledge =
        api->getMethodID(H::zavuvivivuInputBridgeJNIClass, "acknowledgeEventsToSender", "(J)V");
    H::zavuvivivuOutputBridgeJNIClass = cls((std::string(prefix) + "jni.ZavuvivivuOutputBridgeJNI").c_str());
    H::zavuvivivuOutputBridgeJNIConstructor = api->getMethodID(H::zavuvivivuOutputBridgeJNIClass, "<init>", "(J)V");
    H::inputBridgeInfoClass = cls((std::string(prefix) + "InputBridgeInfo").c_str());
    // In JNI's notation the constructor takes two Strings, a boolean, a long, a boolean and an
    // EventReceiver. The text must match the Java declaration exactly, or the lookup fails. The
    // output counterpart below differs in its last parameter, a listener for acknowledgements.
    H::inputBridgeInfoConstructor = api->getMethodID(
        H::inputBridgeInfoClass, "<init>",
        "(Ljava/lang/String;Ljava/lang/String;ZJZLcom/veloq/zavuvivivu/generictransport/EventReceiver;)V");
    H::outputBridgeInfoClass = cls((std::string(prefix) + "OutputBridgeInfo").c_str());
    H::outputBridgeInfoConstructor = api->getMethodID(
        H::outputBridgeInfoClass, "<init>",
        "(Ljava/lang/String;Ljava/lang/String;ZJZLcom/veloq/zavuvivivu/generictransport/EventAcknowledgmentListener;)V");
    // The methods below are looked up in the test class by name and signature, so TestController
    // has to declare or inherit every one of them.
    H::genericTransportControllerClass = cls(kController);
    H::onInputBridgeCreatedMethod = api->getMethodID(H::genericTransportControllerClass, "onInputBridgeCreated",
                                                     "(Lcom/veloq/zavuvivivu/generictransport/InputBridgeInfo;)V");
    // Unlike its input counterpart this method returns something: the EventReceiver through which
    // Java takes the bridge's events.
    H::onOutputBridgeCreatedMethod = api->getMethodID(H::genericTransportControllerClass, "onOutputBridgeCreated",
                                                      "(Lcom/veloq/zavuvivivu/generictransport/OutputBridgeInfo;)Lcom/"
                                                      "veloq/zavuvivivu/generictransport/EventReceiver;");
    H::onDestroyInputBridgePendingMethod =
        api->getMethodID(H::genericTransportControllerClass, "onDestroyInputBridgePending", "(Ljava/lang/String;)V");
    H::onDestroyOutputBridgePendingMethod =
        api->getMethodID(H::genericTransportControllerClass, "onDestroyOutputBridgePending", "(Ljava/lang/String;)V");
    // Binds the constructor to the class; calling make() below creates the controller. Once that
    // object is stored in the handles, activateOrQueue announces a bridge at once instead of
    // queueing it.
    java::details::Method<Local<APIs::Object>, java::MethodCategory::Constructor>::Bound make(
        *api, H::genericTransportControllerClass.get(),
        api->getMethodID(H::genericTransportControllerClass, "<init>", "()V"));
    H::genericTransportControllerObject.set(Global<APIs::Object>(make()));
    ZavuvivivuOutputBridge::init(*api, *loader);
    BridgeRegistry::registerNatives(*api);
    receiverClass = new Global<APIs::Class>(cls(kReceiver));
  }

  // A JNIEnv is valid only on its own thread, so it is asked for at each use and not kept in a
  // member.
  JNIEnv* env() { return api->env(); }

  jstring str(const std::string& text) { return env()->NewStringUTF(text.c_str()); }

  // Consumes its argument: the local reference is deleted, so the caller must not use s
  // afterwards. A null reference gives "<null>", which also covers an exception without a message.
  std::string text(jobject s) {
    if (s == nullptr) return "<null>";
    const char* chars = env()->GetStringUTFChars(static_cast<jstring>(s), nullptr);
    // Copied before the release below, after which chars may no longer be read.
    std::string out(chars);
    env()->ReleaseStringUTFChars(static_cast<jstring>(s), chars);
    env()->DeleteLocalRef(s);
    return out;
  }

  // The Java exception the last call left, as "class: message", cleared; "" for none.
  std::string thrown() {
    jthrowable failure = env()->ExceptionOccurred();
    if (failure == nullptr) return "";
    // Cleared before anything else, since most JNI functions must not be called while an exception
    // is pending. The local reference taken above still leads to the exception object.
    env()->ExceptionClear();
    jclass classClass = env()->FindClass("java/lang/Class");
    // The class of the failure is itself an object of java.lang.Class, so getName can be called on
    // it and yields, for example, "java.lang.IllegalStateException".
    jobject name = env()->CallObjectMethod(env()->GetObjectClass(failure),
                                           env()->GetMethodID(classClass, "getName", "()Ljava/lang/String;"));
    jclass throwable = env()->FindClass("java/lang/Throwable");
    jobject message = env()->CallObjectMethod(failure, env()->GetMethodID(throwable, "getMessage", "()Ljava/lang/String;"));
    return text(name) + ": " + text(message);
  }

  // Calls a static method of the controller class that takes nothing and returns a String. The two
  // functions below return what was recorded since their last call, hence "" when nothing new has
  // happened.
  std::string controllerText(const char* method) {
    jclass cls = BridgeJavaHandles::genericTransportControllerClass.get();
    return text(env()->CallStaticObjectMethod(cls, env()->GetStaticMethodID(cls, method, "()Ljava/lang/String;")));
  }
  std::string takeAnnouncements() { return controllerText("takeAnnouncements"); }
  std::string takeInputAcknowledgements() { return controllerText("takeInputAcknowledgements"); }

  // These fields are static in Java and keep their values from one case to the next, so the output
  // bridge cases set both the receiver kind and the channels before they activate a bridge.
  static void setController(const char* field, const char* signature, jobject value) {
    JNIEnv* e = api->env();
    jclass cls = BridgeJavaHandles::genericTransportControllerClass.get();
    e->SetStaticObjectField(cls, e->GetStaticFieldID(cls, field, signature), value);
  }
  void setReceiverKind(const char* kind) { setController("receiverKind", "Ljava/lang/String;", str(kind)); }
  void setChannels(const Texts& channels) {
    // An empty list gives an array of length 0, not null; cases that hand messages directly to the
    // bridge use this, as they need no channel.
    jobjectArray array = env()->NewObjectArray(static_cast<jsize>(channels.size()), env()->FindClass("java/lang/String"), nullptr);
    for (size_t i = 0; i < channels.size(); ++i) env()->SetObjectArrayElement(array, static_cast<jsize>(i), str(channels[i]));
    setController("channels", "[Ljava/lang/String;", array);
  }

  // The last output bridge's Java receiver.
  jobject lastReceiver() {
    jclass cls = BridgeJavaHandles::genericTransportControllerClass.get();
    // Returns a local reference, usable only on the calling thread; waitUntil runs its predicate
    // on that same thread, so it may be used there.
    return env()->CallStaticObjectMethod(
        cls, env()->GetStaticMethodID(cls, "lastReceiver", "()Lcom/veloq/zavuvivivu/jtransport/test/RecordingReceiver;"));
  }
  // The ID is looked up in RecordingReceiver, so the object it is used with must be of that class
  // or one derived from it.
  jmethodID receiverMethod(const char* name, const char* signature) {
    return env()->GetMethodID(receiverClass->get(), name, signature);
  }
  int eventCount(jobject receiver) { return env()->CallIntMethod(receiver, receiverMethod("eventCount", "()I")); }
  std::string receiverText(jobject receiver, const char* method) {
    return text(env()->CallObjectMethod(receiver, receiverMethod(method, "()Ljava/lang/String;")));
  }
  bool blocked(jobject receiver) { return env()->CallBooleanMethod(receiver, receiverMethod("isBlocked", "()Z")); }

  // Polls without a time limit, for results that another thread brings about. The predicate may
  // run many times, so it has to cope with repetition, and it must be a condition that does come
  // true.
  template <typename Predicate>
  static void waitUntil(Predicate done) {
    while (!done()) std::this_thread::yield();
  }

  // Filled by activateOrQueue when a bridge cannot be announced yet. They hold plain pointers, so
  // the case has to keep its bridge alive itself. GoogleTest makes a new fixture object for each
  // case, so both start empty.
  std::vector<ZavuvivivuOutputBridge*> outputPending;
  std::vector<ZavuvivivuInputBridge*> inputPending;

  // Static because they are set once for the whole suite, while the fixture object is made anew
  // for each case.
  static inline JAPI* api = nullptr;
  static inline JAPIClassLoader* loader = nullptr;
  static inline Global<APIs::Class>* receiverClass = nullptr;
};

// Builds one message whose events have consecutive numbers from first on, all on channel "out":
// messageOf(1, {"E1", "E2", "E3"}) covers 1 to 3.
message::Message messageOf(uint64_t first, const Texts& texts) {
  // The room is fixed here by the number of texts, because the loop below writes straight into the
  // array and raises count itself.
  auto* events = new message::EventSeq(0, static_cast<unsigned>(texts.size()), true);
  for (const std::string& t : texts) events->events[events->count++] = message::EventMessage(t.c_str(), "out");
  return message::Message(first, events);
}

TEST_F(ZavuvivivuBridgesTest, OutputBridgeCarriesAMonitorsEventsToJavaAndIsDestroyedOnceDrained) {
  setReceiverKind("acknowledging");
  setChannels({"out"});
  IntrusivePtr<NonPersistentZavuvivivuOutputBridge> bridge(new NonPersistentZavuvivivuOutputBridge("s1", "config s1", 0),
                                                           "test");
  EXPECT_EQ(bridge->getRemoteProcessName(), "jms:s1");
  EXPECT_EQ(bridge->getRemoteHost(), "");
  EXPECT_EQ(bridge->getRemotePort(), 0);
  EXPECT_FALSE(bridge->isSlow());
  EXPECT_FALSE(bridge->willDisconnectIfSlow());
  bridge->activateOrQueue(outputPending);
  EXPECT_TRUE(outputPending.empty()) << "the controller exists: activated at once";
  EXPECT_EQ(takeAnnouncements(), "output created s1 next 1 deletePending false");
  // Activating a second time must not reach the controller again, so the record taken next is
  // empty.
  bridge->activateOrQueue(outputPending);
  EXPECT_EQ(takeAnnouncements(), "") << "announced once";

  const std::string p = package();
  Lines warnings, errors;
  printedBy([&] {
    // The monitor sends three events, but the third goes to "elsewhere", which is not among the
    // channels set above; Java therefore gets two.
    engine().injectMonitor((std::string("package ") + p + ";\nevent Tick { string sym; integer qty; }\n"
                           "monitor M { action onload() { send Tick(\"B\",1) to \"out\"; send Tick(\"C\",2) to \"out\";"
                           " send Tick(\"D\",3) to \"elsewhere\"; } }")
                               .c_str(),
                           warnings, errors, nullptr);
  });
  ASSERT_TRUE(errors.empty()) << errors.front();
  jobject receiver = lastReceiver();
  // Events reach Java on another thread, so their arrival has to be awaited before the texts are
  // compared.
  waitUntil([&] { return eventCount(receiver) == 2; });
  EXPECT_EQ(receiverText(receiver, "events"), p + ".Tick(\"B\",1)\n" + p + ".Tick(\"C\",2)");
  // The receiver acknowledges by itself, but perhaps a little after counting the event. Only when
  // nothing is outstanding does destroyOrQueue announce the destruction before it returns, as
  // checked below; otherwise the announcement would come later.
  waitUntil([&] { return bridge->getOutstandingMessages() == 0; });
  // Asks the same through the Java object; if the call failed, the message shows its exception.
  EXPECT_EQ(env()->CallLongMethod(receiver, receiverMethod("outstanding", "()J")), 0) << thrown();

  bridge->destroyOrQueue();
  EXPECT_EQ(takeAnnouncements(), "output destroy pending s1") << "drained: announced before destroyOrQueue returns";
  bridge->shutdown();
  // The Java object outlives the bridge behind it. After shutdown its calls must end in a Java
  // exception instead of reaching the bridge that is gone.
  env()->CallVoidMethod(receiver, receiverMethod("acknowledge", "(J)V"), static_cast<jlong>(2));
  EXPECT_EQ(thrown(), "java.lang.IllegalStateException: Bridge has been destroyed");
  env()->CallLongMethod(receiver, receiverMethod("outstanding", "()J"));
  EXPECT_EQ(thrown(), "java.lang.IllegalStateException: Bridge has been destroyed");
}

TEST_F(ZavuvivivuBridgesTest, AQueueOfUnacknowledgedEventsAnnouncesItsDestructionAfterTheLastAcknowledgement) {
  // This receiver counts events without acknowledging them, so the queue stays undrained until the
  // test acknowledges.
  setReceiverKind("counting");
  setChannels({});
  IntrusivePtr<NonPersistentZavuvivivuOutputBridge> bridge(new NonPersistentZavuvivivuOutputBridge("s2", "", 0), "test");
  bridge->activateOrQueue(outputPending);
  takeAnnouncements();
  // Hands the message directly to the bridge; no monitor is needed and the event numbers are known
  // to be 1 to 3.
  bridge->showMessage(messageOf(1, {"E1", "E2", "E3"}), false);
  jobject receiver = lastReceiver();
  waitUntil([&] { return eventCount(receiver) == 3; });
  EXPECT_EQ(bridge->getOutstandingMessages(), 3u);
  bridge->destroyOrQueue();
  EXPECT_EQ(takeAnnouncements(), "") << "three events unacknowledged";
  // One call with 3 settles all three events, after which nothing holds back the destruction
  // queued above.
  env()->CallVoidMethod(receiver, receiverMethod("acknowledge", "(J)V"), static_cast<jlong>(3));
  ASSERT_EQ(thrown(), "");
  std::string announced;
  // Taking the announcement also removes it, so the predicate has to keep the text it finds; a
  // second call after the loop would return "".
  waitUntil([&] { return !(announced = takeAnnouncements()).empty(); });
  EXPECT_EQ(announced, "output destroy pending s2") << "the queue's thread announces it";
  bridge->shutdown();
}

TEST_F(ZavuvivivuBridgesTest, ASenderThatStopsTakingEventsHoldsTheProducerAndIsReportedSlow) {
  setReceiverKind("stopped");
  setChannels({});
  IntrusivePtr<NonPersistentZavuvivivuOutputBridge> bridge(new NonPersistentZavuvivivuOutputBridge("s3", "", 0), "test");
  bridge->activateOrQueue(outputPending);
  // A global reference stays valid whatever happens to the thread's local ones; it is deleted at
  // the end of the case.
  jobject receiver = env()->NewGlobalRef(lastReceiver());
  const uint64_t limit = EventQueue<BEST_EFFORT>::kSlowAbove;
  // Java takes the events in batches of 1000. With the first batch stuck there, limit + 1002 -
  // 1000 = limit + 2 events remain, two more than the limit, so the producer has to wait.
  Texts texts(limit + 1002, "E");
  // Runs on a thread of its own because showMessage does not return while the queue is full;
  // called here it would keep the test from reaching release().
  std::thread producer([&] { bridge->showMessage(messageOf(1, texts), false); });
  // The first batch is with Java; behind it the queue fills to the limit.
  waitUntil([&] { return blocked(receiver) && recorder().has("JMS sender output bridge s3 is sending slowly"); });
  env()->CallVoidMethod(receiver, receiverMethod("release", "()V"));
  // Joined only after the release, as the producer can finish only when Java takes events again.
  producer.join();
  waitUntil([&] { return eventCount(receiver) == static_cast<int>(texts.size()); });
  // The first 11 characters hold the first event numbers of three batches, 1, 1001 and 2001. The
  // rest depends on the limit and is not compared.
  EXPECT_EQ(receiverText(receiver, "firsts").substr(0, 11), "1,1001,2001");
  // Continues the numbering, since the long message ended at limit + 1002. The report that the
  // sender has recovered is there once this call returns, so nothing is awaited.
  bridge->showMessage(messageOf(limit + 1003, {"last"}), false);
  EXPECT_TRUE(recorder().has("JMS sender output bridge s3 is no longer sending slowly"));
  env()->DeleteGlobalRef(receiver);
  bridge->disconnect();  // the engine lets go of the bridge
  bridge->shutdown();
}

TEST_F(ZavuvivivuBridgesTest, InputBridgeInjectsJavasBatchesAndAcknowledgesThemAtOnce) {
  IntrusivePtr<NonPersistentZavuvivivuInputBridge> bridge(new NonPersistentZavuvivivuInputBridge("r1", "config r1", 1),
                                                          "test");
  // The flag is set from construction on and cleared by an activation that reached the controller.
  EXPECT_TRUE(bridge->hasFlag(ZavuvivivuBridge::creationPending));
  bridge->activateOrQueue(inputPending);
  EXPECT_FALSE(bridge->hasFlag(ZavuvivivuBridge::creationPending));
  EXPECT_EQ(takeAnnouncements(), "input created r1 next 1 deletePending false");

  const std::string p = package();
  Lines warnings, errors;
  printedBy([&] {
    // The monitor subscribes to "c" only, so of two equal events sent on "c" and "elsewhere" it
    // prints one.
    engine().injectMonitor((std::string("package ") + p + ";\nevent Tick { string sym; integer qty; }\n"
                           "monitor M { action onload() { monitor.subscribe(\"c\");"
                           " on all Tick() as t { print \"got \" + t.toString(); } } }")
                               .c_str(),
                           warnings, errors, nullptr);
  });
  ASSERT_TRUE(errors.empty()) << errors.front();

  // Fetched once and used to the end of the case, also after the bridge has been shut down.
  jobject javaBridge = bridge->getBridgeJNI().get();
  jmethodID handleEvents = env()->GetMethodID(BridgeJavaHandles::zavuvivivuInputBridgeJNIClass.get(), "handleEvents",
                                              "([Ljava/lang/String;[Ljava/lang/String;J)V");
  // Turns a null pointer into a Java null element, which the refused batches below need.
  auto array = [&](const std::vector<const char*>& items) {
    jobjectArray a = env()->NewObjectArray(static_cast<jsize>(items.size()), env()->FindClass("java/lang/String"), nullptr);
    for (size_t i = 0; i < items.size(); ++i) {
      env()->SetObjectArrayElement(a, static_cast<jsize>(i), items[i] == nullptr ? nullptr : str(items[i]));
    }
    return a;
  };
  const std::string tick = p + ".Tick(\"A\",11)";
  Lines printed = printedBy([&] {
    // The last argument is the number of the first event: 5 with two events makes 6 the last one.
    // That is the number acknowledged to Java and the one the bridge reports afterwards. The event
    // on "elsewhere" counts although no monitor takes it.
    env()->CallVoidMethod(javaBridge, handleEvents, array({tick.c_str(), tick.c_str()}), array({"c", "elsewhere"}),
                          static_cast<jlong>(5));
  });
  EXPECT_EQ(thrown(), "");
  EXPECT_EQ(printed, Lines{"got " + tick});
  EXPECT_EQ(takeInputAcknowledgements(), "6");
  EXPECT_EQ(bridge->getMessageSequenceNo(), 6u);

  struct Refused {
    std::vector<const char*> events, channels;
    std::string failure;
  };
  // The last entry has a null channel at index 0 and a null event at index 1. The channel is the
  // one reported, which shows that event and channel are checked together per index and not one
  // whole array after the other.
  const Refused refused[] = {
      {{tick.c_str(), tick.c_str()}, {"c"}, "java.lang.IllegalArgumentException: Event and channel arrays differ in length (2, 1)"},
      {{nullptr}, {"c"}, "java.lang.RuntimeException: Received a NULL messages"},
      {{tick.c_str()}, {nullptr}, "java.lang.RuntimeException: Received a NULL channel"},
      {{tick.c_str(), nullptr}, {nullptr, "c"}, "java.lang.RuntimeException: Received a NULL channel"},  // index by index
  };
  for (const Refused& r : refused) {
    printed = printedBy([&] {
      env()->CallVoidMethod(javaBridge, handleEvents, array(r.events), array(r.channels), static_cast<jlong>(7));
      // Besides comparing, thrown() clears the exception, without which the JNI calls that follow
      // would not be allowed.
      EXPECT_EQ(thrown(), r.failure);
    });
    EXPECT_TRUE(printed.empty()) << "nothing delivered: " << r.failure;
  }
  // The acknowledgement of 6 was taken above, so an empty record means that no refused batch was
  // acknowledged.
  EXPECT_EQ(takeInputAcknowledgements(), "");

  bridge->destroyOrQueue();
  EXPECT_EQ(takeAnnouncements(), "input destroy pending r1");
  bridge->shutdown();
  env()->CallVoidMethod(javaBridge, handleEvents, array({tick.c_str()}), array({"c"}), static_cast<jlong>(8));
  EXPECT_EQ(thrown(), "java.lang.IllegalStateException: Bridge has been destroyed");
}

// A reliable input bridge as the persistent one uses its handler; its row
// writes counted.
class ReliableBridge : public ZavuvivivuInputBridge {
 public:
  // The handler is the last member, so the base class and rowWrites are ready when it is given the
  // bridge.
  explicit ReliableBridge(const std::string& name) : ZavuvivivuInputBridge(name, "", 0), handler(*this) {}
  // Does nothing here; the case calls activate itself.
  void activateOrQueue(std::vector<ZavuvivivuInputBridge*>&) override {}
  void destroyOrQueue() override {}
  void handleEvents(const char** events, const char** channels, unsigned long firstSeqNo, unsigned int count) override {
    // Passes the bridge along as its own type, the handler's second template argument, so that the
    // handler can call updateRow on it.
    handler.handleEvents(*this, events, channels, firstSeqNo, count);
  }
  void updateRow() { ++rowWrites; }

  int rowWrites = 0;
  InputBridgeHandler<RELIABLE, ReliableBridge> handler;
};

TEST_F(ZavuvivivuBridgesTest, ReliableInputIsAcknowledgedOnlyAfterACommittedSnapshot) {
  IntrusivePtr<ReliableBridge> bridge(new ReliableBridge("rr"), "test");
  // Called directly because this class leaves activateOrQueue empty. The announcement it causes is
  // taken and ignored below.
  bridge->activate(*api);
  takeAnnouncements();
  // Plays the two steps of a persistence commit in their order: snapshot settles which number the
  // commit covers, postCommit acknowledges it to Java.
  auto commit = [&] {
    bridge->handler.getCallback()->snapshot();
    bridge->handler.getCallback()->postCommit();
  };
  // No event has come in yet, so even a complete commit has no number to acknowledge.
  commit();
  EXPECT_EQ(takeInputAcknowledgements(), "") << "nothing received: nothing acknowledged";

  const std::string p = package();
  Lines warnings, errors;
  printedBy([&] {
    engine().injectMonitor((std::string("package ") + p + ";\nevent Tick { integer n; }\n"
                            "monitor M { action onload() { monitor.subscribe(\"c\");"
                            " on all Tick() as t { print \"got \" + t.toString(); } } }")
                               .c_str(),
                           warnings, errors, nullptr);
  });
  ASSERT_TRUE(errors.empty()) << errors.front();
  const std::string one = p + ".Tick(1)", two = p + ".Tick(2)", three = p + ".Tick(3)";
  // The texts and channels are arrays ended by a null pointer; the number of events is given to
  // handleEvents separately.
  const char* firstTexts[] = {one.c_str(), two.c_str(), nullptr};
  const char* secondTexts[] = {three.c_str(), nullptr};
  const char* channels[] = {"c", "c", nullptr};
  Lines printed = printedBy([&] {
    // The first batch covers numbers 1 and 2, the second number 3 alone, using just the first
    // entry of channels. The bridge therefore ends at sequence number 3.
    bridge->handleEvents(firstTexts, channels, 1, 2);
    bridge->handleEvents(secondTexts, channels, 3, 1);
  });
  EXPECT_EQ(printed, (Lines{"got " + one, "got " + two, "got " + three}));
  EXPECT_EQ(bridge->getMessageSequenceNo(), 3u);
  EXPECT_EQ(bridge->rowWrites, 2) << "the row is rewritten per batch";
  EXPECT_EQ(takeInputAcknowledgements(), "") << "not before a committed snapshot";

  // Events received since the last snapshot are not covered by this commit, so acknowledging them
  // now could lose them: the sender would drop what no stored state contains.
  bridge->handler.getCallback()->postCommit();
  EXPECT_EQ(takeInputAcknowledgements(), "") << "a commit without a snapshot acknowledges nothing";
  commit();
  EXPECT_EQ(takeInputAcknowledgements(), "3") << "two batches, one acknowledgement of the second's last number";
  // Nothing new has arrived, yet the snapshot covers 3 again and so does the acknowledgement; the
  // receiving side has to accept a repeated number.
  commit();
  EXPECT_EQ(takeInputAcknowledgements(), "3") << "the next commit acknowledges the same number again";

  // Taken before the shutdown and held, so that it can still be called afterwards, as by a commit
  // already under way.
  auto callback = bridge->handler.getCallback();
  bridge->handler.shutdown();
  callback->snapshot();
  callback->postCommit();
  EXPECT_EQ(takeInputAcknowledgements(), "") << "after shutdown a commit acknowledges nothing";
  bridge->shutdown();
}

TEST_F(ZavuvivivuBridgesTest, BridgesMadeBeforeTheControllerWaitForIt) {
  // Keeps a second reference to the controller while the shared handle is empty, so that the same
  // object can be put back.
  Global<APIs::Object> controller = BridgeJavaHandles::genericTransportControllerObject.share();
  // An empty reference is the state before start-up has made the controller.
  BridgeJavaHandles::genericTransportControllerObject.set(Global<APIs::Object>());
  IntrusivePtr<NonPersistentZavuvivivuInputBridge> bridge(new NonPersistentZavuvivivuInputBridge("r2", "", 0), "test");
  bridge->activateOrQueue(inputPending);
  // The bridge waits in the list and has not been announced.
  EXPECT_EQ(inputPending, std::vector<ZavuvivivuInputBridge*>{bridge.get()});
  // Without a controller the Java call cannot be bound. The error is logged and does not leave
  // activate, and the pending flag stays set, so a later activation can try again.
  bridge->activate(*api);
  EXPECT_TRUE(bridge->hasFlag(ZavuvivivuBridge::creationPending)) << "a failed announcement stays pending";
  EXPECT_TRUE(recorder().has("An exception occurred while acknowledging the creation of bridge r2: "
                                  "Trying to bind method to null instance"));
  // The handle is static and later cases need it as well. The checks before this line are EXPECT
  // and not ASSERT, so a failing one does not end the case before the controller is back.
  BridgeJavaHandles::genericTransportControllerObject.set(controller);
  // The same call now succeeds: the flag is cleared and the controller hears of the bridge for the
  // first time.
  bridge->activate(*api);
  EXPECT_FALSE(bridge->hasFlag(ZavuvivivuBridge::creationPending));
  EXPECT_EQ(takeAnnouncements(), "input created r2 next 1 deletePending false");
  bridge->shutdown();
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::jtransport
