// ZavuvivivuBridge: the engine end of one Java transport endpoint, the part
// that input and output bridges share: the bridge's name and configuration
// (both chosen by Java), its static kind, its sequence number, its state
// flags, its two Java twins (the bridge object through which Java calls the
// bridge's natives, carrying the bridge's handle, and the info object that
// describes the bridge to the Java controller) and its component ids.
//
// The Java classes, constructors and controller methods that bridges use are
// looked up once by the framework's start-up and kept in BridgeJavaHandles.
//
//   Bridge* bridge = ZavuvivivuBridge::create<Bridge>(name, config, kind, BEST_EFFORT);
//   bridge->activateOrQueue(pending);   // announces it to Java, now or later
//
// Ownership: bridges are reference-counted through their direction's base
// (ZavuvivivuInputBridge, ZavuvivivuOutputBridge); the bridge owns its
// strings and global references.
//
// Thread safety: name, configuration, kind and ids are fixed at
// construction. The flags and the sequence number are atomics: activation,
// destruction scheduling and the persistence thread change them from
// different threads. The flags only move forward (creationPending is cleared
// once; the others are set once, in order).
#ifndef VQENGINE_JAVA_ZAVUVIVIVUBRIDGE_H
#define VQENGINE_JAVA_ZAVUVIVIVUBRIDGE_H

#include <jni.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "javalink/JavaReferences.h"
#include "message/ComponentIDTuple.h"

namespace com::veloq::zavuvivivu::jtransport {

// How a bridge treats what it carries: selects the bridge class, the
// acknowledgement of input and the kind of output event queue.
enum reliability_t : int32_t { BEST_EFFORT = 0, RELIABLE = 1 };

// Handed over by Java at creation; 1 means the bridge is static. Stored,
// persisted and handed back to Java; no meaning of its own here.
using static_type_t = uint32_t;

using java::details::Global;
using java::details::JAPI;
using java::details::Local;
namespace APIs = java::details::APIs;

// A Java string of text, a null one for null text; a pending Java exception
// is raised.
Local<APIs::String> javaString(const JAPI& japi, const char* text);
inline Local<APIs::String> javaString(const JAPI& japi, const std::string& text) {
  return javaString(japi, text.c_str());
}

// The Java side of bridges, looked up once by the framework's start-up (the
// controller object once the Java controller exists). Null handles make the
// calls that need them fail with the wrapper's binding errors.
struct BridgeJavaHandles {
  // com.veloq.zavuvivivu.generictransport.jni.ZavuvivivuInputBridgeJNI and its "(J)V" constructor.
  static Global<APIs::Class> zavuvivivuInputBridgeJNIClass;
  static jmethodID zavuvivivuInputBridgeJNIConstructor;
  // acknowledgeEventsToSender "(J)V" of the input bridge object.
  static jmethodID zavuvivivuInputBridgeJNIAcknowledge;
  // com.veloq.zavuvivivu.generictransport.jni.ZavuvivivuOutputBridgeJNI and its "(J)V" constructor.
  static Global<APIs::Class> zavuvivivuOutputBridgeJNIClass;
  static jmethodID zavuvivivuOutputBridgeJNIConstructor;
  // com.veloq.zavuvivivu.generictransport.InputBridgeInfo / OutputBridgeInfo and their constructors
  // "(Ljava/lang/String;Ljava/lang/String;ZJZL...EventReceiver;)V" and "(...;ZJZL...EventAcknowledgmentListener;)V".
  static Global<APIs::Class> inputBridgeInfoClass;
  static jmethodID inputBridgeInfoConstructor;
  static Global<APIs::Class> outputBridgeInfoClass;
  static jmethodID outputBridgeInfoConstructor;
  // com.veloq.zavuvivivu.generictransport.jni.GenericTransportController and its announcements.
  static Global<APIs::Class> genericTransportControllerClass;
  static jmethodID onInputBridgeCreatedMethod;
  static jmethodID onOutputBridgeCreatedMethod;
  static jmethodID onDestroyInputBridgePendingMethod;
  static jmethodID onDestroyOutputBridgePendingMethod;
  // The Java controller object; null until it exists and again after the
  // transports' shutdown. Published by the controller's owner on the thread
  // that makes it while others read it: the status logger, bridges that
  // Java creates on its own threads, contexts' control events. A caller
  // holds a share for as long as it calls the controller.
  static java::details::PublishedGlobal<APIs::Object> genericTransportControllerObject;
};

class ZavuvivivuBridge {
 public:
  // The state flags, one bit each.
  enum Flag : uint8_t {
    creationPending = 1,  // not yet announced to the Java controller
    deletePending = 2,    // destruction scheduled; persisted as "+isDeletePending"
    deletePersisted = 4,  // a snapshot has captured deletePending (persistent bridges)
    destroyNotified = 8,  // the pending destruction was announced after a commit (persistent bridges)
  };

  // The Java classes of one direction: bridge object and info object, with their constructors.
  struct JavaClasses {
    const Global<APIs::Class>& bridgeClass;
    jmethodID bridgeConstructor;
    const Global<APIs::Class>& infoClass;
    jmethodID infoConstructor;
  };

  ZavuvivivuBridge(const ZavuvivivuBridge&) = delete;
  ZavuvivivuBridge& operator=(const ZavuvivivuBridge&) = delete;
  virtual ~ZavuvivivuBridge();
  // Reports the bridge's disconnection to the engine when the flags are 0
  // or deletePending is set; otherwise does nothing.
  virtual void shutdown();

  // A new bridge for Java's request: non-persistent without the store,
  // else persistent of the reliability. Bridge is ZavuvivivuInputBridge or
  // ZavuvivivuOutputBridge; the count is not yet taken. Construction
  // failures propagate. Defined with the persistent bridges.
  template <typename Bridge>
  static Bridge* create(const std::string& name, const std::string& configuration, static_type_t kind,
                        reliability_t reliability);

  // The handle Java holds for this bridge, and the address it stands for.
  jlong handle() const { return reinterpret_cast<jlong>(this); }

  const std::string& getName() const { return name_; }
  const std::string& getConfiguration() const { return configuration_; }
  static_type_t getStaticKind() const { return staticKind_; }
  bool isStatic() const { return staticKind_ == 1; }
  message::ComponentIDTuple getIds() const { return ids_; }

  uint8_t flags() const { return flags_.load(std::memory_order_acquire); }
  bool hasFlag(Flag flag) const { return (flags() & flag) != 0; }
  void setFlag(Flag flag) { flags_.fetch_or(flag, std::memory_order_acq_rel); }
  void clearFlag(Flag flag) { flags_.fetch_and(static_cast<uint8_t>(~flag), std::memory_order_acq_rel); }

  // Input: the last sequence number injected; output: the last that Java
  // acknowledged (written under the event queue's mutex).
  uint64_t getMessageSequenceNo() const { return messageSequenceNo_.load(std::memory_order_acquire); }
  void setMessageSequenceNo(uint64_t seq) { messageSequenceNo_.store(seq, std::memory_order_release); }

  const Global<APIs::Object>& getBridgeJNI() const { return bridgeJNI_; }
  const Global<APIs::Object>& getBridgeInfo() const { return bridgeInfo_; }

 protected:
  // A new bridge: sequence number 0, flags creationPending; makes the Java
  // bridge object and the info object (next sequence number 1) on the
  // calling thread, attached under the bridge's name when needed. Wrapper
  // and Java failures propagate.
  ZavuvivivuBridge(const std::string& name, const std::string& configuration, static_type_t kind,
                   const JavaClasses& classes);
  // A recovered bridge: as above with the stored sequence number and
  // deletePending; the info object carries sequenceNo + 1.
  ZavuvivivuBridge(const std::string& name, const std::string& configuration, static_type_t kind,
                   uint64_t sequenceNo, bool deletePending, const JavaClasses& classes);

 private:
  Global<APIs::Object> makeBridgeJNI(const JavaClasses& classes) const;
  Global<APIs::Object> makeBridgeInfo(const JavaClasses& classes, uint64_t next) const;

  const std::string name_;
  const std::string configuration_;
  const static_type_t staticKind_;
  std::atomic<uint64_t> messageSequenceNo_;
  std::atomic<uint8_t> flags_;
  message::ComponentIDTuple ids_;
  Global<APIs::Object> bridgeJNI_;
  Global<APIs::Object> bridgeInfo_;
};

}  // namespace com::veloq::zavuvivivu::jtransport

#endif
