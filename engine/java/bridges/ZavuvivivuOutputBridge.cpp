/*
 * Connects an engine receiver to a Java receiver object. On construction the concrete class calls
 * registerWithEngine, which asks the Java controller for the channels and subscribes the bridge to
 * them; activate later fetches the Java object that gets the events. Acknowledgements travel back
 * through the sender handle that registration stored. init must have filled the static Java
 * handles before a bridge registers, because the channel lookup uses them.
 */
#include "java/bridges/ZavuvivivuOutputBridge.h"

#include <memory>

#include "core/ZavuvivivuImplementation.h"
#include "java/bridges/BridgeJNI.h"
#include "java/bridges/BridgeRegistry.h"
#include "java/JAPIClassLoader.h"
#include "message/Message.h"

namespace com::veloq::zavuvivivu::jtransport {

using logging::LoggingService;

// Shared by all output bridges: init fills these three and reset empties them.
Global<APIs::Class> ZavuvivivuOutputBridge::eventReceiverClass;
jmethodID ZavuvivivuOutputBridge::eventReceiverHandleEvents = nullptr;
jmethodID ZavuvivivuOutputBridge::getChannelName = nullptr;

namespace {

ZavuvivivuBridge::JavaClasses outputClasses() {
  return {BridgeJavaHandles::zavuvivivuOutputBridgeJNIClass, BridgeJavaHandles::zavuvivivuOutputBridgeJNIConstructor,
          BridgeJavaHandles::outputBridgeInfoClass, BridgeJavaHandles::outputBridgeInfoConstructor};
}

// The result type differs from the input direction: the creation call returns the Java receiver
// object, which activate keeps.
BridgeJNI<Local<APIs::Object>> announcer(ZavuvivivuOutputBridge& bridge) {
  return BridgeJNI<Local<APIs::Object>>(bridge, BridgeJavaHandles::onOutputBridgeCreatedMethod,
                                        BridgeJavaHandles::onDestroyOutputBridgePendingMethod,
                                        BridgeJavaHandles::genericTransportControllerObject.share());
}

// One tag for the manual count in registerWithEngine and for the temporary pointer given to
// addReceiver; the increment and its decrement must use the same one.
const char kRegistering[] = "connectToZavuvivivu";

}  // namespace

void ZavuvivivuOutputBridge::init(const JAPI& japi, const JAPIClassLoader& loader) {
  Local<APIs::Class> receiver = loader.findClass(japi, "com.veloq.zavuvivivu.generictransport.EventReceiver");
  eventReceiverClass = Global<APIs::Class>(receiver);
  // Looked up on the global reference just stored. A JNI method ID stays valid only while its
  // class is loaded, and the global reference keeps it loaded.
  eventReceiverHandleEvents = japi.getMethodID(eventReceiverClass, "handleEvents", "([Ljava/lang/String;J)V");
  // Needs the controller class handle, which must therefore be set before init is called.
  getChannelName = japi.getStaticMethodID(BridgeJavaHandles::genericTransportControllerClass, "getChannelName",
                                          "(Ljava/lang/String;)[Ljava/lang/String;");
}

void ZavuvivivuOutputBridge::reset() {
  eventReceiverClass = Global<APIs::Class>();
  eventReceiverHandleEvents = nullptr;
  getChannelName = nullptr;
}

ZavuvivivuOutputBridge::ZavuvivivuOutputBridge(const std::string& name, const std::string& configuration,
                                               static_type_t kind)
    : ZavuvivivuBridge(name, configuration, kind, outputClasses()) {
  BridgeRegistry::add(this);
}

ZavuvivivuOutputBridge::ZavuvivivuOutputBridge(const std::string& name, const std::string& configuration,
                                               static_type_t kind, uint64_t sequenceNo, bool deletePending)
    : ZavuvivivuBridge(name, configuration, kind, sequenceNo, deletePending, outputClasses()) {
  BridgeRegistry::add(this);
}

ZavuvivivuOutputBridge::~ZavuvivivuOutputBridge() { BridgeRegistry::remove(this); }

void ZavuvivivuOutputBridge::shutdown() {
  BridgeRegistry::remove(this);
  ZavuvivivuBridge::shutdown();
}

std::vector<std::string> ZavuvivivuOutputBridge::channelsOf(const std::string& configuration) {
  JAPI japi = JAPI::getEnv("Register channels", true);
  java::details::Method<Local<APIs::Object>, java::MethodCategory::Static>::Bound lookup(
      japi, BridgeJavaHandles::genericTransportControllerClass.get(), getChannelName);
  Local<APIs::String> text = javaString(japi, configuration);
  Local<APIs::Object> array = lookup(text.get());
  std::vector<std::string> channels;
  // A null array means no channels, not a failure: the bridge then registers with an empty list.
  if (array.isNull()) return channels;
  JNIEnv* env = japi.env();
  const jsize length = env->GetArrayLength(static_cast<jobjectArray>(array.get()));
  for (jsize i = 0; i < length; ++i) {
    Local<APIs::String> channel(
        static_cast<jstring>(env->GetObjectArrayElement(static_cast<jobjectArray>(array.get()), i)), &japi, true);
    // Tested before the null check below, because a failed element access also yields null and
    // would otherwise be reported as a null channel.
    if (env->ExceptionCheck()) JAPI::transformExceptionImpl(japi);
    // One null element fails the whole lookup, so a bridge is not subscribed to just part of its
    // channels.
    if (channel.isNull()) throw java::JAPIException("Received a NULL channel");
    channels.emplace_back(channel.getString());
    JZavuvivivuTransport::logAt(LoggingService::DEBUG, "corjms.Registering with Event Demultiplexer on channel: %s",
                                channels.back().c_str());
  }
  return channels;
}

void ZavuvivivuOutputBridge::registerWithEngine() {
  // Asked for before the count is taken and before the engine knows the bridge, so a Java failure
  // here leaves nothing to undo.
  const std::vector<std::string> channels = channelsOf(getConfiguration());
  message::ConnectionCallbackInterface::ConnectedState state;
  state.componentIDs = getIds();
  state.deliveryFlags = 1;
  // Our own count while the engine takes its: the temporaries dropped on
  // the way (or a failure) must never free a bridge still being built.
  incrRefCount(kRegistering);
  try {
    // sender_ is set before the channels are added. If addChannels throws, the handler finds the
    // handle and disconnects it; if addReceiver throws, the handle is still empty and there is
    // nothing to disconnect.
    sender_ = ZavuvivivuImplementation::getImpl()->addReceiver(
        IntrusivePtr<message::MessageReceiverRemoteInterface>(this, kRegistering), state);
    sender_->addChannels(channels);
  } catch (...) {
    // The construction fails: the engine lets go of the bridge; our count
    // goes with the bridge's memory.
    if (sender_) sender_->disconnect();
    throw;
  }
  // Given back only now that the engine's receiver queue holds its own reference, which keeps the
  // bridge alive from here on.
  decrRefCount(kRegistering);
}

void ZavuvivivuOutputBridge::activate(const JAPI& japi) {
  Local<APIs::Object> receiver = announcer(*this).create(japi);
  // An activation that announces nothing (done before) keeps the receiver
  // the queue's thread may be using.
  if (receiver.isNull()) return;
  javaReceiver_ = Global<APIs::Object>(receiver);
}

void ZavuvivivuOutputBridge::destroy(const JAPI& japi) { announcer(*this).destroy(japi); }

void ZavuvivivuOutputBridge::disconnect() {
  // Flushing comes before the disconnect, while the bridge's receiver queue is still attached to
  // the engine.
  ZavuvivivuImplementation::getImpl()->flushOutput();
  // The handle is empty if registration never happened. It is not cleared here, so getSender goes
  // on returning it.
  if (sender_) sender_->disconnect();
}

void ZavuvivivuOutputBridge::disconnectFromRemote(bool, const char*, bool) { disconnect(); }

// A bridge named s1 appears to the engine as jms:s1.
std::string ZavuvivivuOutputBridge::getRemoteProcessName() const { return "jms:" + getName(); }

std::string ZavuvivivuOutputBridge::getRemoteHost() const { return ""; }

int ZavuvivivuOutputBridge::getRemotePort() const { return 0; }

bool ZavuvivivuOutputBridge::isSlow() { return false; }

bool ZavuvivivuOutputBridge::willDisconnectIfSlow() { return false; }

void ZavuvivivuOutputBridge::setMaximumOutstanding(bool, double, bool, uint64_t) {}

message::ComponentIDTuple ZavuvivivuOutputBridge::getComponentIDs() const { return getIds(); }

void ZavuvivivuOutputBridge::transferMessage(message::Message* message, bool ackRequested) {
  std::unique_ptr<message::Message> owned(message);
  showMessage(*owned, ackRequested);
}

IntrusivePtr<RefCountedObject> ZavuvivivuOutputBridge::getSenderCallbackImpl() const { return nullptr; }

// Without a registration there is no handle, and the acknowledgement is dropped silently.
void ZavuvivivuOutputBridge::acknowledgeToEngine(uint64_t last) {
  if (sender_) sender_->sendAck(last, false, 0);
}

}  // namespace com::veloq::zavuvivivu::jtransport
