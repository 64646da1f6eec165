// ZavuvivivuManagementImplementation: one program's connection to one
// component (normally an engine) at a host and port, as returned by
// connectToEngine and its two siblings. It joins four roles:
//   - a user of the component's control connection (ping, what the component
//     can do, registration as an event sender);
//   - a message sender: events, injections and deletions travel as numbered
//     messages (numbers from 1; an events message of n events takes n) to the
//     component's receiver, which acknowledges each number and reports errors
//     and warnings for it through sendAck/sendError;
//   - a management proxy over HTTP (its base), plus a plain HTTP client for
//     status, information and kill;
//   - the owner of the event consumers' receiving side.
//
// Lifecycle: constructed (the component answered over HTTP and its control
// connection), init() (a full connection opens its sending side), operations,
// disconnect() (closes and drops the library's own reference). The object is
// counted; the last reference deletes it and runs disconnect again.
//
// Thread safety: every public operation may be called from any thread; each
// holds an operation count on the quiescer, which disconnect and
// senderDisconnected close for good. Messages take their number and are
// handed over under the sequence mutex, so they reach the component in order.
// Acknowledgement waits use the WakeupHeap without holding any other lock.
#ifndef VQCLIENT_ENGINECLIENT_ZAVUVIVIVUMANAGEMENTIMPLEMENTATION_H
#define VQCLIENT_ENGINECLIENT_ZAVUVIVIVUMANAGEMENTIMPLEMENTATION_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engineclient/EngineException.h"
#include "engineclient/SharedReceiver.h"
#include "engineclient/WakeupHeap.h"
#include "management/GenericComponentManagementImplementation.h"
#include "message/MessageErrorStore.h"
#include "message/MessageSenderInterface.h"
#include "platform/IntrusivePtr.h"
#include "platform/RefCountedObject.h"
#include "threads/Mutex.h"
#include "threads/Quiescer.h"
#include "threads/Thread.h"
#include "threads/ThreadLifetimeManager.h"
#include "vqengineclient/EngineClient.h"
#include "vqengineclient/EngineConnection.h"

namespace com::veloq {
class HTTPClientConnector;
class POXMap;
class POXReader;
}  // namespace com::veloq

namespace com::veloq::message {
class Message;
class MessageBatcher;
class MessageErrorStore;
class MessageReceiverRemoteInterface;
class MessagingException;
}  // namespace com::veloq::message

namespace com::veloq::transport {
class ControlConnection;
}

namespace com::veloq::engine {
class ZavuvivivuStatusImplementation;
}

namespace com::veloq::zavuvivivu::corba {

class BatcherSenderAdapter;
using engine::ZavuvivivuStatusImplementation;

class ZavuvivivuManagementImplementation : public engine::EngineManagement,
                                           public message::MessageSenderInterface,
                                           public RefCountedObject,
                                           public generic_component::corba::GenericComponentManagementImplementation {
 public:
  // Reaches the component over HTTP, then over its control connection, and
  // asks what it can do. Throws EngineException (the management proxy's
  // GenericComponentManagementException among them) or MessagingException.
  ZavuvivivuManagementImplementation(const char* host, unsigned short port, bool receiveOnly, bool monitorOnly,
                                     bool disconnectSlow, const char* processName);
  ~ZavuvivivuManagementImplementation() override;

  // Opens the sending side (unless nothing may be sent) and pings.
  void init();
  // Closes the connection and drops the library's reference; may run more
  // than once. Never throws because of a failed flush.
  void disconnect();

  // The connection that sends to receiver, counted; null when none.
  static IntrusivePtr<ZavuvivivuManagementImplementation> senderOf(
      const message::MessageReceiverRemoteInterface* receiver);

  // EngineManagement.
  void sendEvents(const event::Event* const* events) override;
  void injectVuzezezOvuver(engine::VuzezezOvuver& script) override;
  char** injectVuzezezOvuverWithWarnings(engine::VuzezezOvuver& script) override;
  char** injectVuzezezOvuverWithWarningsFilename(engine::VuzezezOvuver& script, const char* fileName) override;
  void deleteName(const char* name) override;
  void forceDeleteName(const char* name) override;
  void killName(const char* name) override;
  void deleteAll() override;
  void injectJava(const unsigned char* bytes, unsigned int length) override;
  char** injectJavaWithWarnings(const unsigned char* bytes, unsigned int length) override;
  char** injectJavaWithWarningsFilename(const unsigned char* bytes, unsigned int length,
                                        const char* fileName) override;
  using engine::EngineManagement::injectVIZ;
  void injectVIZ(const unsigned char* bytes, unsigned int length, const char* fileName) override;
  char** injectVIZWithWarnings(const unsigned char* bytes, unsigned int length) override;
  char** injectVIZWithWarningsFilename(const unsigned char* bytes, unsigned int length,
                                       const char* fileName) override;
  event::EventSupplier* connectEventConsumer(event::EventConsumer* consumer, const char* const* channels,
                                             bool disconnectSlow) override;
  event::EventSupplier* connectEventConsumer(event::EventConsumer* consumer, const char* const* channels) override;
  bool attachAsEventConsumerTo(engine::EngineManagement* source, const char* const* channels, bool disconnectSlow,
                               ConnectMode mode) override;
  bool attachAsEventConsumerTo(const char* host, int port, const char* const* channels, bool disconnectSlow,
                               ConnectMode mode) override;
  void detachAsEventConsumerFrom(engine::EngineManagement* source, const char* const* channels,
                                 ConnectMode mode) override;
  void detachAsEventConsumerFrom(const char* host, int port, const char* const* channels, ConnectMode mode) override;
  void sendEventsNoBatching(const event::Event* const* events) override;
  void flushEvents() override;
  engine::EngineInfo* inspectEngine() override;
  // Pings over the control connection, reopening it when it was dropped.
  void ping() override;
  // A ping without reopening: false instead of an EngineException.
  bool isConnected() override;
  void setReceiverConnections(const std::vector<engine::EngineConnection>& connections) override;
  std::vector<engine::EngineConnection> getReceiverConnections() override;

  // The sender role, called by the messaging layer.
  void sendAck(unsigned long sequence, bool replay, unsigned long third) override;
  void sendError(unsigned long sequence, ErrorLevel level, const char* text) override;
  // All three refused with MessagingException.
  void addChannels(const std::vector<std::string>& channels) override;
  void removeChannels(const std::vector<std::string>& channels) override;
  void removeAllChannels() override;
  message::ComponentIDTuple getComponentIDs() const override;

  // The engine's status (GET /zavuvivivu/status); the caller owns it.
  ZavuvivivuStatusImplementation* createStatus();
  // GET /zavuvivivu/ping.
  void zavuvivivuPing();
  // Pings, then answers the component's physical id.
  uint64_t getRemotePhysicalComponentID();
  // Applies the keep-alive start rule.
  void idle();
  // The component's receiver has gone: waits fail, the connection closes.
  void senderDisconnected(const char* reason);
  // Logs format with e's text at e's level, WARN when it carries none.
  static void logMessagingException(const char* format, const message::MessagingException& e);

  // The acknowledgement waits, for tests of the numbering.
  WakeupHeap<uint64_t>& acknowledgements() { return m_acknowledgements; }
  // Whether the keep-alive thread has been started, for tests of its rule.
  bool keepingAlive() { return m_keepAlive.get()->started(); }

 private:
  class KeepAliveThread : public Thread {
   public:
    explicit KeepAliveThread(ZavuvivivuManagementImplementation* connection);
    void* run() override;

   private:
    ZavuvivivuManagementImplementation* m_connection;
  };

  // One table row of the ordered requests.
  struct RequestTexts;
  static const RequestTexts injectRozTexts, injectJavaTexts, injectVizTexts, deleteNameTexts, forceDeleteTexts,
      deleteAllTexts;

  void pingInternal(bool reopen);
  void applyKeepAliveRule();
  const char* controlName() const;
  IntrusivePtr<message::MessageReceiverRemoteInterface> currentReceiver();
  // Asks the engine to acknowledge sequence once handled rather than on
  // its timer; failures are left to the wait that follows.
  void askForAcknowledgement(uint64_t sequence);
  // askForAcknowledgement, then waits until sequence is acknowledged;
  // EngineException, naming the endpoint, when the connection fails first.
  // Under an answer limit (HTTPClientConnector::answerLimitMs) the engine
  // is pinged on its HTTP port every kLifeCheckMs (sooner when less than
  // twice that is left of the limit) while no acknowledgement
  // comes; one that has not been heard of for the limit (from when the
  // request went out, then from its last answer to a ping) ends the wait, with
  // "the server may still <pending>" when pending is not empty (a request
  // sent whole), and the connection is silent from then on.
  void waitForAcknowledgement(uint64_t sequence, const std::string& pending = "");
  // "host:port" of the engine.
  std::string endpoint() const;
  // The failure of a request whose connection closed (when: "before its
  // answer came"), naming the engine and why the connection went.
  EngineException lostConnection(const std::string& when);
  // Numbers and sends one ordered request (inject or delete); returns its
  // number once acknowledged.
  // pending: what the engine may still do when its answer does not come.
  template <typename Make>
  uint64_t orderedRequest(const RequestTexts& texts, Make make, const std::string& pending);
  char** inject(const RequestTexts& texts, int type, const unsigned char* bytes, unsigned int length,
                const char* fileName);
  void deleteRequest(const RequestTexts& texts, int type, const char* name);
  // The warnings of sequence, or EngineExceptionWarnings with its errors.
  char** injectResult(uint64_t sequence);
  // Throws EngineException when an error was stored for sequence; logs the
  // warnings.
  void deleteResult(uint64_t sequence);
  void refuseSend(const char* refusal, const char* noReceiver);
  // The failure of a request only an engine answers, made to a component
  // that is none: refusal and " (the component on <host>:<port> is a
  // <type>)". Not logged: the caller's failure says it, once.
  [[noreturn]] void refuseNotAnEngine(const std::string& refusal);
  // The four attach and detach forms: a source connection of this library
  // (host null) or a host and port; attach false sends removals.
  void attachOrDetachAsEventConsumer(engine::EngineManagement* source, const char* host, int port,
                                     const char* const* channels, bool attach, bool disconnectSlow,
                                     ConnectMode mode);
  // "host [disconnectSlow ][parallel ]port" of a receive-connection line.
  static std::string receiveConnectionPrefix(const std::string& host, int port, bool disconnectSlow,
                                             ConnectMode mode);
  // GET uri of the engine's pages, checked as a veloq-response map.
  template <typename Build>
  auto readEngineDocument(const char* what, const char* uri, const char* unexpected, Build build);
  // Inside a catch block: throws the HTTP, XML or engine failure being
  // handled on as an EngineException ("unexpected" for anything else),
  // logging it at DEBUG only; an answer that did not come leaves the
  // connection silent.
  [[noreturn]] void rethrowHTTPFailure(const char* unexpected);
  void closeQuiescer();
  void stopBatcher();

  ThreadLifetimeManager m_keepAlive;
  IntrusivePtr<transport::ControlConnection> m_control;
  std::unique_ptr<HTTPClientConnector> m_http;
  bool m_isReceiver = false;
  bool m_isSender = false;
  bool m_isZavuvivivu = false;
  Quiescer m_quiescer{"ZavuvivivuManagementImplementation::m_quiescer"};
  message::MessageErrorStore m_errors;
  WakeupHeap<uint64_t> m_acknowledgements;
  // How often an acknowledgement wait under an answer limit asks whether
  // the engine is alive.
  static constexpr unsigned kLifeCheckMs = 1000;
  // Set once the engine left a request unanswered for the answer limit, or
  // its connection closed under a request: disconnect then sends it nothing
  // more.
  std::atomic<bool> m_silent{false};
  // Why the engine's receiver went (senderDisconnected), for the failure.
  std::mutex m_lostMutex;
  std::string m_lostReason;
  bool m_defaultDisconnectSlow;
  Mutex m_sequenceMutex{"ZavuvivivuManagementImplementation::m_sequenceMutex"};
  // Read without the mutex by flushEvents.
  std::atomic<uint64_t> m_nextSequence{1};
  bool m_noSending;
  bool m_monitorOnly;
  std::string m_processName;
  IntrusivePtr<message::MessageBatcher> m_batcher;
  std::unique_ptr<BatcherSenderAdapter> m_batcherAdapter;
  std::string m_host;
  int m_port;
  IntrusivePtr<ZavuvivivuManagementImplementation> m_self;
  // The receiving side of every event consumer of this connection.
  IntrusivePtr<SharedReceiver> m_sharedReceiver{new SharedReceiver(), "ZavuvivivuManagementImplementation"};
  // The receiver registered for senderOf.
  message::MessageReceiverRemoteInterface* m_registeredReceiver = nullptr;
};

}  // namespace com::veloq::zavuvivivu::corba

#endif
