/*
 * Lets the receivers of one process share a single engine connection. A connect call opens the
 * connection on first use and registers the receiver with an EventDemultiplexer; incoming events
 * are cut into runs of one channel and passed to it for delivery to a MessagingEventSupplier or
 * another receiver. The supplier hands the events to its consumer and acknowledges them back along
 * the same path. The lock in SharedReceiver's m_quiescer guards the sender and the attached
 * receivers, while AutoOperation marks calls in progress. The connection closes when the last
 * receiver detaches, or the attached receivers are told when senderDisconnected reports its loss.
 */
#include "engineclient/SharedReceiver.h"

#include <cstring>
#include <exception>

#include "engineclient/EngineException.h"
#include "engineclient/EngineObjects.h"
#include "engineclient/EventDemultiplexer.h"
#include "logging/ProcessLogger.h"
#include "logging/TreeLoggingService.h"
#include "message/ConnectionCallbackInterface.h"
#include "message/EventSeq.h"
#include "message/Message.h"
#include "message/MessageSenderRemoteInterface.h"
#include "message/MessagingException.h"
#include "platform/Platform.h"
#include "threads/AutoMutex.h"
#include "transport/ControlConnection.h"
#include "transport/MessageTransfer.h"

namespace com::veloq::zavuvivivu::corba {

using message::Message;

namespace {

template <typename... Args>
void debug(const char* format, const Args&... args) {
  if (transport::logger != nullptr) transport::logger->logDebug(format, args...);
}

// The number of leading events of seq from start that share its channel.
uint64_t runLength(const message::EventSeq& seq, uint64_t start) {
  const auto& channel = seq.events[start].channel;
  // Starts past the first event, so a run has at least one event and a loop that advances by it
  // ends. Channels A, A, B give 2 from start 0 and 1 from start 2; start must be below count.
  uint64_t end = start + 1;
  while (end < seq.count && std::strcmp(seq.events[end].channel.c_str(), channel.c_str()) == 0) ++end;
  return end - start;
}

}  // namespace

// ---- SharedReceiver ----

SharedReceiver::SharedReceiver() : ids(Platform::generateUniqueId(), Platform::generateUniqueId()) {}

SharedReceiver::~SharedReceiver() {
  AutoMutex held(&m_quiescer);
  disconnectLocked(held);
}

// Null before the first connection. The lock covers the fetch of the pointer alone; message calls
// on the demultiplexer then run without it, because a delivery can come back into sendAck, which
// takes the same lock.
engine::EventDemultiplexer* SharedReceiver::demultiplexer() {
  AutoMutex held(&m_quiescer);
  return m_demultiplexer.get();
}

bool SharedReceiver::isConnected() {
  AutoMutex held(&m_quiescer);
  return static_cast<bool>(sender);
}

void SharedReceiver::connect(const IntrusivePtr<transport::ControlConnection>& control,
                             MessagingEventSupplier* supplier, const std::vector<std::string>& channels,
                             bool disconnectSlow) {
  AutoMutex held(&m_quiescer);
  attachLocked(control, supplier, channels, disconnectSlow);
  // Inserted only after attachLocked succeeded: a supplier whose attachment threw must not stay in
  // the set, which keeps the connection open and is walked by remoteDisconnect.
  suppliers.insert(supplier);
}

void SharedReceiver::connect(const IntrusivePtr<transport::ControlConnection>& control,
                             message::MessageReceiverInterface* receiver,
                             message::ConnectionCallbackInterface* callback, const std::vector<std::string>& channels,
                             bool disconnectSlow) {
  AutoMutex held(&m_quiescer);
  attachLocked(control, receiver, channels, disconnectSlow);
  receiverCallbacks[receiver] = callback;
}

IntrusivePtr<SharedReceiver> SharedReceiver::connected(const IntrusivePtr<message::MessageSenderRemoteInterface>& s,
                                                       message::MessageReceiverInterface* receiver,
                                                       const std::vector<std::string>& channels,
                                                       message::ConnectionCallbackInterface* callback) {
  IntrusivePtr<SharedReceiver> made(new SharedReceiver(), "connected");
  AutoMutex held(&made->m_quiescer);
  made->setSender(s);
  made->remoteIds = s->getComponentIDs();
  // The sender connected with its own subscription: nothing is asked of it.
  made->m_demultiplexer->addChannels(receiver, channels.empty() ? std::vector<std::string>{""} : channels, true);
  made->receiverCallbacks[receiver] = callback;
  return made;
}

void SharedReceiver::attachLocked(const IntrusivePtr<transport::ControlConnection>& control,
                                  message::MessageReceiverInterface* receiver,
                                  const std::vector<std::string>& channels, bool disconnectSlow) {
  connectSharedLocked(control, disconnectSlow);
  // No channel names: every channel but the hidden ones.
  const std::vector<std::string> wanted = channels.empty() ? std::vector<std::string>{""} : channels;
  try {
    m_demultiplexer->addChannels(receiver, wanted, false);
  } catch (...) {
    // A failed receiver is not attached: no record may point at it.
    try {
      m_demultiplexer->disconnect(receiver);
    } catch (...) {
    }
    // The inner handler has finished by now, so this rethrows the failure of addChannels, not one
    // from disconnect.
    throw;
  }
}

void SharedReceiver::connectSharedLocked(const IntrusivePtr<transport::ControlConnection>& control,
                                         bool disconnectSlow) {
  // An open connection is reused: control and disconnectSlow matter only to the call that opens
  // it.
  if (sender) return;
  message::ComponentIDTuple remote;
  IntrusivePtr<message::MessageSenderRemoteInterface> made =
      message::ConnectReceiverToSender_TCP(control, this, remote, {}, disconnectSlow);
  // The engine starts from an empty subscription; the demultiplexer asks
  // for the union of its receivers' channels.
  made->removeAllChannels();
  // Set only after both calls above succeeded, so a failure in either leaves sender null and the
  // next connect tries again.
  setSender(made);
  remoteIds = remote;
}

void SharedReceiver::setSender(const IntrusivePtr<message::MessageSenderRemoteInterface>& s) {
  sender = s;
  // Each new sender gets a new demultiplexer, which is given a plain pointer while the sender
  // member keeps the reference. A set logger turns flushAlways on; the threshold 0 leaves forced
  // ack requests off.
  m_demultiplexer = std::make_unique<engine::EventDemultiplexer>(s.get(), transport::logger != nullptr, 0);
}

void SharedReceiver::showToDemultiplexer(const Message& message) {
  engine::EventDemultiplexer* demux = demultiplexer();
  if (demux == nullptr) {
    if (transport::logger != nullptr) {
      transport::logger->logWarn("%s", "SharedReceiver::showMessage() about to call a NULL m_demultiplexer");
    }
    return;
  }
  demux->showMessage(message, false);
}

void SharedReceiver::showMessage(const Message& message, bool) {
  Quiescer::AutoOperation operation(m_quiescer);
  debug("%s", "SharedReceiver::showMessage()");
  const message::EventSeq* seq = message.type == message::SEND_EVENTS ? message.getEventSeq() : nullptr;
  if (seq == nullptr || seq->count < 2 || runLength(*seq, 0) == seq->count) {
    showToDemultiplexer(message);
    return;
  }
  // Runs of one channel each, numbered from their first event's position.
  for (uint64_t start = 0; start < seq->count;) {
    const uint64_t n = runLength(*seq, start);
    // With message.first 10 and channels A, A, B, the runs are numbered from 10 and from 12. Each
    // event thus keeps its source number, and the demultiplexer sees no gap between runs.
    Message run(message.first + start,
                new message::EventSeq(*seq, static_cast<unsigned>(start), static_cast<unsigned>(n)));
    showToDemultiplexer(run);
    start += n;
  }
}

void SharedReceiver::transferMessage(Message* message, bool flag) {
  std::unique_ptr<Message> owned(message);
  // Held by pointer so that it can be made inside the try block and still last to the end of the
  // method.
  std::unique_ptr<Quiescer::AutoOperation> operation;
  try {
    operation = std::make_unique<Quiescer::AutoOperation>(m_quiescer);
  } catch (const Quiescer::AutoOperation::Exception&) {
    return;  // closing: the message is dropped
  }
  debug("%s", "SharedReceiver::transferMessage()");
  const message::EventSeq* seq = owned->type == message::SEND_EVENTS ? owned->getEventSeq() : nullptr;
  if (seq != nullptr && seq->count >= 2) {
    showMessage(*owned, flag);
    return;
  }
  engine::EventDemultiplexer* demux = demultiplexer();
  if (demux == nullptr) return;
  demux->transferMessage(owned.release(), false);
}

// sequenceNumber counts in the receiver's own sequence; the demultiplexer maps it to the engine's
// numbers. Without a demultiplexer the ack is dropped.
void SharedReceiver::sendAck(message::MessageReceiverInterface* receiver, uint64_t sequenceNumber, bool isNak,
                             uint64_t replayUpTo) {
  Quiescer::AutoOperation operation(m_quiescer);
  debug("SharedReceiver::sendAck(%p, %lu)", static_cast<void*>(receiver), sequenceNumber);
  engine::EventDemultiplexer* demux = demultiplexer();
  if (demux != nullptr) demux->sendAck(receiver, sequenceNumber, isNak, replayUpTo);
}

void SharedReceiver::addChannels(message::MessageReceiverInterface* receiver, const std::vector<std::string>& channels,
                                 bool replace) {
  Quiescer::AutoOperation operation(m_quiescer);
  engine::EventDemultiplexer* demux = demultiplexer();
  if (demux != nullptr) demux->addChannels(receiver, channels, replace);
}

void SharedReceiver::removeChannels(message::MessageReceiverInterface* receiver,
                                    const std::vector<std::string>& channels) {
  Quiescer::AutoOperation operation(m_quiescer);
  engine::EventDemultiplexer* demux = demultiplexer();
  if (demux != nullptr) demux->removeChannels(receiver, channels);
}

void SharedReceiver::disconnectEventSupplier(MessagingEventSupplier* supplier) {
  debug("%s", "SharedReceiver::disconnectEventSupplier()");
  // Other references to this object may be dropped while the call runs. self is declared before
  // operation, so operation ends first, while the object still exists.
  IntrusivePtr<SharedReceiver> self(this, "SharedReceiver::disconnect");
  Quiescer::AutoOperation operation(m_quiescer);
  {
    AutoMutex held(&m_quiescer);
    // Leaves the set before detach tests it for being empty; otherwise the last supplier would
    // keep the connection open.
    suppliers.erase(supplier);
  }
  detach(supplier);
}

void SharedReceiver::disconnectMessageReceiver(message::MessageReceiverInterface* receiver) {
  debug("%s", "SharedReceiver::disconnectMessageReceiver()");
  IntrusivePtr<SharedReceiver> self(this, "SharedReceiver::disconnect");
  Quiescer::AutoOperation operation(m_quiescer);
  detach(receiver);
}

void SharedReceiver::detach(message::MessageReceiverInterface* receiver) {
  engine::EventDemultiplexer* demux = demultiplexer();
  // Called without the lock: the demultiplexer waits for a running delivery, and that delivery may
  // need the lock for its ack.
  if (demux != nullptr) demux->disconnect(receiver);
  AutoMutex held(&m_quiescer);
  receiverCallbacks.erase(receiver);
  if (suppliers.empty() && receiverCallbacks.empty()) disconnectLocked(held);
}

// Entered with the lock held and left with it released when there was a connection, so a caller
// must not touch guarded state afterwards.
void SharedReceiver::disconnectLocked(AutoMutex& held) {
  if (!sender) return;
  IntrusivePtr<message::MessageSenderRemoteInterface> closing = sender;
  // Cleared before the lock is given up, so a second call returns at once and senderDisconnected
  // ignores a report about this sender. closing keeps the sender alive until the disconnect call
  // is done.
  sender = nullptr;
  held.release();
  try {
    message::DisconnectReceiverFromSender(this, closing.get());
  } catch (...) {
    // The connection is gone either way.
  }
}

void SharedReceiver::senderDisconnected(const IntrusivePtr<message::MessageSenderRemoteInterface>& s, bool clean,
                                        const std::string& reason) {
  debug("%s", "SharedReceiver::senderDisconnected()");
  if (!s) return;
  const message::ComponentIDTuple senderIds = s->getComponentIDs();
  // The shared receiver is found through the sender's callback object, not through this; the
  // reference in callback keeps it alive until the method returns.
  IntrusivePtr<RefCountedObject> callback = s->getReceiverCallbackImpl();
  auto* shared = dynamic_cast<SharedReceiver*>(callback.get());
  if (shared == nullptr) {
    debug("%s", "SharedReceiver::senderDisconnected() - the sender has no shared receiver");
    return;
  }
  {
    AutoMutex held(&shared->m_quiescer);
    if (shared->sender.get() != s.get()) {
      debug("SharedReceiver::remoteDisconnect() - Ignoring disconnect for a previous sender - %p!=%p",
            static_cast<void*>(shared->sender.get()), static_cast<void*>(s.get()));
      return;
    }
  }
  if (shared->m_quiescer.closed()) return;
  // Turns away new operations before the receivers are told; transferMessage then drops its
  // message.
  shared->m_quiescer.quiesce();
  shared->remoteDisconnect(s, senderIds, clean, reason);
  AutoMutex held(&shared->m_quiescer);
  shared->sender = nullptr;
}

void SharedReceiver::remoteDisconnect(const IntrusivePtr<message::MessageSenderRemoteInterface>& s,
                                      const message::ComponentIDTuple& senderIds, bool clean,
                                      const std::string& reason) {
  AutoMutex held(&m_quiescer);
  debug("SharedReceiver::remoteDisconnect - logicalId %lu instance %p - %s", senderIds.logicalId,
        static_cast<void*>(this), reason.c_str());
  // The lock is off while a supplier is told, so the set can change meanwhile. Each round
  // therefore starts from begin() again, and the entry is erased first so that it is not told
  // twice.
  while (!suppliers.empty()) {
    MessagingEventSupplier* supplier = *suppliers.begin();
    suppliers.erase(suppliers.begin());
    // The supplier's destructor waits while it is being told.
    Quiescer::AutoOperation onSupplier(supplier->m_quiescer);
    try {
      if (m_demultiplexer) m_demultiplexer->disconnect(supplier);
    } catch (const message::MessagingException&) {
    }
    // The supplier calls consumer code and may wait for a running delivery, so the lock must not
    // be held across the call.
    held.release();
    try {
      supplier->remoteDisconnect(reason.c_str());
    } catch (const message::MessagingException& e) {
      debug("SharedReceiver::remoteDisconnect() - %s", e.what());
    }
    held.reacquire();
  }
  while (!receiverCallbacks.empty()) {
    message::ConnectionCallbackInterface* callback = receiverCallbacks.begin()->second;
    receiverCallbacks.erase(receiverCallbacks.begin());
    held.release();
    message::ConnectionCallbackInterface::DisconnectedState state;
    state.componentIDs = senderIds;
    state.clean = clean;
    state.reason = reason;
    try {
      if (callback != nullptr) {
        callback->senderDisconnected(IntrusivePtr<message::MessageSenderRemoteInterface>(s.get(), "IntrusivePtr"),
                                     state);
      }
    } catch (const message::MessagingException& e) {
      debug("SharedReceiver.remoteDisconnect() - %s", e.what());
    } catch (...) {
      debug("%s", "SharedReceiver.remoteDisconnect() - Caught unexpected exception");
    }
    held.reacquire();
  }
  debug("%s", "SharedReceiver::remoteDisconnect() Done");
}

// ---- MessagingEventSupplier ----

std::atomic<uint64_t> MessagingEventSupplier::nextGlobalId{0};

// fetch_add returns the value before the addition, so the first supplier gets id 0, and suppliers
// made at the same time on several threads get different ones.
MessagingEventSupplier::MessagingEventSupplier(ZavuvivivuManagementImplementation* owner,
                                               event::EventConsumer* consumer)
    : owner(owner), consumer(consumer), id(nextGlobalId.fetch_add(1)) {}

MessagingEventSupplier* MessagingEventSupplier::connect(ZavuvivivuManagementImplementation* owner,
                                                        IntrusivePtr<SharedReceiver>& shared,
                                                        event::EventConsumer* consumer,
                                                        const IntrusivePtr<transport::ControlConnection>& control,
                                                        const char* const* channels, bool disconnectSlow) {
  debug("%s", "MessagingEventSupplier::connect()");
  // If connecting throws, the holder deletes the supplier; its receiver is still null, so the
  // destructor has nothing to detach.
  std::unique_ptr<MessagingEventSupplier> supplier(new MessagingEventSupplier(owner, consumer));
  {
    // Held until receiver is set: events may arrive as soon as shared->connect has attached the
    // supplier, and showMessage, disconnect and remoteDisconnect first pass through this mutex.
    AutoMutex init(&supplier->m_initMutex);
    std::vector<std::string> list;
    // The array ends with a null pointer. A null array gives an empty list, which attachLocked
    // turns into the empty channel name.
    for (const char* const* c = channels; c != nullptr && *c != nullptr; ++c) list.emplace_back(*c);
    shared->connect(control, supplier.get(), list, disconnectSlow);
    supplier->receiver = shared;
    debug("%s", "MessagingEventSupplier::connect() Returning");
  }
  return supplier.release();
}

MessagingEventSupplier::~MessagingEventSupplier() {
  debug("MessagingEventSupplier::~MessagingEventSupplier() %p", static_cast<void*>(this));
  // Waits for a SharedReceiver::remoteDisconnect that is telling this supplier, before the members
  // it uses go away.
  m_quiescer.quiesce();
  IntrusivePtr<SharedReceiver> attached;
  {
    AutoMutex held(&m_mutex);
    // Null after a completed disconnect or a remote one, and then nothing is detached. The copy
    // lets m_mutex go before disconnectEventSupplier, which can wait for a delivery that needs it.
    attached = receiver;
  }
  if (attached) {
    try {
      attached->disconnectEventSupplier(this);
    } catch (const message::MessagingException& e) {
      debug("MessagingEventSupplier::~MessagingEventSupplier() %p exception during disconnect: %s",
            static_cast<void*>(this), e.what());
    } catch (const EngineException& e) {
      // The shared receiver closed meanwhile: nothing is left to detach.
      debug("MessagingEventSupplier::~MessagingEventSupplier() %p exception during disconnect: %s",
            static_cast<void*>(this), e.what());
    }
  }
  debug("MessagingEventSupplier::~MessagingEventSupplier() %p DONE", static_cast<void*>(this));
}

message::ComponentIDTuple MessagingEventSupplier::getComponentIDs() const {
  return {Platform::generateUniqueId(), id};
}

// Waits for its turn and claims it: on return operationInProgress is true and belongs to the
// caller. The flag is tested again after each wake-up, because another thread can claim the
// operation before the lock is back.
void MessagingEventSupplier::waitForOperationLocked(AutoMutex& held) {
  debug("%s", "MessagingEventSupplier::waitForOperationLocked()");
  while (operationInProgress) {
    held.release();
    operationDone.wait();
    held.reacquire();
  }
  operationInProgress = true;
  debug("%s", "MessagingEventSupplier::waitForOperationLocked() Done");
}

void MessagingEventSupplier::finishOperationLocked() {
  debug("%s", "MessagingEventSupplier::finishOperationLocked()");
  operationInProgress = false;
  operationDone.post();
}

// False goes to the first caller, which then carries out the disconnect; true goes to later ones,
// which only wait for it to end. The operation claimed here is not finished by either caller, so
// no delivery can start after it.
bool MessagingEventSupplier::quiesceLocked(AutoMutex& held) {
  debug("%s", "MessagingEventSupplier::quiesceLocked()");
  if (quiescing) return true;
  // Set before the wait, so showMessage calls that come in meanwhile ack and return instead of
  // queueing up.
  quiescing = true;
  waitForOperationLocked(held);
  debug("%s", "MessagingEventSupplier::quiesceLocked() Done");
  return false;
}

void MessagingEventSupplier::markDisconnected() {
  AutoMutex held(&m_mutex);
  disconnectedDone = true;
  disconnectedChanged.broadcast();
}

void MessagingEventSupplier::waitDisconnected() {
  AutoMutex held(&m_mutex);
  while (!disconnectedDone) disconnectedChanged.wait();
}

void MessagingEventSupplier::showMessage(const Message& message, bool) {
  if (message.type != message::SEND_EVENTS) return;
  { AutoMutex init(&m_initMutex); }
  AutoMutex held(&m_mutex);
  const message::EventSeq* seq = message.getEventSeq();
  const uint64_t n = seq == nullptr ? 0 : seq->count;
  if (quiescing) {
    // The events are acked undelivered: the engine is acknowledged only up to what every receiver
    // has acked, so a silent supplier would hold up the others. The copied reference stays valid
    // once the lock is released.
    IntrusivePtr<SharedReceiver> attached = receiver;
    if (attached) {
      debug("%s", "MessagingEventSupplier.sendMessage() - Acking because we are disconnecting");
      held.release();
      attached->sendAck(this, message.last, false, 0);
    }
    return;
  }
  waitForOperationLocked(held);
  if (n > 0) deliverLocked(message, n);
  finishOperationLocked();
}

void MessagingEventSupplier::deliverLocked(const Message& message, uint64_t n) {
  const message::EventSeq& seq = *message.getEventSeq();
  // One element more than there are events: sendEvents gets no count, so the null pointer at the
  // end marks where the array stops.
  std::vector<event::Event*> events(n + 1, nullptr);
  for (uint64_t i = 0; i < n; ++i) {
    events[i] = event::createEvent(seq.events[i].text.c_str(), seq.events[i].channel.c_str());
    if (auto* made = dynamic_cast<EventImplementation*>(events[i])) {
      made->setTime(seq.events[i].time);
    } else if (transport::logger != nullptr) {
      transport::logger->logWarn(
          "%s",
          "MessagingEventSupplier::showMessage() - com::veloq::event::createEvent() returned an unknown object class");
    }
  }
  // An exception from the consumer is logged and goes no further, so the events are acked and
  // freed all the same.
  try {
    consumer->sendEvents(events.data());
  } catch (const std::exception& e) {
    if (transport::logger != nullptr) transport::logger->logError("%s", e.what());
  } catch (...) {
    if (transport::logger != nullptr) {
      transport::logger->logError(
          "%s", "MessagingEventSupplier::showMessage() - Caught unexpected exception in EventConsumer.sendEvents()");
    }
  }
  if (receiver) {
    debug("%s", "Trying to send ack");
    try {
      // This is the number of the last event: first 5 with 3 events acks 7.
      receiver->sendAck(this, message.first + n - 1, false, 0);
      debug("%s", "Done sending ack");
    } catch (const message::MessagingException& e) {
      if (transport::logger != nullptr) {
        transport::logger->logWarn(
            "MessagingEventSupplier::showMessage() - caught messaging exception %s while sending acknowledgement",
            e.what());
      }
    } catch (const std::exception& e) {
      if (transport::logger != nullptr) {
        transport::logger->logError("MessagingEventSupplier::showMessage() - Caught exception while send acknowledgement: %s",
                                    e.what());
      }
    } catch (...) {
      if (transport::logger != nullptr) {
        transport::logger->logError(
            "%s", "MessagingEventSupplier::showMessage() - Caught unexpected exception while send acknowledgement");
      }
    }
  }
  // The events end here, so a consumer must copy what it wants to keep after sendEvents returns.
  for (uint64_t i = 0; i < n; ++i) event::deleteEvent(events[i]);
}

void MessagingEventSupplier::transferMessage(Message* message, bool flag) {
  std::unique_ptr<Message> owned(message);
  showMessage(*owned, flag);
}

void MessagingEventSupplier::disconnect() {
  debug("MessagingEventSupplier::disconnect() %p", static_cast<void*>(this));
  { AutoMutex init(&m_initMutex); }
  AutoMutex held(&m_mutex);
  IntrusivePtr<SharedReceiver> attached = receiver;
  if (quiesceLocked(held)) {
    debug("MessagingEventSupplier::disconnect() %p quiesce returned true", static_cast<void*>(this));
    held.release();
    waitDisconnected();
    return;
  }
  if (attached) {
    // m_mutex is released because detaching waits for a running delivery, and that delivery needs
    // it.
    held.release();
    try {
      attached->disconnectEventSupplier(this);
    } catch (const std::exception& e) {
      debug("MessagingEventSupplier::disconnect() %p exception during disconnect: %s", static_cast<void*>(this),
            e.what());
      // Marked on failure too, or callers in waitDisconnected would wait forever.
      markDisconnected();
      throw EngineException(e.what());
    } catch (...) {
      if (transport::logger != nullptr) {
        transport::logger->logWarn("MessagingEventSupplier::disconnect() %p unknown exception during disconnect",
                                   static_cast<void*>(this));
      }
      markDisconnected();
      throw;
    }
    held.reacquire();
  }
  receiver = nullptr;
  debug("MessagingEventSupplier::disconnect() %p DONE", static_cast<void*>(this));
  held.release();
  markDisconnected();
}

void MessagingEventSupplier::remoteDisconnect(const char* reason) {
  debug("MessagingEventSupplier::remoteDisconnect() - %s", reason);
  { AutoMutex init(&m_initMutex); }
  AutoMutex held(&m_mutex);
  // The connection is gone, so the reference is dropped first: a message that still comes in while
  // quiescing finds no receiver and sends no ack.
  receiver = nullptr;
  if (quiesceLocked(held)) {
    held.release();
    waitDisconnected();
    return;
  }
  held.release();
  if (auto* disconnectable = dynamic_cast<event::DisconnectableEventConsumer*>(consumer)) {
    try {
      disconnectable->disconnect(reason);
    } catch (const message::MessagingException& e) {
      markDisconnected();
      throw EngineException(e.what());
    } catch (...) {
      markDisconnected();
      throw;
    }
  }
  markDisconnected();
}

}  // namespace com::veloq::zavuvivivu::corba
