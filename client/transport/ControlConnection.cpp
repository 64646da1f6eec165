/*
 * Carries named requests and their answers between two processes over one socket, and serves the
 * same set of requests for the peer. Client methods pack arguments into Values and go through
 * request(); on the other side handleRequest passes the name to handleNamed, which reads the
 * values by position, so sender and server must agree on their order. Requests about
 * acknowledgements, errors, channels and disconnects are handed to the sender or receiver proxy
 * attached to a connection. The proxies and their pending flags share m_proxyMutex and
 * m_proxyCondition, so a request that arrives during setup waits for its proxy. Init must run
 * before connections are made, and negotiate before requests are exchanged.
 */
#include "transport/ControlConnection.h"

#include <cstring>

#include "message/InvalidRequestException.h"
#include "message/MessagingException.h"
#include "message/TimeoutException.h"
#include "net/SocketConnectionDispatcher.h"
#include "net/SocketException.h"
#include "net/SocketReadBuffer.h"
#include "net/SocketWriteBuffer.h"
#include "net/TCPSocket.h"
#include "platform/Platform.h"
#include "threads/AutoMutex.h"
#include "threads/Deadline.h"
#include "transport/AllowedPeers.h"
#include "transport/Endpoint.h"
#include "transport/MessageConnection.h"
#include "transport/MessageReceiver_Proxy.h"
#include "transport/MessageSender_Proxy.h"
#include "transport/MessageTransfer.h"
#include "transport/MessagingLog.h"
#include "transport/ShutdownHook.h"
#include "transport/TimeoutHelper.h"

namespace com::veloq::transport {

using logging::LoggingService;
using message::MessagingException;

// The opener sends this text followed by one space, and the accepting side skips as many bytes as
// its own copy is long, so both ends must hold the same text.
const char ControlConnection::controlConnectionMagic[] = "VeloqControlConnection1";

namespace {

constexpr int kMaxIdleWorkers = 6;
constexpr size_t kWorkerStack = 1048576;

// Guarded by message::initMutex (Init) and the shutdown hooks' mutex.
ConnectionThreadPool* controlThreadPool = nullptr;

// Connections go first, because they were constructed with the pool that shutdownThreads deletes.
void shutdownHook() {
  Endpoint::shutdownConnections();
  ControlConnection::shutdownThreads();
}

// A request that carries fewer than n values is answered with the plain
// text of InvalidRequestException.
void need(const Values& values, unsigned long n) {
  // Handlers call this before they index into values. With n = 3 and two values received, the peer
  // is told that 3 were needed and 2 came.
  if (values.count() < n)
    throw ResponseException(
        InvalidRequestException::generateError(static_cast<int>(n), static_cast<int>(values.count())));
}

// An answer with fewer than n values.
void needInAnswer(const Values& values, unsigned long n) {
  // Thrown as it is rather than as a ResponseException, since it is the local caller who must
  // learn of the short answer, not the peer.
  if (values.count() < n) throw InvalidRequestException(static_cast<int>(n), static_cast<int>(values.count()));
}

}  // namespace

// The null test keeps a repeated call from replacing a pool that connections already use. A
// connection constructed before the first call is given a null pool.
void ControlConnection::Init() {
  if (controlThreadPool == nullptr) controlThreadPool = new ConnectionThreadPool("ControlThreadPool", kMaxIdleWorkers, kWorkerStack);
  engine::addShutdownHook(shutdownHook);
}

void ControlConnection::shutdownThreads() {
  // Deleting a null pointer does nothing, so a second call is harmless, and clearing the pointer
  // lets a later Init build a new pool.
  delete controlThreadPool;
  controlThreadPool = nullptr;
}

// ---------------------------------------------------------------------------
// Construction

ControlConnection::ControlConnection(AbstractSocket* socket, SocketReadBuffer* readBuffer,
                                     SocketWriteBuffer* writeBuffer) noexcept
    : Connection(readBuffer, writeBuffer, socket, controlThreadPool, nullptr, true, "ControlConnection"),
      m_physicalId(message::GetComponentPhysicalID()),
      m_logicalId(Platform::generateNewUniqueId()),
      m_serverHost(getRemoteHost()),
      m_serverPort(getRemotePort()),
      m_processName(message::GetProcessName() != nullptr ? message::GetProcessName() : ""),
      m_standIn(false) {
  // Host and port here are the remote end of the accepted socket, not an address that this process
  // dialled. The constructor is noexcept, so a failure in it ends the process instead of leaving
  // the ownership of socket and buffers in doubt.
  messagingLog(LoggingService::DEBUG, "ControlConnection(accepted connection, from %s:%d)[%p] - connected",
               m_serverHost, m_serverPort, static_cast<void*>(this));
}

// Creates the socket with the default timeout. The process name falls back from the argument to
// the component's own name and then to an empty string, so a null is never stored.
ControlConnection::ControlConnection(const char* host, int port, const char* processName)
    : Connection(new TCPSocket(host, static_cast<unsigned short>(port),
                               static_cast<unsigned>(TimeoutHelper::getTimeoutInMillis(TimeoutHelper::TIMEOUT_DEFAULT))),
                 controlThreadPool, nullptr, false, "ControlConnection"),
      m_physicalId(message::GetComponentPhysicalID()),
      m_logicalId(Platform::generateNewUniqueId()),
      m_serverHost(host != nullptr ? host : ""),
      m_serverPort(port),
      m_processName(processName != nullptr          ? processName
                    : message::GetProcessName() != nullptr ? message::GetProcessName()
                                                           : ""),
      m_standIn(false) {
  messagingLog(LoggingService::DEBUG, "ControlConnection(%s, %d)[%p] - connected", m_serverHost, m_serverPort,
               static_cast<void*>(this));
}

ControlConnection::ControlConnection(const char* serverHost, int serverPort, const char* processName,
                                     ComponentIDTuple localIds)
    : Connection(serverHost, serverPort),
      m_physicalId(localIds.physicalId),
      m_logicalId(localIds.logicalId),
      m_serverHost(serverHost != nullptr ? serverHost : ""),
      m_serverPort(serverPort),
      m_processName(processName != nullptr ? processName : ""),
      m_standIn(true) {}

ControlConnection::~ControlConnection() = default;

// Opens a connection and returns it only when both ends have been told of each other. A failure at
// any step drops the connection and reaches the caller as a translated exception.
IntrusivePtr<ControlConnection> ControlConnection::getConnection(const char* host, int port, const char* reason,
                                                                 const char* processName) {
  IntrusivePtr<ControlConnection> connection;
  try {
    connection = make<ControlConnection>(reason, host, port, processName);
    // Has to come before the two requests below: it sends the greeting that the peer skips before
    // it reads requests, and it starts this side.
    connection->negotiate(true);
    // Gives the peer this side's ids, under which it registers its end. The next two lines do the
    // same here with the peer's ids.
    connection->setSingletonControlConnection(false, false);
    ComponentIDTuple ids = connection->getRemoteIDs();
    Endpoint::setControlConnection(ids, connection, false, {});
    return connection;
  } catch (...) {
    // Drops the reference before the translation, which always leaves by an exception, so no
    // return is needed after it.
    connection.reset();
    transformExceptionStatic();
  }
}

IntrusivePtr<ControlConnection> ControlConnection::getConnection(Values& values, unsigned index, const char* reason,
                                                                 bool) {
  // Three values from index on choose the connection: a flag, a host and a port. For addChannels
  // index is 1, so at least 4 values are needed; for removeAllChannels it is 0, so 3 are enough.
  need(values, index + 3);
  // True means the connection the request came in on; host and port are then not read.
  if (values[index]->getBoolean()) return IntrusivePtr<ControlConnection>(this, reason);
  const char* host = values[index + 1]->getString();
  const int port = static_cast<int>(values[index + 2]->getInteger32());
  // A peer's request must not make this process dial wherever it names.
  AllowedPeers::check(host, port);
  // The new connection is given this connection's process name, so it answers getProcessName as
  // this one does.
  return getConnection(host, port, reason, m_processName.c_str());
}

void ControlConnection::negotiate(bool openedHere) {
  {
    // The flags are reset before start() or the first read, so that a pending flag set by a later
    // request is not wiped out here.
    AutoMutex lock(&m_proxyMutex);
    m_receiverPending = false;
    m_senderPending = false;
    m_openedHere = openedHere;
  }
  const size_t greeting = std::strlen(controlConnectionMagic);
  if (openedHere) {
    {
      // The write mutex keeps magic, space and flush together, with no other output in between.
      AutoMutex lock(&writeMutex());
      writeBuffer()->putBytes(controlConnectionMagic, static_cast<int>(greeting));
      writeBuffer()->putBytes(" ", 1);
      writeBuffer()->flush();
    }
    start();
  } else {
    // The magic has 23 characters, so 24 bytes are read with the space. The array holds 25, since
    // sizeof already counts the terminating zero. Without this step the greeting would be parsed
    // as the start of the first request.
    char skipped[sizeof controlConnectionMagic + 1];
    readBuffer()->getBytes(static_cast<unsigned>(greeting + 1), skipped, true, 0);
  }
}

bool ControlConnection::isOpenedHere() const {
  // Takes m_proxyMutex itself, because negotiate writes the flag under that lock.
  AutoMutex lock(&m_proxyMutex);
  return m_openedHere;
}

bool ControlConnectionHandler::handle(SocketReadBuffer* readBuffer, SocketWriteBuffer* writeBuffer,
                                      AbstractSocket* socket) {
  // Only the allocation can throw, and then the dispatcher still owns them.
  IntrusivePtr<ControlConnection> connection(new ControlConnection(socket, readBuffer, writeBuffer),
                                             "ControlConnectionHandler::handle");
  // The lambda borrows the local pointer by reference. Negotiation must finish before readJob,
  // which would otherwise meet the greeting.
  connection->serveAccepted([&connection] {
    connection->negotiate(false);
    connection->readJob();
  });
  return false;
}

void ControlConnection::close() {
  if (!m_standIn && isOpenedHere() && !isClosed()) {
    try {
      ResponseExchangeRequest exchange(new ResponseExchange("close"));
      Values none;
      request(exchange, "close", none, getRequestTimeout(), false);
    } catch (...) {
      // The peer closes its socket before it answers: the usual outcome.
    }
  }
  Connection::close();
}

// ---------------------------------------------------------------------------
// Client side

Response* ControlConnection::request(ResponseExchangeRequest& exchange, const char* name, Values& values,
                                     long timeoutMs, bool noWait) {
  // The answer is reached through exchange: callers keep that object in scope while they read the
  // values and do not delete the Response.
  Request outgoing(name, values);
  return sendRequest(exchange, outgoing, timeoutMs, noWait);
}

void ControlConnection::ping() {
  ResponseExchangeRequest exchange(new ResponseExchange("ping"));
  Values none;
  // What counts is that an answer with at least one value arrives in time; the value itself is
  // ignored.
  needInAnswer(request(exchange, "ping", none, getRequestTimeout(), false)->getValues(), 1);
}

message::ComponentIDTuple ControlConnection::getRemoteIDs() {
  ResponseExchangeRequest exchange(new ResponseExchange("getComponentIDs"));
  Values none;
  Values& answer = request(exchange, "getComponentIDs", none, getRequestTimeout(), false)->getValues();
  needInAnswer(answer, 1);
  const uint64_t first = answer[0]->getInteger64();
  // An answer with a single id uses it for both parts: 7 alone gives (7, 7), while 7 and 9 give
  // (7, 9). getComponentIDs is stricter and rejects an answer with fewer than two.
  return ComponentIDTuple(first, answer.count() > 1 ? answer[1]->getInteger64() : first);
}

message::ComponentIDTuple ControlConnection::getComponentIDs() {
  ResponseExchangeRequest exchange(new ResponseExchange("getComponentIDs"));
  Values none;
  Values& answer = request(exchange, "getComponentIDs", none, getRequestTimeout(), false)->getValues();
  needInAnswer(answer, 2);
  return ComponentIDTuple(answer[0]->getInteger64(), answer[1]->getInteger64());
}

std::string ControlConnection::getProcessName() {
  if (m_standIn) return m_processName;
  ResponseExchangeRequest exchange(new ResponseExchange("getProcessName"));
  Values none;
  Values& answer = request(exchange, "getProcessName", none, getRequestTimeout(), false)->getValues();
  needInAnswer(answer, 1);
  const char* name = answer[0]->getString();
  return name != nullptr ? name : "UnknownProcessName";
}

bool ControlConnection::booleanRequest(const char* name) {
  ResponseExchangeRequest exchange(new ResponseExchange(name));
  Values none;
  Values& answer = request(exchange, name, none, getRequestTimeout(), false)->getValues();
  needInAnswer(answer, 1);
  return answer[0]->getBoolean();
}

bool ControlConnection::isSender() { return booleanRequest("isSender"); }
bool ControlConnection::isReceiver() { return booleanRequest("isReceiver"); }
bool ControlConnection::isStillConnectedSender() { return booleanRequest("isStillConnectedSender"); }
bool ControlConnection::isStillConnectedReceiver() { return booleanRequest("isStillConnectedReceiver"); }

void ControlConnection::setSingletonControlConnection(bool a, bool b) {
  ResponseExchangeRequest exchange(new ResponseExchange("setSingletonControlConnection"));
  Values values;
  // The order is physical id, flag, logical id. The peer uses the physical id for both when the
  // third value is absent, so the logical id must stay in third place.
  values.add(new Value(static_cast<unsigned long>(m_physicalId)));
  values.add(new Value(a && b));
  values.add(new Value(static_cast<unsigned long>(m_logicalId)));
  request(exchange, "setSingletonControlConnection", values, getRequestTimeout(), false);
}

void ControlConnection::sendAck(uint64_t seq, bool nak, uint64_t extra, bool noWait) {
  ResponseExchangeRequest exchange(new ResponseExchange("sendAck"));
  Values values;
  // The peer reads these by position as sequence number, nak and extra, and refuses the request if
  // fewer than three arrive.
  values.add(new Value(static_cast<unsigned long>(seq)));
  values.add(new Value(nak));
  values.add(new Value(static_cast<unsigned long>(extra)));
  request(exchange, "sendAck", values, getRequestTimeout(), noWait);
}

void ControlConnection::requestAck(bool noWait, int timeoutMs, uint64_t upTo) {
  ResponseExchangeRequest exchange(new ResponseExchange("requestAck"));
  Values values;
  // Zero means no particular message and is sent as an empty value list, which makes the peer call
  // sendRequestedAck. Any other number is sent and leads to acknowledgeWhenDelivered with it.
  if (upTo != 0) values.add(new Value(static_cast<unsigned long>(upTo)));
  // A negative timeout selects the default; zero is passed on as it is.
  request(exchange, "requestAck", values, timeoutMs < 0 ? getRequestTimeout() : timeoutMs, noWait);
}

void ControlConnection::sendError(uint64_t seq, int level, const char* text) {
  ResponseExchangeRequest exchange(new ResponseExchange("sendError"));
  Values values;
  values.add(new Value(static_cast<unsigned long>(seq)));
  values.add(new Value(static_cast<unsigned int>(level)));
  values.add(new Value(text));
  request(exchange, "sendError", values, getRequestTimeout(), false);
}

void ControlConnection::addChannels(const std::vector<std::string>& channels,
                                    const IntrusivePtr<ControlConnection>& via) {
  sendChannelRequest("addChannels", &channels, via);
}

void ControlConnection::removeChannels(const std::vector<std::string>& channels,
                                       const IntrusivePtr<ControlConnection>& via) {
  sendChannelRequest("removeChannels", &channels, via);
}

void ControlConnection::removeAllChannels(const IntrusivePtr<ControlConnection>& via) {
  sendChannelRequest("removeAllChannels", nullptr, via);
}

void ControlConnection::sendChannelRequest(const char* name, const std::vector<std::string>* channels,
                                           const IntrusivePtr<ControlConnection>& via) {
  ResponseExchangeRequest exchange(new ResponseExchange(name));
  Values values;
  // The channel list, if there is one, comes before the three connection values. The serving side
  // relies on this: it looks for them at index 1, or at index 0 for removeAllChannels.
  if (channels != nullptr) values.add(convertFromChannelList(*channels));
  try {
    addConnectionParameters(via, values);
  } catch (...) {
    // request() is not reached on this path, so the channel list already added has to be freed
    // here.
    deleteValues(values);
    throw;
  }
  request(exchange, name, values, getRequestTimeout(), false);
}

void ControlConnection::setRemoteReceiverPending(bool pending) {
  // While the flag is true, the peer's waitForReceiverProxy blocks instead of reporting at once
  // that there is no proxy.
  ResponseExchangeRequest exchange(new ResponseExchange("setReceiverPending"));
  Values values;
  values.add(new Value(pending));
  request(exchange, "setReceiverPending", values, getRequestTimeout(), false);
}

void ControlConnection::disconnectSender(bool clean, const char* reason) {
  ResponseExchangeRequest exchange(new ResponseExchange("disconnectSender"));
  Values values;
  // Order matters: the peer reads the clean flag first and the reason second. A peer without a
  // sender proxy still answers normally.
  values.add(new Value(clean));
  values.add(new Value(reason));
  request(exchange, "disconnectSender", values, getRequestTimeout(), false);
}

void ControlConnection::disconnectReceiver(bool clean, const char* reason) {
  ResponseExchangeRequest exchange(new ResponseExchange("disconnectReceiver"));
  Values values;
  values.add(new Value(clean));
  values.add(new Value(reason));
  request(exchange, "disconnectReceiver", values, getRequestTimeout(), false);
}

void ControlConnection::connectForSending(message::MessageSenderInterface* sender,
                                          const std::vector<std::string>& channels, bool& out) {
  ComponentIDTuple scratch;
  // Connecting happens before the lock is taken, so requests that need m_proxyMutex can be served
  // in the meantime.
  IntrusivePtr<MessageReceiver_Proxy> proxy = MessageReceiver_Proxy::connect(
      IntrusivePtr<ControlConnection>(this, "ControlConnection"), {}, sender, scratch, channels, out);
  AutoMutex lock(&m_proxyMutex);
  m_receiverProxy.swap(proxy);
  // The previous proxy is released after the lock (proxy's destructor).
  lock.release();
}

// ---------------------------------------------------------------------------
// Proxies and pending flags

void ControlConnection::setSenderPending(bool pending) {
  AutoMutex lock(&m_proxyMutex);
  m_senderPending = pending;
  // Waiters for either proxy share this one condition, so a broadcast is needed: waking a single
  // thread could pick one that waits for the other flag. Setting the flag wakes nobody, since
  // waiters only look for false.
  if (!pending) m_proxyCondition.broadcast();
}

void ControlConnection::setReceiverPending(bool pending) {
  AutoMutex lock(&m_proxyMutex);
  m_receiverPending = pending;
  if (!pending) m_proxyCondition.broadcast();
}

void ControlConnection::setSenderProxy(const IntrusivePtr<MessageSender_Proxy>& proxy) {
  // Locals are destroyed in reverse order, so declaring this before the lock means that a last
  // reference runs the proxy's destructor with m_proxyMutex free.
  IntrusivePtr<MessageSender_Proxy> previous;  // released after the lock
  AutoMutex lock(&m_proxyMutex);
  previous = m_senderProxy;
  m_senderProxy = proxy;
  // A proxy that arrives ends the pending state and wakes the waiters. Storing null leaves the
  // flag set, so they go on waiting for a real proxy or the timeout.
  if (proxy && m_senderPending) {
    m_senderPending = false;
    m_proxyCondition.broadcast();
  }
}

void ControlConnection::setReceiverProxy(const IntrusivePtr<MessageReceiver_Proxy>& proxy) {
  IntrusivePtr<MessageReceiver_Proxy> previous;  // released after the lock
  AutoMutex lock(&m_proxyMutex);
  previous = m_receiverProxy;
  m_receiverProxy = proxy;
  if (proxy && m_receiverPending) {
    m_receiverPending = false;
    m_proxyCondition.broadcast();
  }
}

namespace {

// Waits on condition while flag is set, at most timeoutMs (0: no limit).
void waitWhilePending(Condition& condition, const bool& flag, long timeoutMs) {
  // The flag is a reference and is tested again after each wakeup, because a wakeup may be
  // spurious or meant for the other flag.
  if (timeoutMs <= 0) {
    while (flag) condition.wait();
    return;
  }
  // One deadline is fixed up front, so repeated wakeups cannot stretch the wait: with 5000 ms, a
  // wakeup after 2000 leaves 3000, not another 5000.
  const uint64_t deadline = deadlineAfter(static_cast<uint64_t>(timeoutMs));
  while (flag && Platform::sysTime() < deadline) condition.timedwait(deadline);
}

}  // namespace

IntrusivePtr<MessageSender_Proxy> ControlConnection::waitForSenderProxy(const char* who) {
  AutoMutex lock(&m_proxyMutex);
  waitWhilePending(m_proxyCondition, m_senderPending, getRequestTimeout());
  // May be null, either because no setup was pending or because the wait timed out, so callers
  // must test it. The returned reference keeps the proxy alive after the lock is gone.
  return IntrusivePtr<MessageSender_Proxy>(m_senderProxy.get(), who);
}

IntrusivePtr<MessageReceiver_Proxy> ControlConnection::waitForReceiverProxy(const char* who) {
  AutoMutex lock(&m_proxyMutex);
  waitWhilePending(m_proxyCondition, m_receiverPending, getRequestTimeout());
  return IntrusivePtr<MessageReceiver_Proxy>(m_receiverProxy.get(), who);
}

IntrusivePtr<MessageReceiver_Proxy> ControlConnection::getReceiverProxy(const char* who) {
  AutoMutex lock(&m_proxyMutex);
  // Unlike waitForReceiverProxy this returns at once, with null if no proxy is set, even while one
  // is pending.
  return IntrusivePtr<MessageReceiver_Proxy>(m_receiverProxy.get(), who);
}

// ---------------------------------------------------------------------------
// Channel lists and connection parameters

Value* ControlConnection::convertFromChannelList(const std::vector<std::string>& channels) {
  Values elements;
  for (const std::string& channel : channels) elements.add(new Value(channel.c_str()));
  // A non-empty list ends with a null element: two names are sent as three elements, while an
  // empty list stays empty.
  if (!channels.empty()) elements.add(new Value(static_cast<const char*>(nullptr)));
  return new Value(elements, Value::STRING);
}

std::vector<std::string> ControlConnection::convertToChannelList(Value* value) {
  std::vector<std::string> channels;
  Values& elements = value->getValueList();
  for (unsigned long i = 0; i < elements.count(); ++i) {
    const char* name = elements[i]->getString();
    // Skips the null that ends a list, so a converted list comes back with the same names. An
    // empty name is not null and is kept; getChannelsString shows it as all channels.
    if (name != nullptr) channels.emplace_back(name);
  }
  return channels;
}

std::string ControlConnection::getChannelsString(const std::vector<std::string>& channels) {
  std::string text;
  for (const std::string& channel : channels) {
    // Testing text for the separator works because no piece is ever empty: the list "", "x" gives
    // "all channels, x".
    if (!text.empty()) text += ", ";
    text += channel.empty() ? "all channels" : channel;
  }
  return text;
}

void ControlConnection::addConnectionParameters(const IntrusivePtr<ControlConnection>& via, Values& values) {
  // The peer is to dial the host and port of via itself. An accepted connection holds only the
  // remote end of its socket, so it is refused before any value is added.
  if (via && !via->isOpenedHere()) throw MessagingException("Cannot pass an incoming connection to a remote component");
  // Without via the values are true, null and 0, which tell the peer to use the connection the
  // request arrives on. With via they are false, its host and its port, as getConnection(values,
  // ...) reads them.
  values.add(new Value(!via));
  values.add(new Value(via ? via->m_serverHost.c_str() : nullptr));
  values.add(new Value(static_cast<unsigned int>(via ? via->m_serverPort : 0)));
}

// ---------------------------------------------------------------------------
// Errors

void ControlConnection::transformException() { transformExceptionStatic(); }

// Call this only from inside a catch block: the bare throw picks up the exception being handled,
// and with none active the program would terminate. It never returns normally.
void ControlConnection::transformExceptionStatic() {
  try {
    throw;
  } catch (const SocketException& e) {
    messagingLog(LoggingService::DEBUG, "Transforming exception:Socket to Messaging %s", e.what());
    throw MessagingException(e.what());
  } catch (const RequestTimeoutException& e) {
    messagingLog(LoggingService::DEBUG, "Transforming exception: Timeout to Messaging timeout %s", e.what());
    throw message::TimeoutException(e.what());
  } catch (const ResponseException& e) {
    messagingLog(LoggingService::DEBUG, "Transforming exception: Response to messaging %s", e.what());
    throw MessagingException(e.what());
  } catch (const std::exception& e) {
    messagingLog(LoggingService::DEBUG, "Transforming exception: No translation for %s", e.what());
    // A bare throw keeps the exception's real type, where throwing e would cut it down to
    // std::exception.
    throw;
  }
}

void ControlConnection::transformRequestException() {
  try {
    throw;
  } catch (const MessagingException& e) {
    // The extra value marks the error as a messaging one, beside the text in the exception itself.
    Values values;
    values.add(new Value("Messaging"));
    throw ResponseException(e.what(), values);
  } catch (...) {
    // Passed on unchanged: the runner answers with its text.
  }
}

// ---------------------------------------------------------------------------
// Serving requests

Response* ControlConnection::handleRequest(Request* incoming, bool&) {
  const char* name = incoming->getName();
  // handleNamed looks at name[0] and compares with strcmp, so a null name must be stopped here.
  if (name == nullptr || *name == '\0') throw ResponseException("Request not recognised");
  return handleNamed(name, incoming->getValues());
}

namespace {

Response* answer(Value* value) {
  Values values;
  values.add(value);
  return new Response(values);
}

Response* noAnswer() { return new Response(); }

}  // namespace

Response* ControlConnection::handleNamed(const char* name, Values& values) {
  // Candidates by the first letter and, among the s-names, the fifth.
  switch (name[0]) {
    case 'p':
      if (std::strcmp(name, "ping") == 0) return answer(new Value(static_cast<unsigned long>(m_physicalId)));
      break;
    case 'g':
      if (std::strcmp(name, "getPhysicalID") == 0) return answer(new Value(static_cast<unsigned long>(m_physicalId)));
      if (std::strcmp(name, "getComponentIDs") == 0) {
        Values ids;
        ids.add(new Value(static_cast<unsigned long>(m_physicalId)));
        ids.add(new Value(static_cast<unsigned long>(m_logicalId)));
        return new Response(ids);
      }
      if (std::strcmp(name, "getProcessName") == 0) return answer(new Value(m_processName.c_str()));
      break;
    case 'i':
      if (std::strcmp(name, "isSender") == 0 || std::strcmp(name, "isReceiver") == 0) return answer(new Value(true));
      if (std::strcmp(name, "isStillConnectedSender") == 0) {
        // A sender still being set up counts as connected, so a peer that asks during the setup is
        // not told that the link is gone.
        AutoMutex lock(&m_proxyMutex);
        return answer(new Value(m_senderProxy || m_senderPending));
      }
      if (std::strcmp(name, "isStillConnectedReceiver") == 0) {
        AutoMutex lock(&m_proxyMutex);
        return answer(new Value(m_receiverProxy || m_receiverPending));
      }
      break;
    case 'a':
      if (std::strcmp(name, "addChannels") == 0) return channelRequest(name, values);
      break;
    case 'r':
      if (std::strcmp(name, "removeChannels") == 0 || std::strcmp(name, "removeAllChannels") == 0)
        return channelRequest(name, values);
      if (std::strcmp(name, "requestAck") == 0) {
        IntrusivePtr<MessageSender_Proxy> proxy = waitForSenderProxy("requestAckImpl");
        if (!proxy) throw ResponseException("Not connected");
        if (values.count() == 0) {
          proxy->sendRequestedAck();
        } else {
          proxy->acknowledgeWhenDelivered(values[0]->getInteger64());
        }
        return noAnswer();
      }
      break;
    case 'd':
      if (std::strcmp(name, "disconnectReceiver") == 0) {
        need(values, 2);
        const bool clean = values[0]->getBoolean();
        const char* reason = values[1]->getString();
        IntrusivePtr<MessageReceiver_Proxy> proxy = waitForReceiverProxy("disconnectReceiverImpl");
        // With no proxy there is nothing to disconnect, so the request still succeeds.
        // Acknowledgements and errors, which need a proxy to act on, fail with "Not connected"
        // instead.
        if (proxy) proxy->disconnectFromRemote(clean, reason, false);
        return noAnswer();
      }
      if (std::strcmp(name, "disconnectSender") == 0) {
        need(values, 2);
        const bool clean = values[0]->getBoolean();
        const char* reason = values[1]->getString();
        IntrusivePtr<MessageSender_Proxy> proxy = waitForSenderProxy("disconnectSenderImpl");
        if (proxy) proxy->disconnectFromRemote(clean, reason, false);
        return noAnswer();
      }
      break;
    case 'c':
      if (std::strcmp(name, "close") == 0) {
        // Names the base class on purpose: ControlConnection::close on the side that opened the
        // connection would send a close request back to the peer.
        Connection::close();
        return noAnswer();
      }
      break;
    case 's':
      // A name of four characters has only its terminating zero at name[4], and for a shorter one
      // the index would be past the end.
      if (std::strlen(name) <= 4) break;
      // For example, sendAck has 'A' in this place, sendError 'E', setSingletonControlConnection
      // 'i' and setReceiverPending 'e'. A new s-name needs a case for its own fifth letter.
      switch (name[4]) {
        case 'i':
          if (std::strcmp(name, "setSingletonControlConnection") == 0) return setSingletonControlConnectionImpl(values);
          break;
        case 'A':
          if (std::strcmp(name, "sendAck") == 0) {
            need(values, 3);
            IntrusivePtr<MessageReceiver_Proxy> proxy = waitForReceiverProxy("sendAckImpl");
            if (!proxy) throw ResponseException("Not connected");
            // sendAckLocked is called with the proxy's mutex held. The lock is declared after
            // proxy, so it is released before the reference that keeps the mutex alive.
            AutoMutex lock(&proxy->mutex());
            proxy->sendAckLocked(values[0]->getInteger64(), values[1]->getBoolean(), values[2]->getInteger64());
            return noAnswer();
          }
          break;
        case 'E':
          if (std::strcmp(name, "sendError") == 0) {
            need(values, 3);
            IntrusivePtr<MessageReceiver_Proxy> proxy = waitForReceiverProxy("sendErrorImpl");
            if (!proxy) throw ResponseException("Not connected");
            proxy->sendErrorImpl(values[0]->getInteger64(), static_cast<int>(values[1]->getInteger32()),
                                 values[2]->getString());
            return noAnswer();
          }
          break;
        case 'e':
          if (std::strcmp(name, "setReceiverPending") == 0) {
            need(values, 1);
            setReceiverPending(values[0]->getBoolean());
            return noAnswer();
          }
          break;
        default:
          break;
      }
      break;
    default:
      break;
  }
  throw ResponseException("Request not recognised");
}

Response* ControlConnection::setSingletonControlConnectionImpl(Values& values) {
  need(values, 1);
  const uint64_t physical = values[0]->getInteger64();
  const ComponentIDTuple ids(physical, values.count() >= 3 ? values[2]->getInteger64() : physical);
  IntrusivePtr<ControlConnection> self(this, "setSingletonControlConnectionImpl");
  // Ids that differ from the local ones are registered with a false flag, whatever the peer sent.
  // If they equal the local ids, the connection is registered only when the request carries a
  // flag, and that flag is passed on.
  if (ids != getLocalIds()) {
    Endpoint::setControlConnection(ids, self, false, {});
  } else if (values.count() >= 2) {
    Endpoint::setControlConnection(ids, self, values[1]->getBoolean(), {});
  }
  return noAnswer();
}

// Serves all three channel requests; a name that is neither of the two removals is treated as
// addChannels. The work is done on the target connection, which may be this one or another dialled
// at the peer's wish.
Response* ControlConnection::channelRequest(const char* name, Values& values) {
  const bool all = std::strcmp(name, "removeAllChannels") == 0;
  const bool removing = std::strcmp(name, "removeChannels") == 0;
  std::vector<std::string> channels;
  if (!all) {
    need(values, 1);
    channels = convertToChannelList(values[0]);
  }
  const unsigned index = all ? 0 : 1;
  IntrusivePtr<ControlConnection> target;
  try {
    target = getConnection(values, index, name, false);
  } catch (const ResponseException&) {
    throw;
  } catch (...) {
    transformExceptionStatic();
  }
  // Logged only when the removal acts on a connection other than the one that carried the request.
  if (removing && target.get() != this) {
    messagingLog(LoggingService::INFO,
                 "This component has received a request (from %s %s:%d) to Unsubscribe channel(s) %s on %s (%s:%d)",
                 getProcessName(), getServerHost(), getServerPort(), getChannelsString(channels),
                 target->getProcessName(), values[index + 1]->getString() != nullptr ? values[index + 1]->getString() : "",
                 static_cast<int>(values[index + 2]->getInteger32()));
  }
  // The proxy is taken from the target, not from this connection, and the wait depends on the
  // target's own pending flag.
  IntrusivePtr<MessageReceiver_Proxy> proxy = target->waitForReceiverProxy(all ? "removeAllChannelsImpl" : name);
  if (!proxy) throw ResponseException("Not connected");
  if (all) {
    proxy->removeAllChannelsImpl();
  } else if (removing) {
    proxy->removeChannelsImpl(channels);
  } else {
    proxy->addChannelsImpl(channels);
  }
  return noAnswer();
}

}  // namespace com::veloq::transport
