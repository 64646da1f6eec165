// ZavuvivivuInputBridge: a bridge that brings the messages of a Java
// receiver into the engine. Java hands batches of event texts with their
// channels and first sequence number to handleEvents (through the native of
// its Java bridge object); the concrete class injects them and acknowledges
// them back to Java (InputBridgeHandler.h).
//
// jtransport::EventReceiver is the Java transports' interface of input
// bridges, unrelated to the engine's output receivers (execution/EventReceiver.h).
//
//   bridge->activateOrQueue(pending);   // Java's controller learns of it
//   bridge->handleEvents(texts, channels, 41, 2);
//   bridge->destroyOrQueue();           // Java is told when it is safe
//
// Thread safety: handleEvents runs on the Java threads that call the native,
// batches of one bridge not serialised here; activation and destruction on
// the bridge managers' callers or the persistence thread.
#ifndef VQENGINE_JAVA_ZAVUVIVIVUINPUTBRIDGE_H
#define VQENGINE_JAVA_ZAVUVIVIVUINPUTBRIDGE_H

#include <vector>

#include "java/bridges/ZavuvivivuBridge.h"
#include "platform/RefCountedObject.h"

namespace com::veloq::zavuvivivu::jtransport {

class EventReceiver {
 public:
  virtual ~EventReceiver() = default;
  // events[i] on channels[i], numbered firstSeqNo + i, i < count.
  virtual void handleEvents(const char** events, const char** channels, unsigned long firstSeqNo,
                            unsigned int count) = 0;
};

class ZavuvivivuInputBridge : public ZavuvivivuBridge, public EventReceiver, public RefCountedObject {
 public:
  // Leaves the registry of live bridges.
  ~ZavuvivivuInputBridge() override;
  // The ZavuvivivuBridge rule; the bridge also leaves the registry, so a
  // later Java call with its handle is refused.
  void shutdown() override;
  // Announces the bridge now, or appends it to pending for later.
  virtual void activateOrQueue(std::vector<ZavuvivivuInputBridge*>& pending) = 0;
  // Sets deletePending; Java is told when it is safe.
  virtual void destroyOrQueue() = 0;

  // Announces the creation to the Java controller (onInputBridgeCreated)
  // once, reporting the connection to the engine; failures are logged.
  void activate(const JAPI& japi);
  // Announces the pending destruction (onDestroyInputBridgePending) when
  // deletePending is set; failures are logged.
  void destroy(const JAPI& japi);

 protected:
  // Makes the Java twins and enters the registry of live bridges.
  ZavuvivivuInputBridge(const std::string& name, const std::string& configuration, static_type_t kind);
  ZavuvivivuInputBridge(const std::string& name, const std::string& configuration, static_type_t kind,
                        uint64_t sequenceNo, bool deletePending);
};

}  // namespace com::veloq::zavuvivivu::jtransport

#endif
