/*
 * Starts, serves and stops the messaging layer of the process and opens its outgoing connections.
 * InitMessageTransfer hands a shared reaper to the sender and receiver implementations and then
 * starts its thread; ShutdownMessageTransfer takes the layer down in steps that share one grace.
 * Both run under initMutex and use the flag in ShutdownCheck to tell whether there is work to do.
 * The connect functions take a control connection, pair it with a message connection unless they
 * are the _TCP forms, and let a proxy's connect deal with the peer; the caller gets that proxy as
 * a remote interface.
 */
#include "transport/MessageTransfer.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "logging/ProcessLogger.h"
#include "logging/TreeLoggingService.h"
#include "message/MessageReceiverRemoteInterface.h"
#include "message/MessageSenderRemoteInterface.h"
#include "message/MessagingException.h"
#include "message/ShutdownCheck.h"
#include "net/SocketConnectionDispatcher.h"
#include "net/SocketException.h"
#include "net/SocketLogger.h"
#include "net/SocketUtil.h"
#include "platform/Platform.h"
#include "threads/AutoMutex.h"
#include "threads/BoundedWait.h"
#include "threads/Thread.h"
#include "threads/ThreadReaper.h"
#include "transport/AsynchronousDisconnectorThread.h"
#include "transport/ControlConnection.h"
#include "transport/Endpoint.h"
#include "transport/MessageConnection.h"
#include "transport/MessageReceiverImpl.h"
#include "transport/MessageReceiver_Proxy.h"
#include "transport/MessageSenderImpl.h"
#include "transport/MessageSender_Proxy.h"
#include "transport/MessagingConnectionReaper.h"
#include "transport/MessagingLog.h"
#include "transport/OutOfBandSenderImpl.h"
#include "transport/ShutdownHook.h"

namespace com::veloq::message {

using logging::LoggingService;
using transport::ControlConnection;
using transport::MessageConnection;
using transport::messagingLog;

namespace {

// Guarded by initMutex.
char* defaultProcessName = nullptr;
// Created as the last step of InitMessageTransfer if absent, and dropped by
// ShutdownMessageTransfer even when messaging was not started; both do so under initMutex.
std::unique_ptr<ReaperInterest> reaperInterest;
// Read without a lock by GetServerPort.
std::atomic<int> serverPort{-1};

// The dispatcher's handlers; registered once and never freed, because the
// dispatcher keeps them for the life of the process.
transport::ControlConnectionHandler* controlHandler() {
  // A function-local static is initialised once even if several threads arrive together. Holding a
  // plain pointer means no destructor runs at process exit, when dispatcher threads could still be
  // using the handler.
  static auto* handler = new transport::ControlConnectionHandler();
  return handler;
}

transport::MessageConnectionHandler* messageHandler() {
  static auto* handler = new transport::MessageConnectionHandler();
  return handler;
}

// Opens the message connection that goes with control (same host, port and
// ids) and greets the peer; held under label.
IntrusivePtr<MessageConnection> openMessageConnection(const IntrusivePtr<ControlConnection>& control,
                                                      const char* label) {
  // Taking the address and ids from control, not from the caller's arguments, keeps the pair of
  // connections pointed at the same peer under the same identity.
  IntrusivePtr<MessageConnection> opening = transport::Connection::make<MessageConnection>(
      "getMessageConnection", control->getServerHost().c_str(), control->getServerPort(), control->getLocalIds());
  opening->negotiate(true);
  opening->start();
  // The labelled reference is taken before the local one goes out of scope, so the connection has
  // an owner throughout the return.
  return IntrusivePtr<MessageConnection>(opening.get(), label);
}

}  // namespace

void InitMessageTransfer(unsigned long, unsigned long, ConnectionCallbackInterface* callbacks,
                         const char* processName) {
  // Held for the whole start-up: of two threads that race here, the second waits and then finds
  // the flag set.
  AutoMutex lock(&initMutex);
  if (ShutdownCheck::isInitDone()) return;
  // A restart after ShutdownMessageTransfer must be able to connect again.
  transport::Endpoint::reopenConnections();
  SocketUtil::init();
  setSocketLogger(transport::logger);
  if (processName != nullptr) {
    // A private copy, so the caller's string need not outlive this call. ShutdownMessageTransfer
    // frees it with std::free, which matches strdup.
    defaultProcessName = strdup(processName);
    if (defaultProcessName == nullptr) vq_outOfMemory();
  }
  messagingLog(LoggingService::DEBUG, "This component's physical ID is %lu and its name is <%s>",
               GetComponentPhysicalID(), processName != nullptr ? processName : "(null)");
  Thread::startThreadReaper();
  // Must exist before the two Init calls below that receive it. Its constructor also publishes it
  // in threadRefCount, though its thread does not run until start().
  if (!reaper) reaper.reset(new corba::MessagingConnectionReaper(), "InitMessageTransfer");
  corba::OutOfBandSenderImpl::Init(callbacks);
  corba::MessageSenderImpl::Init(callbacks, reaper);
  corba::MessageReceiverImpl::Init(callbacks, reaper);
  MessageConnection::Init();
  ControlConnection::Init();
  // Started after the sender and receiver implementations are set up, because a round that finds a
  // dead peer calls into them to disconnect it.
  reaper->start();
  // Set near the end: if a step above throws, the flag stays false and a later call runs the
  // start-up again instead of returning early.
  ShutdownCheck::setInitDone(true);
  if (!reaperInterest) reaperInterest = std::make_unique<ReaperInterest>();
}

void StartMessagingServer(unsigned short port) {
  try {
    SocketConnectionDispatcher* dispatcher = SocketConnectionDispatcher::getSingleton();
    // Both handlers are registered before start() opens the port, so a peer that connects at once
    // finds a handler for either kind of connection.
    dispatcher->registerHandler(ControlConnection::controlConnectionMagic, controlHandler());
    dispatcher->registerHandler(MessageConnection::messageConnectionMagic, messageHandler());
    dispatcher->start(port);
  } catch (const SocketException& e) {
    throw MessagingException(e.what());
  }
  // Reached only when start() succeeded; after an exception GetServerPort still reports the
  // earlier port, or -1.
  serverPort.store(port);
}

void ShutdownMessageTransfer(bool clean) {
  AutoMutex lock(&initMutex);
  if (ShutdownCheck::isInitDone()) {
    messagingLog(LoggingService::DEBUG, "ShutdownMessageTransfer()");
    {
      // A peer that has stalled answers nothing: what the stop asks of the
      // peers gives up with the grace, and a disconnection still waiting
      // for one then has every link closed under it.
      BoundedWait::GiveUp answers(BoundedWait::Clock::now() + corba::MessagingConnectionReaper::kStopAnswerGrace);
      // The deadline above is a point in time shared by the steps of this block, not a span for
      // each: if stopping the reaper takes 700 ms of the 1000, about 300 ms remain for the waits
      // that follow. The reaper goes first so that no new pings start while the rest is taken
      // down.
      if (reaper) reaper->stop();
      // Such a peer leaves other requests unanswered (its acknowledgements,
      // its disconnections), which the steps below would wait for.
      const bool pingUnanswered = reaper && reaper->closedUnansweredLink();
      // The second operand runs only if the first is true: while requests are still pending when
      // the grace ends, the disconnectors are not waited for here.
      const bool answered = BoundedWait().poll([] { return !transport::Endpoint::requestsPending(); }) &&
                            corba::AsynchronousDisconnectorThread::shutdown();
      // An unanswered ping counts even if the other requests finished, since that peer is already
      // known to be silent and would hold up the Shutdown calls below.
      if (!answered || pingUnanswered) {
        messagingLog(LoggingService::WARN,
                     "ShutdownMessageTransfer() - a peer did not answer within %lld ms of the stop: every link is "
                     "closed",
                     static_cast<long long>(corba::MessagingConnectionReaper::kStopAnswerGrace.count()));
        transport::Endpoint::shutdownConnections();
      }
      messagingLog(LoggingService::DEBUG, "ShutdownMessageTransfer() Stopped reaper");
      // When the peers did answer, the links are still open at this point, so a clean shutdown can
      // still reach them.
      corba::MessageSenderImpl::Shutdown(clean);
      messagingLog(LoggingService::DEBUG, "ShutdownMessageTransfer() Stopped sender implementation");
      corba::MessageReceiverImpl::Shutdown(clean);
      messagingLog(LoggingService::DEBUG, "ShutdownMessageTransfer() Stopped receiver implementation");
      corba::OutOfBandSenderImpl::Shutdown(clean);
      // On the ordinary path this is the first closing of the links; after a missed grace it
      // repeats the one above.
      transport::Endpoint::shutdownConnections();
    }
    // The links are closed: what the disconnectors still asked fails at once.
    corba::AsynchronousDisconnectorThread::shutdown();
    engine::ShutdownHook::run();
    std::free(defaultProcessName);
    // Cleared so that GetProcessName returns null, and so that a restart without a name does not
    // find the freed string.
    defaultProcessName = nullptr;
    ShutdownCheck::setInitDone(false);
  }
  reaperInterest.reset();
}

unsigned long GetComponentPhysicalID() { return Platform::generateUniqueId(); }

// The string belongs to this layer and is freed by ShutdownMessageTransfer, so a caller must not
// keep the pointer past that call.
const char* GetProcessName() { return defaultProcessName; }

int GetServerPort() { return serverPort.load(); }

IntrusivePtr<MessageReceiverRemoteInterface> ConnectSenderToReceiver(const char* host, unsigned short port,
                                                                     MessageSenderInterface* sender,
                                                                     ComponentIDTuple& ids,
                                                                     const std::vector<std::string>& channels,
                                                                     bool& out, const char* processName) {
  // The control connection comes first because openMessageConnection reads the host, port and
  // local ids from it.
  IntrusivePtr<ControlConnection> control =
      ControlConnection::getConnection(host, port, "MessageReceiver_Proxy::connect", processName);
  IntrusivePtr<MessageConnection> messages = openMessageConnection(control, "MessageReceiver_Proxy::connect");
  IntrusivePtr<transport::MessageReceiver_Proxy> proxy =
      transport::MessageReceiver_Proxy::connect(control, messages, sender, ids, channels, out);
  return IntrusivePtr<MessageReceiverRemoteInterface>(proxy.get(), "ConnectSenderToReceiver");
}

IntrusivePtr<MessageSenderRemoteInterface> ConnectReceiverToSender(const char* host, unsigned short port,
                                                                   MessageReceiverInterface* receiver,
                                                                   ComponentIDTuple& ids,
                                                                   const std::vector<std::string>& channels,
                                                                   bool flag, const char* processName) {
  IntrusivePtr<ControlConnection> control =
      ControlConnection::getConnection(host, port, "MessageSender_Proxy::connect", processName);
  IntrusivePtr<MessageConnection> messages = openMessageConnection(control, "MessageSender_Proxy::connect");
  IntrusivePtr<transport::MessageSender_Proxy> proxy =
      transport::MessageSender_Proxy::connect(control, messages, receiver, ids, channels, flag);
  return IntrusivePtr<MessageSenderRemoteInterface>(proxy.get(), "ConnectReceiverToSender");
}

IntrusivePtr<MessageReceiverRemoteInterface> ConnectSenderToReceiver_TCP(
    const IntrusivePtr<ControlConnection>& control, MessageSenderInterface* sender, ComponentIDTuple& ids,
    const std::vector<std::string>& channels, bool& out, bool&, bool, bool&, unsigned long&) {
  // The empty message connection tells the proxy that it has the control connection alone to work
  // with.
  IntrusivePtr<transport::MessageReceiver_Proxy> proxy =
      transport::MessageReceiver_Proxy::connect(control, {}, sender, ids, channels, out);
  return IntrusivePtr<MessageReceiverRemoteInterface>(proxy.get(), "ConnectSenderToReceiver_TCP");
}

IntrusivePtr<MessageSenderRemoteInterface> ConnectReceiverToSender_TCP(
    const IntrusivePtr<ControlConnection>& control, MessageReceiverInterface* receiver, ComponentIDTuple& ids,
    const std::vector<std::string>& channels, bool flag) {
  IntrusivePtr<transport::MessageSender_Proxy> proxy =
      transport::MessageSender_Proxy::connect(control, {}, receiver, ids, channels, flag);
  return IntrusivePtr<MessageSenderRemoteInterface>(proxy.get(), "ConnectReceiverToSender_TCP");
}

void DisconnectSenderFromReceiver(MessageSenderInterface*, MessageReceiverRemoteInterface* receiver) {
  // Called without a check, so receiver must not be null.
  receiver->disconnect();
}

void DisconnectReceiverFromSender(MessageReceiverInterface*, MessageSenderRemoteInterface* sender) {
  sender->disconnect();
}

}  // namespace com::veloq::message
