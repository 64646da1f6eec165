/*
 * Passes the connection callbacks on to the static methods of ZavuvivivuMessageReceiver and
 * ZavuvivivuMessageSender, and starts and stops the message transfer around them. The state is
 * static: preInit stores the ids, the drop option and the callbacks object, and initPort hands the
 * ids and callbacks to the transfer. init has to come before preInit, which gives the receiver
 * class the engine pointer that init stored. shutdown acts only after an initPort that succeeded,
 * since nothing else sets initialised.
 */
#include "core/ZavuvivivuMessaging.h"

#include "core/ClientIntake.h"
#include "core/ZavuvivivuInterface.h"
#include "core/ZavuvivivuMessageReceiver.h"
#include "core/ZavuvivivuMessageSender.h"
#include "message/MessageReceiverRemoteInterface.h"
#include "message/MessageSenderRemoteInterface.h"
#include "threads/AutoMutex.h"
#include "threads/Mutex.h"
#include "transport/MessageTransfer.h"

namespace com::veloq::message {

unsigned long ZavuvivivuMessaging::physicalID = 0;
unsigned long ZavuvivivuMessaging::logicalID = 0;
bool ZavuvivivuMessaging::dropIfFull = false;
ZavuvivivuMessaging::Callbacks* ZavuvivivuMessaging::callbacks = nullptr;
bool ZavuvivivuMessaging::initialised = false;
ZavuvivivuMessaging::SenderDisconnectedObserver ZavuvivivuMessaging::senderDisconnectedObserver = nullptr;

namespace {
// Never destroyed, as the callbacks: shutdown may come late in an exit.
com::veloq::Mutex& shutdownMutex = *new com::veloq::Mutex("ZavuvivivuMessaging::shutdownMutex");
// Written by init and read by preInit; null until init has run.
zavuvivivu::ZavuvivivuInterface* engine = nullptr;
}  // namespace

void ZavuvivivuMessaging::init(zavuvivivu::ZavuvivivuInterface* zavuvivivu, double maxOutstandingTime,
                               unsigned long maxOutstandingBytes) {
  engine = zavuvivivu;
  ZavuvivivuMessageSender::init(maxOutstandingTime, maxOutstandingBytes, zavuvivivu);
}

void ZavuvivivuMessaging::preInit(unsigned long physical, unsigned long logical, bool drop) {
  physicalID = physical;
  logicalID = logical;
  dropIfFull = drop;
  // One stateless set for the process, never destroyed: the messaging
  // threads call it until the process ends.
  if (callbacks == nullptr) callbacks = new Callbacks();
  ZavuvivivuMessageReceiver::init(engine);
}

std::string ZavuvivivuMessaging::processName(const char* name, unsigned port) {
  std::string process = name != nullptr ? name : "";
  // Only this exact name gets the port: "zavuvivivu" on 15903 becomes "zavuvivivu (on port
  // 15903)", "other" stays "other", and a null name gives an empty string.
  if (process == "zavuvivivu") process += " (on port " + std::to_string(port) + ")";
  return process;
}

void ZavuvivivuMessaging::initPort(unsigned port, const char* name) {
  std::string process = processName(name, port);
  try {
    InitMessageTransfer(physicalID, logicalID, callbacks, process.c_str());
    StartMessagingServer(static_cast<unsigned short>(port));
  } catch (...) {
    // Reached when either call above throws; stops in shutdown's order, receivers before the
    // transfer. initialised is set only past this block, so after a failed first start a later
    // shutdown returns at once.
    ZavuvivivuMessageReceiver::shutdown();
    ShutdownMessageTransfer(true);
    throw;
  }
  initialised = true;
}

void ZavuvivivuMessaging::shutdown() {
  com::veloq::AutoMutex held(&shutdownMutex);
  if (!initialised) return;
  ZavuvivivuMessageReceiver::shutdown();
  zavuvivivu::ClientIntake::reportRefused();
  ShutdownMessageTransfer(true);
  // Cleared last and under the lock, so a concurrent caller waits for the whole stop and then
  // finds nothing to do.
  initialised = false;
}

uint64_t ZavuvivivuMessaging::getNumConsumers() { return ZavuvivivuMessageSender::getNumConsumers(); }
uint64_t ZavuvivivuMessaging::getNumEventsSent() { return ZavuvivivuMessageSender::getNumEventsSent(); }

// --- the callbacks ---

MessageReceiverInterface* ZavuvivivuMessaging::Callbacks::senderConnected(
    IntrusivePtr<MessageSenderRemoteInterface> sender, ConnectedState& state) {
  return ZavuvivivuMessageReceiver::senderConnected(sender, state, false);
}

MessageReceiverInterface* ZavuvivivuMessaging::Callbacks::connectOutOfBandSender(
    IntrusivePtr<MessageSenderRemoteInterface> sender) {
  // This callback brings no state, so one is built here, with default ids for a null sender. The
  // true passed below marks the sender as out-of-band; senderConnected passes false.
  ConnectedState state;
  state.componentIDs = sender ? sender->getComponentIDs() : ComponentIDTuple{};
  state.deliveryFlags = 0;
  return ZavuvivivuMessageReceiver::senderConnected(sender, state, true);
}

MessageSenderInterface* ZavuvivivuMessaging::Callbacks::receiverConnected(
    IntrusivePtr<MessageReceiverRemoteInterface> receiver, ConnectedState& state) {
  // With dropIfFull set, every receiver is connected with the disconnect policy; with it clear,
  // the connection's own flag decides.
  return ZavuvivivuMessageSender::receiverConnected(receiver, state, state.disconnectWhenSlow || dropIfFull);
}

void ZavuvivivuMessaging::Callbacks::senderDisconnected(IntrusivePtr<MessageSenderRemoteInterface> sender,
                                                        DisconnectedState& state) {
  ZavuvivivuMessageReceiver::senderDisconnected(sender, state);
  if (senderDisconnectedObserver != nullptr) senderDisconnectedObserver(sender, state);
}

void ZavuvivivuMessaging::Callbacks::disconnectOutOfBandSender(IntrusivePtr<MessageSenderRemoteInterface> sender,
                                                               bool clean) {
  DisconnectedState state;
  state.componentIDs = sender ? sender->getComponentIDs() : ComponentIDTuple{};
  state.clean = clean;
  state.reason = "OOB sender disconnecting";
  // Takes the ordinary callback's path, so the observer is told of out-of-band senders too.
  senderDisconnected(sender, state);
}

void ZavuvivivuMessaging::Callbacks::receiverDisconnected(IntrusivePtr<MessageReceiverRemoteInterface> receiver,
                                                          DisconnectedState& state) {
  ZavuvivivuMessageSender::receiverDisconnected(receiver, state);
}

}  // namespace com::veloq::message
