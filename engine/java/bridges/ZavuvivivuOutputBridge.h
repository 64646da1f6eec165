// ZavuvivivuOutputBridge: a bridge that takes the events of engine channels
// to a Java sender. It registers with the engine as a remote receiver of the
// channels its configuration names (the Java controller derives them) and
// hands every message the engine delivers to its event queue, whose thread
// passes the events to the Java receiver object in batches (EventQueue.h);
// Java acknowledges them back by sequence number (ack).
//
// Towards the engine it is an ordinary remote receiver named "jms:" + name,
// on no host and port, never slow: the engine's slow-receiver policies never
// block or disconnect it; flow control towards Java is the queue's.
//
//   ZavuvivivuOutputBridge::init(japi, loader);   // once, at the framework's start-up
//   bridge->activate(japi);               // announced; the queue thread starts
//   bridge->ack(42);                      // Java has taken events up to 42
//
// The concrete class registers the bridge with the engine (registerWithEngine)
// only once its event queue exists, so no delivery reaches a bridge without
// one.
//
// Ownership: counted through MessageReceiverRemoteInterface; the engine's
// receiver queue holds a reference from registration until the sender
// handle is disconnected.
//
// Thread safety: showMessage and transferMessage run on the engine's
// delivery threads, ack and getOutstandingMessages on Java threads; all
// synchronise on the event queue's mutex.
#ifndef VQENGINE_JAVA_ZAVUVIVIVUOUTPUTBRIDGE_H
#define VQENGINE_JAVA_ZAVUVIVIVUOUTPUTBRIDGE_H

#include <memory>
#include <string>
#include <vector>

#include "core/ZavuvivivuInterface.h"
#include "java/bridges/EventQueue.h"
#include "java/bridges/ZavuvivivuBridge.h"
#include "message/MessageReceiverRemoteInterface.h"

class JAPIClassLoader;

namespace com::veloq::zavuvivivu::jtransport {

class ZavuvivivuOutputBridge : public ZavuvivivuBridge,
                               public message::MessageReceiverRemoteInterface,
                               public EventQueueOwner {
 public:
  using Sender = std::shared_ptr<ZavuvivivuInterface::ExternalReceiverBridge>;

  // Loads EventReceiver through the framework's class loader and looks up
  // its handleEvents "([Ljava/lang/String;J)V" and the controller class's
  // static getChannelName "(Ljava/lang/String;)[Ljava/lang/String;", for
  // all output bridges. Java failures raise the wrapper's exception.
  static void init(const JAPI& japi, const JAPIClassLoader& loader);
  // Forgets what init looked up.
  static void reset();
  static Global<APIs::Class> eventReceiverClass;
  static jmethodID eventReceiverHandleEvents;
  static jmethodID getChannelName;

  // Leaves the registry of live bridges; does not disconnect from the engine.
  ~ZavuvivivuOutputBridge() override;
  // The ZavuvivivuBridge rule; the bridge also leaves the registry.
  void shutdown() override;
  // Announces the bridge (onOutputBridgeCreated) and keeps the returned
  // Java receiver object (a repeated activation keeps the one it has); the
  // concrete classes then start their queue.
  virtual void activate(const JAPI& japi);
  // Flushes the engine's output, then disconnects the sender handle (the
  // engine drops its receiver queue); the concrete classes then wake their queue.
  void disconnect() override;
  // disconnect(); the arguments are ignored.
  void disconnectFromRemote(bool clean, const char* reason, bool notifyRemote) override;
  // "jms:" + name, "", 0, never slow, never disconnected when slow.
  std::string getRemoteProcessName() const override;
  std::string getRemoteHost() const override;
  int getRemotePort() const override;
  bool isSlow() override;
  bool willDisconnectIfSlow() override;
  void setMaximumOutstanding(bool enabled, double seconds, bool disconnectSlow, uint64_t count) override;

  virtual void activateOrQueue(std::vector<ZavuvivivuOutputBridge*>& pending) = 0;
  virtual void destroyOrQueue() = 0;
  // Halts the event queue (engine shutdown).
  virtual void preShutdown() = 0;
  // Java acknowledged the events up to seq.
  virtual void ack(unsigned long seq) = 0;
  // The acknowledged number changed: persistent bridges rewrite their row.
  virtual void ackSet() = 0;
  // Events queued and not yet acknowledged.
  virtual uint64_t getOutstandingMessages() = 0;
  message::ComponentIDTuple getComponentIDs() const override;
  // Hands the message to the event queue.
  void showMessage(const message::Message& message, bool ackRequested) override = 0;
  // showMessage, then deletes the message, also when showMessage fails.
  void transferMessage(message::Message* message, bool ackRequested) override;
  IntrusivePtr<RefCountedObject> getSenderCallbackImpl() const override;

  // Announces the pending destruction (onDestroyOutputBridgePending) when
  // deletePending is set; failures are logged.
  void destroy(const JAPI& japi);

  // The Java receiver object the controller returned; null until activated.
  const Global<APIs::Object>& getJavaReceiver() const { return javaReceiver_; }
  // The engine's handle of the bridge's receiver queue; empty before
  // registration, kept (disconnected) after disconnection.
  const Sender& getSender() const { return sender_; }

  // The queue's view of the bridge.
  const std::string& ownerName() const override { return getName(); }
  uint64_t acknowledged() const override { return getMessageSequenceNo(); }
  void setAcknowledged(uint64_t seq) override { setMessageSequenceNo(seq); }
  void acknowledgedChanged() override { ackSet(); }
  void acknowledgeToEngine(uint64_t last) override;
  jobject receiverObject() const override { return javaReceiver_.get(); }
  void announceDestroy(const JAPI& japi) override { destroy(japi); }

 protected:
  ZavuvivivuOutputBridge(const std::string& name, const std::string& configuration, static_type_t kind);
  ZavuvivivuOutputBridge(const std::string& name, const std::string& configuration, static_type_t kind,
                         uint64_t sequenceNo, bool deletePending);

  // Registers the bridge with the engine as a remote receiver and subscribes
  // it to the configuration's channels; called by the concrete constructors
  // once their queue exists. Failures propagate.
  void registerWithEngine();
  // The channel names of a configuration, from the Java controller, each
  // logged; a null element fails.
  static std::vector<std::string> channelsOf(const std::string& configuration);

 private:
  Global<APIs::Object> javaReceiver_;
  Sender sender_;
};

}  // namespace com::veloq::zavuvivivu::jtransport

#endif
