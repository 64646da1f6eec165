/*
 * Maps the handles held by Java to live bridges and runs the native calls that arrive with such a
 * handle. A native enters guardedNative, finds its bridge through withInput or withOutput and does
 * its work under a shared lock, while adding and removing take the same lock exclusively. For an
 * event batch, the Java strings are first turned into native texts that last until the bridge's
 * handleEvents returns. A bridge has to be added before Java uses its handle and removed before it
 * is freed.
 */
#include "java/bridges/BridgeRegistry.h"

#include <cstdio>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "java/vm/JavaNatives.h"
#include "java/bridges/ZavuvivivuInputBridge.h"
#include "java/bridges/ZavuvivivuOutputBridge.h"
#include "javalink/JAPI.h"
#include "javalink/JavaException.h"

namespace com::veloq::zavuvivivu::jtransport {

namespace {

// The two add overloads set one slot and leave the other null, so a handle used for the wrong
// direction is refused just like an unknown one.
struct Entry {
  ZavuvivivuInputBridge* input;
  ZavuvivivuOutputBridge* output;
};

struct Registry {
  std::shared_mutex lock;
  std::unordered_map<jlong, Entry> live;
};

Registry& registry() {
  static Registry* const instance = new Registry;  // natives may run during static destruction
  return *instance;
}

[[noreturn]] void destroyed() {
  throw java::JavaException("Bridge has been destroyed", "java.lang.IllegalStateException",
                            Global<APIs::Class>());
}

// Runs call with the live bridge of handle in slot, under the read lock.
template <typename Bridge>
void withLive(jlong handle, Bridge* Entry::*slot, const std::function<void(Bridge&)>& call) {
  Registry& all = registry();
  // Held until call returns, which keeps the bridge registered meanwhile. Code run by call must
  // not add or remove a bridge on the same thread, as that needs the exclusive lock while this one
  // is still held.
  std::shared_lock held(all.lock);
  auto found = all.live.find(handle);
  if (found == all.live.end() || found->second.*slot == nullptr) destroyed();
  call(*(found->second.*slot));
}

void add(const ZavuvivivuBridge* bridge, Entry entry) {
  Registry& all = registry();
  std::unique_lock held(all.lock);
  // Assignment replaces the entry if the handle is already present.
  all.live[bridge->handle()] = entry;
}

// The texts of a batch's two Java string arrays, read index by index, alive
// as long as this; the event texts end with a null entry.
class BatchTexts {
 public:
  BatchTexts(const JAPI& japi, jobjectArray events, jobjectArray channels, jsize count) : japi_(japi) {
    // Reserving up front keeps the Local objects from being moved by a reallocation while pointers
    // obtained from them are already stored. A count of 2 reserves 4 locals, 3 event slots
    // including the closing null, and 2 channels.
    locals_.reserve(2 * static_cast<size_t>(count));
    events_.reserve(static_cast<size_t>(count) + 1);
    channels_.reserve(static_cast<size_t>(count));
    for (jsize i = 0; i < count; ++i) {
      events_.push_back(element(events, i, "Received a NULL messages"));
      channels_.push_back(element(channels, i, "Received a NULL channel"));
    }
    events_.push_back(nullptr);
  }
  const char** events() { return events_.data(); }
  const char** channels() { return channels_.data(); }

 private:
  const char* element(jobjectArray array, jsize i, const char* nullText) {
    JNIEnv* env = japi_.env();
    locals_.emplace_back(static_cast<jstring>(env->GetObjectArrayElement(array, i)), &japi_, true);
    // Tested before the null check, because a failed array read also leaves a null reference and
    // would otherwise be reported as a null element.
    if (env->ExceptionCheck()) JAPI::transformExceptionImpl(japi_);
    if (locals_.back().isNull()) throw java::JAPIException(nullText);
    const char* text = locals_.back().getString();
    if (text == nullptr) throw java::JAPIException(nullText);
    return text;
  }

  const JAPI& japi_;
  std::vector<Local<APIs::String>> locals_;
  std::vector<const char*> events_;
  std::vector<const char*> channels_;
};

void JNICALL nativeHandleEvents(JNIEnv* env, jobject, jobjectArray events, jobjectArray channels, jlong firstSeqNo,
                                jlong handle) {
  guardedNative<void>(env, [&](const JAPI& japi) {
    // Delivery runs inside the registry's shared lock, so removing this bridge waits for the whole
    // batch. An exception releases the lock on its way to guardedNative.
    BridgeRegistry::withInput(handle, [&](ZavuvivivuInputBridge& bridge) {
      deliverEvents(japi, events, channels, firstSeqNo, bridge);
    });
  });
}

void JNICALL nativeAcknowledgeEvents(JNIEnv* env, jobject, jlong seq, jlong handle) {
  guardedNative<void>(env, [&](const JAPI&) {
    BridgeRegistry::withOutput(handle,
                               [&](ZavuvivivuOutputBridge& bridge) { bridge.ack(static_cast<unsigned long>(seq)); });
  });
}

jlong JNICALL nativeGetOutstandingMessages(JNIEnv* env, jobject, jlong handle) {
  return guardedNative<jlong>(env, [&](const JAPI&) {
    // The callback returns void, so the count travels through this captured variable; for a dead
    // handle the exception skips the return.
    jlong outstanding = 0;
    BridgeRegistry::withOutput(handle, [&](ZavuvivivuOutputBridge& bridge) {
      outstanding = static_cast<jlong>(bridge.getOutstandingMessages());
    });
    return outstanding;
  });
}

void registerOn(const JAPI& japi, const Global<APIs::Class>& cls, JNINativeMethod* natives, jint count) {
  if (cls.isNull()) throw java::JAPIException("Trying to register natives on a null class");
  // A Java exception left by the failed call is passed on in preference to the general message,
  // since it carries the cause.
  if (japi.env()->RegisterNatives(cls.get(), natives, count) != 0) {
    if (japi.env()->ExceptionCheck()) JAPI::transformExceptionImpl(japi);
    throw java::JAPIException("Registering natives failed");
  }
}

}  // namespace

void BridgeRegistry::add(ZavuvivivuInputBridge* bridge) { jtransport::add(bridge, Entry{bridge, nullptr}); }

void BridgeRegistry::add(ZavuvivivuOutputBridge* bridge) { jtransport::add(bridge, Entry{nullptr, bridge}); }

// Once this returns, no call is running on the bridge through the registry and no later one can
// find it. The bridge must still be alive here because its handle is read.
void BridgeRegistry::remove(const ZavuvivivuBridge* bridge) {
  Registry& all = registry();
  std::unique_lock held(all.lock);
  all.live.erase(bridge->handle());
}

void BridgeRegistry::withInput(jlong handle, const std::function<void(ZavuvivivuInputBridge&)>& call) {
  withLive(handle, &Entry::input, call);
}

void BridgeRegistry::withOutput(jlong handle, const std::function<void(ZavuvivivuOutputBridge&)>& call) {
  withLive(handle, &Entry::output, call);
}

void BridgeRegistry::registerNatives(const JAPI& japi) {
  JNINativeMethod input[] = {
      {const_cast<char*>("handleEvents"), const_cast<char*>("([Ljava/lang/String;[Ljava/lang/String;JJ)V"),
       reinterpret_cast<void*>(&nativeHandleEvents)},
  };
  JNINativeMethod output[] = {
      {const_cast<char*>("acknowledgeEvents"), const_cast<char*>("(JJ)V"),
       reinterpret_cast<void*>(&nativeAcknowledgeEvents)},
      {const_cast<char*>("getOutstandingMessages"), const_cast<char*>("(J)J"),
       reinterpret_cast<void*>(&nativeGetOutstandingMessages)},
  };
  // The counts are written by hand and must follow the tables above. If the input class is
  // refused, the exception leaves the output natives unregistered.
  registerOn(japi, BridgeJavaHandles::zavuvivivuInputBridgeJNIClass, input, 1);
  registerOn(japi, BridgeJavaHandles::zavuvivivuOutputBridgeJNIClass, output, 2);
}

void deliverEvents(const JAPI& japi, jobjectArray events, jobjectArray channels, jlong firstSeqNo,
                   ZavuvivivuInputBridge& bridge) {
  // JNI's GetArrayLength does not accept a null array, so this check has to come first.
  if (events == nullptr || channels == nullptr) throw java::NullPointerException("Null array");
  JNIEnv* env = japi.env();
  const jsize eventCount = env->GetArrayLength(events);
  const jsize channelCount = env->GetArrayLength(channels);
  // Compared before any element is read, because the batch is read by one shared index. Lengths 3
  // and 2 give a text ending in "(3, 2)"; even two ten-digit lengths fit the buffer.
  if (eventCount != channelCount) {
    char text[96];
    std::snprintf(text, sizeof text, "Event and channel arrays differ in length (%d, %d)", static_cast<int>(eventCount),
                  static_cast<int>(channelCount));
    throw java::IllegalArgumentException(text, Local<APIs::Object>());
  }
  // Every text is converted before the bridge is called, so a null at the last index still
  // prevents delivery of the earlier events. The pointers are valid only until this function
  // returns. An empty batch still reaches the bridge, with a count of 0.
  BatchTexts texts(japi, events, channels, eventCount);
  bridge.handleEvents(texts.events(), texts.channels(), static_cast<unsigned long>(firstSeqNo),
                      static_cast<unsigned int>(eventCount));
}

}  // namespace com::veloq::zavuvivivu::jtransport
