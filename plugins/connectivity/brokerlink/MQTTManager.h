// MQTTManager: the chain manager of the brokerlink-transport library. It
// keeps one connection to one MQTT broker (Paho's asynchronous client) and
// makes one chain per channel under its channel prefix and direction: a
// channel "mqtt:a/b" the host consumes becomes the chain "FromMQTT[a/b]",
// whose transport subscribes the topic (or filter) a/b; one the host sends
// to becomes "ToMQTT[a/b]", whose transport publishes to a/b.
//
// Configuration (read once, in the constructor; every fault a
// std::runtime_error, see getConfigOptions.h): brokerURL (required),
// channelPrefix ("mqtt:"), certificateAuthorityFile, acceptUnrecognizedCertificates
// (false), mqttClientId (generated: "wlq" and 16 hexadecimal digits),
// cleanSession (true), and authentication {username, password (both
// required there), certificateFile, certificatePassword, privateKeyFile}.
// Exactly one chain definition is taken. Accepting unrecognised
// certificates, and a password sent to a broker URL without TLS, are logged
// at WARN. Credentials are never logged.
//
// Connection: requested at start, retried by the client library (1 to 5
// seconds) after a transient failure (logged once per outage at WARN, status
// "FAILED"; a broker that takes the TCP connection and does not answer
// within kConnectTimeoutSeconds is named as such) or a lost connection (a broker that drops every connection soon
// after taking it has its first rounds written, then a count a summary
// period); a fatal one (refused protocol, identifier,
// credentials or authorisation, a TLS failure, a refused request) is logged
// once at ERROR and stops the manager for good. Every topic the host is
// ready for is subscribed again after each connection. A subscription the
// broker refuses (its SUBACK) is fatal too; one whose connection ended
// before the answer, or before the request could be written, is not
// refused: it is made again on the next one. Status items, under
// the manager's name: ".status", ".messagesTowardsTransport",
// ".messagesTowardsHost", ".KPIs".
//
// Arriving messages: the client library's thread routes each to the
// transports of its topic and filters and queues it; the manager's delivery
// thread hands the host what has queued meanwhile (at most
// kMaxBatchTowardsHost at once), one batch per transport, so that messages
// arriving together cross the codecs and reach the engine together. Each
// channel keeps the broker's order. The library's threads never wait for
// the host: they are one receiving and one sending thread for every client
// of the process, and a host that waits for a publication's completion
// (below) waits for them. A host that falls behind leaves the messages
// queued in the manager: the subscriptions are QoS 0, so a message the
// library has read is nowhere else. The queue holds each message as its
// bytes (ArrivalQueue); the message the host gets is made as its batch is
// taken, and a batch holds at most kMaxBatchBytesTowardsHost of records. A
// message's bytes are counted from its arrival until the host has taken its
// event: while it waits in the queue (its record, and the blocks' unused
// ends) and then, from its batch's take, while the host holds the event in
// its input queues (trw_begin_taken_notice: the batch's records' bytes and
// kHostMessageBytes for each, until the host has processed every event made
// of it). Once those counts reach
// kMaxHeldArrivalBytes, what arrives is dropped until there is room again:
// the first drop is logged at WARN, and how many were dropped once a second
// has passed without a drop (every ten seconds while the dropping goes on),
// by the delivery thread, busy or idle. A block goes back to the system as
// soon as its messages are taken, but for the few the queue keeps for the
// next messages; once a backlog has drained from the queue and from the
// host, those and what the allocator keeps free are given back too.
//
// Publishing blocks the sender while 1000 sends are outstanding or
// subscriptions are pending, and while the client is disconnected; shutdown
// releases every blocked sender.
//
// Thread safety: the host's threads call start, shutdown, the channel
// listener and the publishing; the client library's threads run every
// callback. mutex guards the chain and subscription tables and is the lock
// of every wait (in slices of at most 10 seconds, after each of which a
// waiter that still waits says so in the log). The client library calls
// back holding a lock of its own and the callbacks take mutex, so no host
// thread calls the client while it holds mutex. arrivalsMutex guards the
// queue of arrivals and its counts; deliveringMutex is held while the
// delivery thread takes and hands on a batch, so that a channel's end,
// which takes it, leaves no message for a transport that goes.
#ifndef VQ_BROKERLINK_MQTTMANAGER_H
#define VQ_BROKERLINK_MQTTMANAGER_H

#include <MQTTAsync.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ArrivalQueue.h"
#include "connectivity/Message.h"
#include "connectivity/sdk/AbstractChainManager.h"
#include "logging/CoalescedLine.h"

namespace com::tarnwell::connectivity10_11_1::plugins::mqtt {

class MQTTTransport;

// The state of a subscription whose requester waits for the broker's answer:
// LOST when the connection ended before the answer came (not a refusal).
enum class SubscriptionStatus : int32_t { PENDING = 1, FAILED = 2, INTERRUPTED = 3, SUCCEEDED = 4, LOST = 5 };

class MQTTManager : public chainmanagers::AbstractChainManager<MQTTTransport> {
 public:
  explicit MQTTManager(const chainmanagers::ChainManagerConstructorParameters& params);
  // Shuts down first when the host did not.
  ~MQTTManager() override;

  // Registers the channel listener and connects.
  void start() override;
  // Disconnects (waiting for the broker's answer, at most a wait slice and
  // never past kStopMargin before the host's stop time-out; a wait that
  // ends without it is warned of with the count of sends dropped), destroys
  // the client, then every chain. Later calls do nothing.
  void shutdown() override;

  // For the transports.
  bool isStopped() const noexcept { return stopped; }
  // Whether a send that waits for room in the window of outstanding sends,
  // or for the connection, leaves, dropping its message: once stopped, and
  // once the host's stop has begun, so that no step of the stop (nor of a
  // start it cuts) waits on a broker that takes nothing.
  bool sendGivesWay() const;
  bool isConnected() const noexcept { return connected; }
  // Subscribes topic and returns once the broker acknowledged it (true), or
  // the connection went before the answer (false: the topic is to be
  // subscribed again once connected, as any other). Throws "Unable to
  // subscribe to topic. will never try to re-connect" on a refusal (the
  // broker's SUBACK, or the client's), "Subscription interrupted" at
  // shutdown.
  bool syncSubscribe(const std::string& topic);
  // The host is ready for topic; subscribes it now when subscribeNow and
  // connected.
  void zavuvivivuReadyHandledLocked(const std::string& topic, bool subscribeNow);
  // Publishes message's buffer payload to topic (QoS 0, not retained); throws
  // std::runtime_error for a payload of another kind.
  void deliverMessageTowardsTransport(Message& message, const std::string& topic);

  const std::string& getClientId() const noexcept { return mqttClientId; }
  const std::string& getBrokerURL() const noexcept { return brokerURL; }
  int32_t getOutstandingSends() const noexcept { return outstandingSends; }
  // Read without the lock, as the senders' quick test does.
  size_t getPendingSubscriptionCount() const noexcept { return pendingSubscriptionCount; }

  // The number of outstanding sends from which senders wait.
  static constexpr int32_t kMaxOutstandingSends = 1000;
  // The longest single wait: a waiter whose notification was missed goes on
  // after it, and one that still waits logs so. Tests shorten it to see
  // those lines; any thread may change it, a wait already begun keeps its
  // own.
  static constexpr std::chrono::milliseconds kWaitSlice{10000};
  void setWaitSlice(std::chrono::milliseconds length) noexcept { slice = length; }
  // The most arriving messages handed to the host at once.
  static constexpr size_t kMaxBatchTowardsHost = 10000;
  // The bytes of arriving messages queued for the host from which more are
  // dropped; a message that finds the queue empty is always queued. Tests
  // lower it; any thread may change it.
  // The environment variable VQ_MQTT_MAX_HELD_BYTES, a positive integer
  // number of bytes read whole (blanks around it allowed), replaces it for
  // every manager of the process; another value is warned of and ignored.
  static constexpr size_t kMaxHeldArrivalBytes = size_t{256} << 20;
  void setMaxHeldArrivalBytes(size_t bytes) noexcept { maxHeldArrivalBytes = bytes; }
  size_t getMaxHeldArrivalBytes() const noexcept { return maxHeldArrivalBytes; }
  // The bytes the queue of arrivals holds (see ArrivalQueue.h); any thread.
  size_t getHeldArrivalBytes();
  // The bytes of messages handed to the host whose events it has not taken
  // yet; any thread.
  size_t getBytesInHost() const noexcept { return inHost->bytes.load(std::memory_order_acquire); }
  // The most record bytes that one batch towards the host takes: what is
  // made of a batch on its way (the host's messages, the codecs' and the
  // events) is on top of what the bound counts.
  static constexpr size_t kMaxBatchBytesTowardsHost = size_t{8} << 20;
  // What the bound counts for a message in the host beyond its record: the
  // host's message, its metadata and the event made of it, which for a
  // message of 1 KB take about this much more than its record once the
  // allocators' rounding is in (less counted, the server grew past its
  // slack at the default bound).
  static constexpr size_t kHostMessageBytes = 1536;
  // The peak of held bytes (waiting and in the host) from which a backlog
  // that drains gives the freed memory back to the system.
  static constexpr size_t kReleaseAfterBytes = size_t{16} << 20;
  // How often the idle delivery thread looks whether the dropping has ended
  // or the host has caught up, while a drop count or a release waits for it.
  static constexpr std::chrono::milliseconds kHostCatchUpPoll{100};
  // How long the host must have held none of a drained backlog's events
  // before its memory is given back: the threads that processed them give
  // back what they keep for themselves once idle for a while, and the
  // release comes after them.
  static constexpr std::chrono::milliseconds kReleaseAfterDrained{2000};
  // The "Dropped N" line is written once no message has been dropped for
  // kDropsEndAfter, or kDropsReportEvery after the first drop it counts
  // while the dropping goes on.
  static constexpr std::chrono::milliseconds kDropsEndAfter{1000};
  static constexpr std::chrono::milliseconds kDropsReportEvery{10000};
  // How long before the host's stop time-out the wait for the broker's
  // answer to the disconnection ends (trw_host_stop_millis_left).
  static constexpr std::chrono::milliseconds kStopMargin{2000};
  // How often that wait looks for the stop's time-out while none counts.
  static constexpr std::chrono::milliseconds kStopTimeLook{100};
  // How long a connection attempt waits for the broker: the TCP connection,
  // the TLS handshake and the broker's answer to CONNECT together.
  static constexpr int kConnectTimeoutSeconds = 5;
  // A connection lost sooner than this after it was made ended quickly.
  static constexpr std::chrono::seconds kSteadyConnection{10};

 private:
  class MQTTChannelListener;

  // A receiving transport whose topic is a filter.
  class WildcardMapper {
   public:
    WildcardMapper(MQTTManager& manager, MQTTTransport* transport, const std::string& filter);
    bool matched(const std::vector<std::string>& levels) const;

    MQTTTransport* const transport;
    const std::vector<std::string> filterLevels;
  };

  // The bytes of the batches handed to the host and not taken yet: shared
  // with the notices of the batches, which the host may call after the
  // manager is gone.
  struct InHost {
    std::atomic<size_t> bytes{0};
  };
  // What a batch's notice gives back when the host has taken its events.
  struct BatchNotice {
    std::shared_ptr<InHost> inHost;
    size_t bytes;
  };
  static void batchTaken(void* notice);

  using ChainKey = std::pair<std::string, Direction>;
  // The delivery thread's loop, until shutdown stops it.
  void deliverArrivals();
  // With arrivalsMutex held: moves the oldest arrivals, at most
  // kMaxBatchTowardsHost and about kMaxBatchBytesTowardsHost, into taken,
  // counted in the host from now on; returns reportableDropsLocked().
  int64_t takeArrivalsLocked(ArrivalQueue::Taken& taken);
  // With arrivalsMutex held: the count of drops to report (and forgets it)
  // once the dropping has ended or gone on for kDropsReportEvery, else 0.
  int64_t reportableDropsLocked();
  // With arrivalsMutex held: whether a release waits and the backlog has
  // drained from the queue and from the host kReleaseAfterDrained ago (and
  // forgets it then).
  bool releaseDueLocked();
  // Gives what the allocator keeps free, for this thread and for all, back.
  static void releaseDrainedMemory();
  void reportDropped(int64_t dropped);
  // Hands taken to their transports, each transport's messages as one
  // batch, in the order of their first message; deliveringMutex is held.
  void deliverLocked(const ArrivalQueue::Taken& taken);
  // Hands taken's blocks back to the queue; once the queue has drained
  // after it and the host held kReleaseAfterBytes or more, a release waits
  // until the host has held none of its events for kReleaseAfterDrained,
  // and then the idle delivery thread gives the allocator's free memory
  // back to the system.
  void recycle(ArrivalQueue::Taken& taken);
  // Drops what waits for transport, once no message is routed to it; waits
  // for the batch being delivered.
  void forgetArrivals(MQTTTransport* transport);
  void stopDelivery();

  void connect();
  void disconnect();
  void fatalConnectionFailure(const std::string& reason);
  void transientConnectionFailure(const std::string& reason);
  // Whether the next transient failure is written (the first of an outage,
  // outside the quiet rounds).
  bool failureUnwritten() const noexcept;
  // Why the client's connection time-out ran out: whether the broker took
  // the TCP connection (probed with a connection of our own, waiting at
  // most kConnectTimeoutSeconds) and never answered, or took none; with the
  // time waited since the connection was asked for.
  std::string connectTimeoutReason() const;
  // The three requests to the client are made without mutex held.
  // subscribe: asynchronous, its token kept in pendingSubscriptions until
  // answered. requestSubscription: the request itself; its token (0 when
  // there is none) in token, the count of lost connections before it in
  // lossesBefore, its result returned.
  void subscribe(const std::string& topic);
  int requestSubscription(const std::string& topic, int& token, uint64_t& lossesBefore);
  void unsubscribe(const std::string& topic);
  // With mutex held: records the broker's answer for token; false when it
  // answered an asynchronous subscription.
  bool answerLocked(int token, SubscriptionStatus outcome);
  // With mutex held: the answer that came for token before its requester
  // recorded it; else LOST when a connection was lost since lossesBefore
  // (its answer will never come), or PENDING.
  SubscriptionStatus claimAnswerLocked(int token, uint64_t lossesBefore);
  void setPendingSubscriptionsLocked(std::list<int>&& tokens);
  // How shutdown's wait for the broker's answer to the disconnection ended
  // without it: at what the stop left (byStop) or after a wait slice.
  struct GaveUp {
    bool byStop;
    std::chrono::milliseconds waited;
  };
  // Says at WARN that the wait gave up, and how many sends the client had
  // not completed: they are dropped with it.
  void reportDisconnectionGivenUp(const GaveUp& gaveUp);
  // Waits one slice on waitOn (lock holding mutex); true when it ended at
  // its deadline.
  bool waitSlice(std::condition_variable& waitOn, std::unique_lock<std::mutex>& lock) const;
  // A sender's wait on condition (lock held, a BoundedWait): until it is
  // notified, for one slice at most, until the stop's deadline, or until
  // the send gives way; true when the slice ran out.
  bool sendWaitSlice(std::unique_lock<std::mutex>& lock);
  // What follows the prefix in channel.
  std::string topicOf(const std::string& channel) const { return channel.substr(channelPrefix.size()); }

  // Client callbacks, on the client library's threads.
  void connectionSucceedCb(MQTTAsync_successData* data);
  void connectionFailedCb(MQTTAsync_failureData* data);
  void connectionLostCb(char* cause);
  void disconnectionSucceedCb(MQTTAsync_successData* data);
  void disconnectionFailedCb(MQTTAsync_failureData* data);
  void subscribeSucceedCb(MQTTAsync_successData* data);
  void subscribeFailedCb(MQTTAsync_failureData* data);
  void unsubscribeSucceedCb(MQTTAsync_successData* data);
  void unsubscribeFailedCb(MQTTAsync_failureData* data);
  void messageReceivedCb(char* topicName, int topicLen, MQTTAsync_message* message);
  void sendSucceedCb(MQTTAsync_successData* data);
  void sendFailedCb(MQTTAsync_failureData* data);

  // Their trampolines: context is the manager.
  static void connectionLostCallback(void* context, char* cause);
  static int messageReceivedCallback(void* context, char* topicName, int topicLen, MQTTAsync_message* message);
  static void connectionSucceedCallback(void* context, MQTTAsync_successData* data);
  static void connectionFailedCallback(void* context, MQTTAsync_failureData* data);
  static void subscribeSucceedCallback(void* context, MQTTAsync_successData* data);
  static void subscribeFailedCallback(void* context, MQTTAsync_failureData* data);
  static void unsubscribeSucceedCallback(void* context, MQTTAsync_successData* data);
  static void unsubscribeFailedCallback(void* context, MQTTAsync_failureData* data);
  static void disconnectionSucceedCallback(void* context, MQTTAsync_successData* data);
  static void disconnectionFailedCallback(void* context, MQTTAsync_failureData* data);
  static void sendSucceedCallback(void* context, MQTTAsync_successData* data);
  static void sendFailedCallback(void* context, MQTTAsync_failureData* data);
  static void reconnectedCallback(void* context, char* cause);

  std::string channelPrefix;
  chainmanagers::ChainDefinition chainDefinition;
  std::string brokerURL;
  std::string username;
  std::string password;
  std::string certificateAuthorityFile;
  bool acceptUnrecognizedCertificates = false;
  std::string certificateFile;
  std::string certificatePassword;
  std::string privateKeyFile;
  std::string mqttClientId;
  bool cleanSession = true;
  MQTTAsync client = nullptr;

  std::map<ChainKey, std::shared_ptr<chainmanagers::Chain<MQTTTransport>>> chains;
  std::unordered_map<std::string, MQTTTransport*> topicTransports;
  std::map<std::string, WildcardMapper> wildcardMappers;
  std::unordered_map<std::string, bool> subscriptions;
  std::list<int> pendingSubscriptions;
  std::atomic<size_t> pendingSubscriptionCount{0};  // pendingSubscriptions.size()
  std::map<int, SubscriptionStatus> subscriptionStatus;
  std::unordered_map<int, SubscriptionStatus> unclaimedAnswers;
  uint64_t losses = 0;  // guarded by mutex: the connections lost so far

  std::mutex mutex;
  std::condition_variable condition;

  std::mutex arrivalsMutex;
  std::condition_variable arrivalsReady;
  ArrivalQueue arrivals;           // guarded by arrivalsMutex
  int64_t droppedArrivals = 0;     // guarded by arrivalsMutex: dropped, not yet reported
  // Guarded by arrivalsMutex: when the first of droppedArrivals and the
  // last drop came.
  std::chrono::steady_clock::time_point firstUnreportedDrop;
  std::chrono::steady_clock::time_point lastDrop;
  bool deliveryWaits = false;      // guarded by arrivalsMutex
  bool deliveryStopping = false;   // guarded by arrivalsMutex
  // Guarded by arrivalsMutex: a drained backlog's release waits for the
  // host; the most held here and in the host since the last release.
  bool releasePending = false;
  size_t behindPeak = 0;
  // Guarded by arrivalsMutex: since when a pending release has found the
  // backlog drained.
  std::optional<std::chrono::steady_clock::time_point> drainedSince;
  std::atomic<size_t> maxHeldArrivalBytes{kMaxHeldArrivalBytes};
  const std::shared_ptr<InHost> inHost = std::make_shared<InHost>();
  std::mutex deliveringMutex;
  std::thread deliveryThread;
  std::atomic<std::chrono::milliseconds> slice{kWaitSlice};

  std::unique_ptr<StatusReporter::StatusItem> statusItem;
  std::unique_ptr<StatusReporter::StatusItem> towardsTransportItem;
  std::unique_ptr<StatusReporter::StatusItem> towardsHostItem;
  std::unique_ptr<StatusReporter::StatusItem> kpisItem;

  std::atomic<bool> connected{false};
  std::atomic<bool> stopped{false};
  std::atomic<bool> failureReported{false};
  // A broker that drops each connection soon after taking it: once two
  // connections in a row ended within kSteadyConnection, the rounds that
  // follow (connected, lost, unable to connect) write no line of their own
  // and are counted in droppedRounds, a summary period at a time, until a
  // connection lasts. quietRounds is read by the failure callback without
  // mutex; connectedAt and lastLossQuick are guarded by mutex.
  std::atomic<bool> quietRounds{false};
  std::chrono::steady_clock::time_point connectedAt;
  bool lastLossQuick = false;
  std::optional<com::veloq::logging::CoalescedLine> droppedRounds;
  std::atomic<bool> connecting{false};
  // When connect last asked the client for a connection.
  std::atomic<std::chrono::steady_clock::time_point> attemptBegan{};
  std::atomic<int32_t> outstandingSends{0};
  std::atomic<bool> shutdownDone{false};
  // Senders between their first look at stopped and their last call of the
  // client; shutdown destroys the client once none is left.
  std::atomic<int32_t> sendersInside{0};

  std::unique_ptr<MQTTChannelListener> listener;
};

}  // namespace com::tarnwell::connectivity10_11_1::plugins::mqtt

#endif
