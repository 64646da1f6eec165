#include "MQTTManager.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>

#include "BrokerEndpoint.h"
#include "MQTTTransport.h"
#include "TlsProbe.h"
#include "TopicMatch.h"
#include "connectivity/extractors.h"
#include "connectivity/get.h"
#include "connectivity/getConfigOptions.h"
#include "connectivity/trw_chain.h"
#include "threads/BoundedWait.h"
#include "connectivity/sdk/MessageText.h"
#include "platform/FreeMemory.h"
#include "platform/Platform.h"
#include "config/EnvironmentNumber.h"

namespace com::tarnwell::connectivity10_11_1::plugins::mqtt {

namespace {

using chainmanagers::Chain;
using Clock = std::chrono::steady_clock;

// The client library's code for a request on a client that is not connected.
constexpr int kDisconnected = MQTTASYNC_DISCONNECTED;

std::string format(const char* pattern, const std::string& text, int code) {
  char line[64];
  std::snprintf(line, sizeof line, pattern, code);
  return text + line;
}

// "wlq" and the first 16 lower-case hexadecimal digits of the MD5 of a new
// unique id's and the time's decimal texts.
std::string generateClientId() {
  const std::string seed =
      std::to_string(::Platform::generateNewUniqueId()) + std::to_string(::Platform::sysTime());
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(seed.data(), seed.size(), digest, &length, EVP_md5(), nullptr) != 1) {
    throw std::runtime_error("MQTTManager could not compute an MQTT client id");
  }
  static const char kHex[] = "0123456789abcdef";
  std::string id = "wlq";
  for (unsigned int i = 0; i < 8; ++i) {
    id += kHex[digest[i] >> 4];
    id += kHex[digest[i] & 0xF];
  }
  return id;
}

MQTTAsync_responseOptions responseOptions(MQTTAsync_onSuccess* onSuccess, MQTTAsync_onFailure* onFailure,
                                          void* context) {
  MQTTAsync_responseOptions options = MQTTAsync_responseOptions_initializer;
  options.onSuccess = onSuccess;
  options.onFailure = onFailure;
  options.context = context;
  return options;
}

// The data model's name of a payload's kind.
const char* kindName(const data_t& payload) {
  unsigned tag = payload.type();
  return tag <= trw_custom ? data_t::type_names[tag] : "Unknown";
}


// Why url cannot name a broker, or empty when it can: the client library
// takes text without "://" for a host name, so a value that is no URL at all
// would be looked up as one and retried for ever.
std::string brokerURLFault(const std::string& url) {
  const size_t separator = url.find("://");
  if (separator == std::string::npos || separator == 0) return "it is not of the form <scheme>://<host>[:<port>]";
  const std::string rest = url.substr(separator + 3);
  const std::string authority = rest.substr(0, rest.find('/'));
  if (authority.empty() || authority[0] == ':') return "it names no host";
  for (const char c : url) {
    if (std::isspace(static_cast<unsigned char>(c)) != 0 || std::iscntrl(static_cast<unsigned char>(c)) != 0) {
      return "it holds a blank or a control character";
    }
  }
  const size_t colon = authority.rfind(':');
  if (colon != std::string::npos && authority.find(']', colon) == std::string::npos) {
    const std::string port = authority.substr(colon + 1);
    char* end = nullptr;
    const long number = std::strtol(port.c_str(), &end, 10);
    if (port.empty() || *end != '\0' || !std::isdigit(static_cast<unsigned char>(port[0])) || number < 1 ||
        number > 65535) {
      return "its port is not a number from 1 to 65535";
    }
  }
  return "";
}

}  // namespace

// The listener through which the host tells of channels under the prefix.
class MQTTManager::MQTTChannelListener : public chainmanagers::ChannelLifecycleListener {
 public:
  explicit MQTTChannelListener(MQTTManager* manager) : manager(manager) {}
  void onChannelCreated(const std::string& channel, Direction direction) override;
  void onChannelDestroyed(const std::string& channel, Direction direction) override;

 private:
  void createMqttTransport(const std::string& channel, Direction direction);

  MQTTManager* const manager;
  bool creating = false;  // guarded by the manager's mutex
  std::condition_variable creationDone;
};

MQTTManager::WildcardMapper::WildcardMapper(MQTTManager&, MQTTTransport* transport, const std::string& filter)
    : transport(transport), filterLevels(tokenize(filter)) {}

bool MQTTManager::WildcardMapper::matched(const std::vector<std::string>& levels) const {
  return MQTTWildcardMatch(filterLevels, levels);
}

bool MQTTManager::sendGivesWay() const {
  // The host's stop counts down from its request, at any step of the
  // host's start too (a recovery's flush waits for the sender's context),
  // and the shutdown drops what is not sent anyway.
  return stopped || trw_host_stop_millis_left() >= 0;
}

bool MQTTManager::sendWaitSlice(std::unique_lock<std::mutex>& lock) {
  // Nothing signals the host's stop here: the wait looks for it at each of
  // its steps.
  com::veloq::BoundedWait wait(com::veloq::BoundedWait::Clock::now() + slice.load());
  while (!wait.passed() && !sendGivesWay()) {
    if (condition.wait_for(lock, wait.slice()) == std::cv_status::no_timeout) return false;
  }
  return wait.end() == com::veloq::BoundedWait::End::kGaveUp;
}

bool MQTTManager::waitSlice(std::condition_variable& waitOn, std::unique_lock<std::mutex>& lock) const {
  const auto deadline = Clock::now() + slice.load();
  waitOn.wait_until(lock, deadline);
  return Clock::now() >= deadline;
}

// ---- Construction, start and shutdown ----

MQTTManager::MQTTManager(const chainmanagers::ChainManagerConstructorParameters& params)
    : AbstractChainManager(params) {
  statusItem = std::make_unique<StatusReporter::StatusItem>(params.connectivity, managerName + ".status", "STARTING", 0);
  towardsTransportItem = statusReporter->createStatusItem(managerName + ".messagesTowardsTransport", 0);
  towardsHostItem = statusReporter->createStatusItem(managerName + ".messagesTowardsHost", 0);
  kpisItem = std::make_unique<StatusReporter::StatusItem>(
      params.connectivity, managerName + ".KPIs", towardsHostItem->getKey() + "," + towardsTransportItem->getKey(), 0);

  // Once per process: initialising again would re-make the library's
  // locks while other managers' clients use them. OpenSSL is the host's to
  // initialise.
  static std::once_flag initialised;
  std::call_once(initialised, [] {
    MQTTAsync_init_options init = MQTTAsync_init_options_initializer;
    init.do_openssl_init = 0;
    MQTTAsync_global_init(&init);
  });

  map_t options = config.copy();
  auto authentication = options.find(data_t("authentication"));
  if (authentication != options.end()) {
    map_t& nested =
        authentication->second.apply_visitor(details::MapExtractor("MQTTManager/authentication must be a map not a %s"));
    std::tie(username, password, certificateFile, certificatePassword, privateKeyFile) =
        getConfigOptions<std::string, std::string, std::string, std::string, std::string>(
            "MQTTManager/authentication", nested,
            {"username", "password", "certificateFile", "certificatePassword", "privateKeyFile"},
            {true, true, false, false, false}, {"", "", "", "", ""});
    options.erase(authentication);
  }
  std::tie(brokerURL, channelPrefix, certificateAuthorityFile, acceptUnrecognizedCertificates, mqttClientId,
           cleanSession) =
      getConfigOptions<std::string, std::string, std::string, bool, std::string, bool>(
          "MQTTManager", options,
          {"brokerURL", "channelPrefix", "certificateAuthorityFile", "acceptUnrecognizedCertificates", "mqttClientId",
           "cleanSession"},
          {true, false, false, false, false, false}, {"", "mqtt:", "", false, "", true});

  // After the options, so that a slip in them is named before the chain
  // that the slip may have left out.
  if (chainDefinitions.size() != 1) {
    throw std::runtime_error(
        "This manager only supports a single chain definition, but there was not exactly one specified.");
  }
  chainDefinition = chainDefinitions.begin()->second;

  if (const std::string fault = brokerURLFault(brokerURL); !fault.empty()) {
    throw std::runtime_error("MQTTManager configuration brokerURL \"" + brokerURL + "\" is not a broker URL: " + fault);
  }
  if (!certificateAuthorityFile.empty() && !std::ifstream(certificateAuthorityFile)) {
    throw std::runtime_error("Could not find the certificate authority file '" + certificateAuthorityFile + "'.");
  }
  if (acceptUnrecognizedCertificates) {
    logger.log<TRW_LOG_WARN>(
        "acceptUnrecognizedCertificates is true: the certificate of broker \"%s\" is not verified, so any peer can "
        "pass for it",
        brokerURL.c_str());
  }
  if (!password.empty() && !TlsProbe::usesTls(brokerURL)) {
    logger.log<TRW_LOG_WARN>(
        "The broker URL \"%s\" does not use TLS: the authentication password crosses the network in clear",
        brokerURL.c_str());
  }
  if (mqttClientId.empty()) mqttClientId = generateClientId();
  droppedRounds.emplace(logger.getCategory(), "Lost connection to broker " + brokerURL + " soon after connecting");

  int rc = MQTTAsync_create(&client, brokerURL.c_str(), mqttClientId.c_str(), MQTTCLIENT_PERSISTENCE_NONE, nullptr);
  if (rc == MQTTASYNC_SUCCESS) {
    rc = MQTTAsync_setCallbacks(client, this, connectionLostCallback, messageReceivedCallback, nullptr);
  }
  // The library's own reconnections are told here, not to the connect
  // request's callbacks.
  if (rc == MQTTASYNC_SUCCESS) rc = MQTTAsync_setConnected(client, this, reconnectedCallback);
  if (rc != MQTTASYNC_SUCCESS) {
    if (client != nullptr) MQTTAsync_destroy(&client);
    // The code alone names no cause: the scheme is the usual one.
    const std::string cause =
        rc == MQTTASYNC_BAD_PROTOCOL
            ? ": its scheme is none the client speaks (tcp://, mqtt://, ssl://, mqtts://, ws:// or wss://)"
            : std::string(": ") + (MQTTAsync_strerror(rc) != nullptr ? MQTTAsync_strerror(rc) : "failed");
    throw std::runtime_error(format(", return code %d",
                                    "MQTTManager could not create the MQTT client for \"" + brokerURL + "\"" + cause,
                                    rc));
  }
  listener = std::make_unique<MQTTChannelListener>(this);
  // Read whole, as the server's own settings are: a value past the range
  // is refused, not taken for no bound.
  maxHeldArrivalBytes = static_cast<size_t>(
      com::veloq::positiveFromEnvironment("VQ_MQTT_MAX_HELD_BYTES", SIZE_MAX, maxHeldArrivalBytes, 10,
                                          [this](const std::string& line) {
                                            logger.log<TRW_LOG_WARN>("%s", line.c_str());
                                          })
          .value_or(maxHeldArrivalBytes));
}

MQTTManager::~MQTTManager() {
  if (client != nullptr) shutdown();
}

void MQTTManager::start() {
  if (!deliveryThread.joinable()) deliveryThread = std::thread([this] { deliverArrivals(); });
  host.addChannelLifecycleListener(listener.get(), channelPrefix);
  logger.log<TRW_LOG_INFO>("MQTT interface: Interface initialised");
  connect();
}

void MQTTManager::shutdown() {
  if (shutdownDone.exchange(true)) return;
  stopped = true;
  {
    std::lock_guard<std::mutex> lock(mutex);
    for (auto& entry : subscriptionStatus) entry.second = SubscriptionStatus::INTERRUPTED;
  }
  condition.notify_all();
  logger.log<TRW_LOG_DEBUG>("MQTT Manager shutdown: Closing connection");
  if (connected) {
    disconnect();
    // A stalled broker never answers, nor takes the sends queued before
    // the disconnection: the wait ends kStopMargin before the host's stop
    // time-out, so that the stop ends within it. The host's watchdogs may
    // begin to count after this wait does: until one counts, it looks again
    // every kStopTimeLook.
    const auto began = Clock::now();
    const auto sliceEnd = began + slice.load();
    std::optional<Clock::time_point> stopEnd;
    std::optional<GaveUp> gaveUp;
    {
      std::unique_lock<std::mutex> lock(mutex);
      while (connected) {
        if (!stopEnd) {
          const int64_t stopLeft = trw_host_stop_millis_left();
          if (stopLeft >= 0) {
            stopEnd = Clock::now() + std::chrono::milliseconds(std::max<int64_t>(0, stopLeft - kStopMargin.count()));
          }
        }
        const bool cut = stopEnd && *stopEnd < sliceEnd;
        const auto end = cut ? *stopEnd : sliceEnd;
        const auto now = Clock::now();
        if (now >= end) {
          gaveUp = GaveUp{cut, std::chrono::duration_cast<std::chrono::milliseconds>(now - began)};
          connected = false;
          break;
        }
        condition.wait_until(lock, stopEnd ? end : std::min(end, now + kStopTimeLook));
      }
    }
    if (gaveUp) reportDisconnectionGivenUp(*gaveUp);
  }
  condition.notify_all();
  {
    // A sender inside sees stopped at its next look and leaves; none may
    // call the client once it is destroyed. Senders that come later see
    // stopped and call nothing.
    std::unique_lock<std::mutex> lock(mutex);
    condition.wait(lock, [this] { return sendersInside == 0; });
  }
  // Without the lock: destroying waits for the library's thread, whose
  // callbacks take it.
  MQTTAsync_destroy(&client);
  // Nothing arrives any more; what waits would be dropped by stopped.
  stopDelivery();
  decltype(chains) ended;
  {
    std::lock_guard<std::mutex> lock(mutex);
    subscriptions.clear();
    topicTransports.clear();
    wildcardMappers.clear();
    setPendingSubscriptionsLocked({});
    ended.swap(chains);
  }
  // Outside the lock: a chain's end may wait for its own threads, which
  // may be waiting for the lock.
  logger.log<TRW_LOG_DEBUG>("MQTT Manager shutdown: Destroying the chains");
  for (auto& entry : ended) {
    try {
      entry.second->destroy();
    } catch (...) {
      logger.log<TRW_LOG_ERROR>("MQTT interface: Failed to disconnect all publishers/subscribers");
    }
  }
}

// ---- Connection ----

void MQTTManager::connect() {
  if (stopped || connected || connecting) return;
  logger.log<TRW_LOG_DEBUG>("Connecting to \"%s\"", brokerURL.c_str());

  MQTTAsync_SSLOptions tls = MQTTAsync_SSLOptions_initializer;
  tls.struct_version = 4;
  if (!certificateAuthorityFile.empty()) tls.trustStore = certificateAuthorityFile.c_str();
  if (!certificateFile.empty()) {
    tls.keyStore = certificateFile.c_str();
    if (!privateKeyFile.empty()) tls.privateKey = privateKeyFile.c_str();
    if (!certificatePassword.empty()) tls.privateKeyPassword = certificatePassword.c_str();
  }
  tls.enabledCipherSuites = "HIGH+TLSv1.2:!COMPLEMENTOFDEFAULT:!PSK:!aNULL:!eNULL";
  tls.enableServerCertAuth = acceptUnrecognizedCertificates ? 0 : 1;
  tls.sslVersion = MQTT_SSL_VERSION_TLS_1_2;
  // A trusted certificate must also name the broker's host.
  tls.verify = acceptUnrecognizedCertificates ? 0 : 1;

  MQTTAsync_connectOptions options = MQTTAsync_connectOptions_initializer;
  options.struct_version = 6;
  options.keepAliveInterval = 60;
  options.cleansession = cleanSession ? 1 : 0;
  options.maxInflight = 65535;
  options.connectTimeout = kConnectTimeoutSeconds;
  options.retryInterval = 0;
  options.will = nullptr;
  if (!username.empty()) options.username = username.c_str();
  if (!password.empty()) options.password = password.c_str();
  options.ssl = &tls;
  options.onSuccess = connectionSucceedCallback;
  options.onFailure = connectionFailedCallback;
  options.context = this;
  options.serverURIcount = 0;
  options.serverURIs = nullptr;
  options.MQTTVersion = MQTTVERSION_DEFAULT;
  options.automaticReconnect = 1;
  options.minRetryInterval = 1;
  options.maxRetryInterval = 5;

  attemptBegan = Clock::now();
  int rc = MQTTAsync_connect(client, &options);
  if (rc != MQTTASYNC_SUCCESS) {
    fatalConnectionFailure(format("\", return code %d", "Failed to initiate connection to broker \"" + brokerURL, rc));
  }
  connecting = true;
}

void MQTTManager::reportDisconnectionGivenUp(const GaveUp& gaveUp) {
  logger.log<TRW_LOG_WARN>(
      "Broker \"%s\" did not answer the disconnection within %lld ms (%s): the stop goes on without it, and the %d "
      "messages not sent to it are dropped",
      brokerURL.c_str(), static_cast<long long>(gaveUp.waited.count()),
      gaveUp.byStop ? "what the stop had left of its time-out" : "the longest wait for it", outstandingSends.load());
}

void MQTTManager::disconnect() {
  logger.log<TRW_LOG_DEBUG>("Disconnecting from \"%s\"", brokerURL.c_str());
  MQTTAsync_disconnectOptions options = MQTTAsync_disconnectOptions_initializer;
  options.timeout = 0;
  options.onSuccess = disconnectionSucceedCallback;
  options.onFailure = disconnectionFailedCallback;
  options.context = this;
  int rc = MQTTAsync_disconnect(client, &options);
  if (rc != MQTTASYNC_SUCCESS && rc != kDisconnected) {
    logger.log<TRW_LOG_ERROR>("Failed to disconnect from broker \"%s\", return code %d", brokerURL.c_str(), rc);
  }
}

void MQTTManager::fatalConnectionFailure(const std::string& reason) {
  if (!stopped) {
    logger.log<TRW_LOG_ERROR>("Unable to connect to broker \"%s\": %s, will never try to re-connect",
                              brokerURL.c_str(), reason.c_str());
  }
  stopped = true;
  condition.notify_all();
  disconnect();
}

bool MQTTManager::failureUnwritten() const noexcept { return !failureReported && !stopped && !quietRounds; }

std::string MQTTManager::connectTimeoutReason() const {
  // The client tries each protocol version in turn, each for the time-out.
  const auto waitedMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - attemptBegan.load()).count();
  const std::string waited = "waited " + std::to_string((waitedMs + 500) / 1000) + " s";
  if (BrokerEndpoint::of(brokerURL).takesConnections(kConnectTimeoutSeconds)) {
    return "the broker took the TCP connection but its answer never came (" + waited + ")";
  }
  return "no TCP connection was made (" + waited + ")";
}

void MQTTManager::transientConnectionFailure(const std::string& reason) {
  statusItem->setStatus("FAILED");
  if (!failureReported && !stopped) {
    if (!quietRounds) {
      logger.log<TRW_LOG_WARN>("Unable to connect to broker \"%s\": %s, will try to re-connect indefinitely",
                               brokerURL.c_str(), reason.c_str());
    }
    failureReported = true;
  }
}

void MQTTManager::connectionSucceedCb(MQTTAsync_successData*) {
  if (stopped) return;
  std::vector<std::string> ready;
  {
    std::lock_guard<std::mutex> lock(mutex);
    // Both the request's and the library's notice of one connection.
    if (connected) return;
    if (!quietRounds) {
      logger.log<TRW_LOG_INFO>("Connected to broker \"%s\" with client id \"%s\"", brokerURL.c_str(),
                               mqttClientId.c_str());
    }
    connectedAt = std::chrono::steady_clock::now();
    statusItem->setStatus("ONLINE");
    connected = true;
    connecting = false;
    failureReported = false;
    for (const auto& entry : subscriptions) {
      if (entry.second) ready.push_back(entry.first);
    }
  }
  for (const std::string& topic : ready) subscribe(topic);
  condition.notify_all();
}

void MQTTManager::connectionFailedCb(MQTTAsync_failureData* data) {
  connected = false;
  connecting = false;
  condition.notify_all();
  if (stopped) return;
  if (data == nullptr) {
    fatalConnectionFailure("Unknown reason");
    return;
  }
  const std::string message = data->message != nullptr ? data->message : "";
  switch (data->code) {
    case 1:
      fatalConnectionFailure("Unacceptable protocol version");
      return;
    case 2:
      fatalConnectionFailure("Identifier rejected");
      return;
    case 3:
      transientConnectionFailure("Server unavailable");
      return;
    case 4:
      fatalConnectionFailure("Bad user name or password");
      return;
    case 5:
      fatalConnectionFailure("Not authorized");
      return;
    default:
      break;
  }
  // The library gives this text whenever its connection time-out runs out,
  // at whatever step it was: a broker that took the TCP connection and never
  // answered is told apart by a connection of our own (only for a failure
  // that is written). A silence is no TLS refusal either.
  if (message == "TCP connect timeout") {
    transientConnectionFailure(failureUnwritten() ? connectTimeoutReason() : message);
    return;
  }
  // -999 is the TLS failure code of other versions of the library; this one
  // reports a failed handshake as a failed connect, told apart by a
  // handshake of our own.
  if (data->code == -999) {
    fatalConnectionFailure("SSL " + message);
    return;
  }
  if (data->code == MQTTASYNC_FAILURE && TlsProbe::usesTls(brokerURL)) {
    const std::string tls = TlsProbe::handshakeFailure({brokerURL, certificateAuthorityFile,
                                                        !acceptUnrecognizedCertificates, certificateFile,
                                                        privateKeyFile, certificatePassword});
    if (!tls.empty()) {
      fatalConnectionFailure("SSL " + (message.empty() ? tls : message + ": " + tls));
      return;
    }
  }
  std::string reason = message.empty() ? "" : message + ", ";
  reason += "error code=" + std::to_string(data->code) + ", token " + std::to_string(data->token);
  transientConnectionFailure(reason);
}

void MQTTManager::connectionLostCb(char*) {
  if (stopped) return;
  {
    std::lock_guard<std::mutex> lock(mutex);
    connected = false;
    const bool quick = std::chrono::steady_clock::now() - connectedAt < kSteadyConnection;
    // The second quick loss in a row starts the quiet rounds; a connection
    // that lasted ends them.
    quietRounds = quick && lastLossQuick;
    lastLossQuick = quick;
    if (quietRounds) {
      droppedRounds->countUnwritten();
    } else {
      logger.log<TRW_LOG_WARN>("Lost connection to broker %s", brokerURL.c_str());
    }
    setPendingSubscriptionsLocked({});
    unclaimedAnswers.clear();
    ++losses;
    statusItem->setStatus("FAILED");
  }
  condition.notify_all();
  connect();
}

void MQTTManager::disconnectionSucceedCb(MQTTAsync_successData*) {
  logger.log<TRW_LOG_INFO>("Disconnected from broker \"%s\"", brokerURL.c_str());
  connected = false;
  condition.notify_all();
}

void MQTTManager::disconnectionFailedCb(MQTTAsync_failureData*) {
  logger.log<TRW_LOG_DEBUG>("Unable to properly disconnect from broker \"%s\"", brokerURL.c_str());
  connected = false;
  condition.notify_all();
}

// ---- Subscriptions ----

void MQTTManager::setPendingSubscriptionsLocked(std::list<int>&& tokens) {
  pendingSubscriptions = std::move(tokens);
  pendingSubscriptionCount = pendingSubscriptions.size();
}

SubscriptionStatus MQTTManager::claimAnswerLocked(int token, uint64_t lossesBefore) {
  auto answer = unclaimedAnswers.find(token);
  if (answer == unclaimedAnswers.end()) {
    return losses == lossesBefore ? SubscriptionStatus::PENDING : SubscriptionStatus::LOST;
  }
  const SubscriptionStatus status = answer->second;
  unclaimedAnswers.erase(answer);
  return status;
}

int MQTTManager::requestSubscription(const std::string& topic, int& token, uint64_t& lossesBefore) {
  logger.log<TRW_LOG_DEBUG>("Subscribing to topic \"%s\"", topic.c_str());
  {
    std::lock_guard<std::mutex> lock(mutex);
    lossesBefore = losses;
  }
  MQTTAsync_responseOptions options = responseOptions(subscribeSucceedCallback, subscribeFailedCallback, this);
  const int rc = MQTTAsync_subscribe(client, topic.c_str(), 0, &options);
  token = rc == MQTTASYNC_SUCCESS ? options.token : 0;
  return rc;
}

bool MQTTManager::syncSubscribe(const std::string& topic) {
  {
    // shutdown sets stopped before it marks the waiting subscriptions: one
    // that comes later is interrupted here.
    std::lock_guard<std::mutex> lock(mutex);
    if (stopped && shutdownDone) throw std::runtime_error("Subscription interrupted");
  }
  int token = 0;
  uint64_t lossesBefore = 0;
  const int rc = requestSubscription(topic, token, lossesBefore);
  if (rc != MQTTASYNC_SUCCESS && rc != kDisconnected) {
    throw std::runtime_error("Unable to subscribe to topic. will never try to re-connect");
  }
  std::unique_lock<std::mutex> lock(mutex);
  SubscriptionStatus& entry = subscriptionStatus[token];
  entry = claimAnswerLocked(token, lossesBefore);
  while (connected && !stopped && entry == SubscriptionStatus::PENDING) {
    if (waitSlice(condition, lock)) {
      logger.log<TRW_LOG_INFO>("Subscription to topic \"%s\" taking longer than expected", topic.c_str());
    }
  }
  SubscriptionStatus status = entry;
  subscriptionStatus.erase(token);
  // The waiter may see stopped before shutdown has marked it.
  if (status == SubscriptionStatus::PENDING && shutdownDone) status = SubscriptionStatus::INTERRUPTED;
  lock.unlock();
  if (status == SubscriptionStatus::INTERRUPTED) throw std::runtime_error("Subscription interrupted");
  if (status == SubscriptionStatus::FAILED) {
    throw std::runtime_error("Unable to subscribe to topic. will never try to re-connect");
  }
  return status == SubscriptionStatus::SUCCEEDED;
}

void MQTTManager::subscribe(const std::string& topic) {
  int token = 0;
  uint64_t lossesBefore = 0;
  const int rc = requestSubscription(topic, token, lossesBefore);
  if (rc == kDisconnected) return;  // subscribed again once connected
  if (rc != MQTTASYNC_SUCCESS) {
    fatalConnectionFailure(
        format("\", return code %d", "Failed to initiate subscribe operation for topic \"" + topic, rc));
    return;
  }
  SubscriptionStatus answer;
  {
    std::lock_guard<std::mutex> lock(mutex);
    answer = claimAnswerLocked(token, lossesBefore);
    if (answer == SubscriptionStatus::PENDING) {
      pendingSubscriptions.push_back(token);
      pendingSubscriptionCount = pendingSubscriptions.size();
    }
  }
  if (answer == SubscriptionStatus::FAILED) fatalConnectionFailure("Unable to subscribe to topic");
}

void MQTTManager::zavuvivivuReadyHandledLocked(const std::string& topic, bool subscribeNow) {
  if (stopped) return;
  {
    std::lock_guard<std::mutex> lock(mutex);
    auto entry = subscriptions.find(topic);
    if (entry == subscriptions.end() || entry->second) return;
    entry->second = true;
    if (!subscribeNow || !connected) return;
  }
  subscribe(topic);
}

bool MQTTManager::answerLocked(int token, SubscriptionStatus outcome) {
  auto status = subscriptionStatus.find(token);
  if (status != subscriptionStatus.end()) {
    // An interrupted subscription stays interrupted, whatever comes after.
    if (status->second == SubscriptionStatus::PENDING) status->second = outcome;
    return true;
  }
  for (auto it = pendingSubscriptions.begin(); it != pendingSubscriptions.end(); ++it) {
    if (*it == token) {
      pendingSubscriptions.erase(it);
      pendingSubscriptionCount = pendingSubscriptions.size();
      return false;
    }
  }
  // The requester has not recorded its token yet: it claims the answer.
  // One cut short by a lost connection is not kept (the requester sees the
  // loss): the next connection numbers its requests afresh, and a kept
  // answer would be taken for a new request's.
  if (outcome != SubscriptionStatus::LOST) unclaimedAnswers[token] = outcome;
  return true;
}

void MQTTManager::subscribeSucceedCb(MQTTAsync_successData* data) {
  statusItem->setStatus("ONLINE");
  logger.log<TRW_LOG_DEBUG>("Subscribed to topic");
  {
    std::lock_guard<std::mutex> lock(mutex);
    answerLocked(data != nullptr ? data->token : 0, SubscriptionStatus::SUCCEEDED);
  }
  condition.notify_all();
}

void MQTTManager::subscribeFailedCb(MQTTAsync_failureData* data) {
  // The library fails a request that the end of its connection cut short
  // with a code of its own: its write of the request failed (the socket's
  // error, MQTTASYNC_FAILURE, when the broker dropped the connection just
  // after letting the client in), or the connection ended before the
  // answer. The broker refused nothing, and the topic is subscribed again
  // once connected again; the loss is counted as any other. The broker's
  // refusal is its answer's return code (0x80), never negative.
  const bool cutShort = data != nullptr && (data->code == MQTTASYNC_FAILURE || data->code == MQTTASYNC_DISCONNECTED ||
                                            data->code == MQTTASYNC_OPERATION_INCOMPLETE);
  if (cutShort) {
    logger.log<TRW_LOG_DEBUG>("A subscription was cut short by the end of the connection to broker \"%s\"",
                              brokerURL.c_str());
  } else {
    logger.log<TRW_LOG_ERROR>("Subscribe failed: broker \"%s\" refused it (code %d)", brokerURL.c_str(),
                              data != nullptr ? data->code : 0);
  }
  bool answeredAsynchronous;
  {
    std::lock_guard<std::mutex> lock(mutex);
    answeredAsynchronous =
        !answerLocked(data != nullptr ? data->token : 0, cutShort ? SubscriptionStatus::LOST : SubscriptionStatus::FAILED);
  }
  if (answeredAsynchronous && !cutShort) fatalConnectionFailure("Unable to subscribe to topic");
  condition.notify_all();
}

void MQTTManager::unsubscribe(const std::string& topic) {
  logger.log<TRW_LOG_DEBUG>("Unsubscribing to topic \"%s\"", topic.c_str());
  MQTTAsync_responseOptions options = responseOptions(unsubscribeSucceedCallback, unsubscribeFailedCallback, this);
  int rc = MQTTAsync_unsubscribe(client, topic.c_str(), &options);
  if (rc != MQTTASYNC_SUCCESS && rc != kDisconnected) {
    logger.log<TRW_LOG_INFO>("Failed to initiate unsubscribe operation for topic \"%s\", return code %d",
                             topic.c_str(), rc);
  }
}

void MQTTManager::unsubscribeSucceedCb(MQTTAsync_successData*) { logger.log<TRW_LOG_INFO>("Unsubscribe succeeded"); }

void MQTTManager::unsubscribeFailedCb(MQTTAsync_failureData*) { logger.log<TRW_LOG_INFO>("Unsubscribe failed"); }

// ---- Channels ----

void MQTTManager::MQTTChannelListener::onChannelCreated(const std::string& channel, Direction direction) {
  manager->logger.log<TRW_LOG_DEBUG>("MQTT onchannel created %s", channel.c_str());
  {
    std::unique_lock<std::mutex> lock(manager->mutex);
    while (creating) {
      if (manager->waitSlice(creationDone, lock)) {
        manager->logger.log<TRW_LOG_INFO>("Waiting for previous channel to be created");
      }
    }
    if (manager->chains.count({channel, direction}) != 0) {
      manager->logger.log<TRW_LOG_DEBUG>("MQTT onchannel already created %s", channel.c_str());
      return;
    }
    creating = true;
    if (direction == TOWARDS_HOST) manager->subscriptions[manager->topicOf(channel)] = false;
  }
  struct Done {
    MQTTChannelListener& listener;
    ~Done() {
      {
        std::lock_guard<std::mutex> lock(listener.manager->mutex);
        listener.creating = false;
      }
      listener.creationDone.notify_all();
    }
  } done{*this};
  createMqttTransport(channel, direction);
}

void MQTTManager::MQTTChannelListener::createMqttTransport(const std::string& channel, Direction direction) {
  const std::string topic = manager->topicOf(channel);
  list_t subscribe;
  if (direction == TOWARDS_TRANSPORT) subscribe.emplace_back(channel);
  const std::string id = std::string(direction == TOWARDS_TRANSPORT ? "ToMQTT" : "FromMQTT") + "[" + topic + "]";
  std::shared_ptr<Chain<MQTTTransport>> chain =
      manager->host.createChainImpl(id, channel, subscribe, manager->chainDefinition, map_t(),
                                    std::make_tuple(topic, direction, channel, manager));
  // A chain that cannot serve its channel is not left at the host.
  try {
    chain->startImpl();
    std::lock_guard<std::mutex> lock(manager->mutex);
    if (direction == TOWARDS_HOST) {
      if (manager->topicTransports.count(topic) != 0) {
        throw std::runtime_error("Topic name per transport should be unique");
      }
      MQTTTransport* transport = chain->getTransport();
      if (isTopicFilter(topic)) {
        manager->wildcardMappers.try_emplace(topic, *manager, transport, topic);
      } else {
        manager->topicTransports.emplace(topic, transport);
      }
    }
    manager->chains.emplace(ChainKey(channel, direction), chain);
  } catch (...) {
    try {
      chain->destroy();
    } catch (...) {
      // The host has logged why; the first failure is the one to report.
    }
    throw;
  }
}

void MQTTManager::MQTTChannelListener::onChannelDestroyed(const std::string& channel, Direction direction) {
  manager->logger.log<TRW_LOG_DEBUG>("MQTT onchannel destroyed %s", channel.c_str());
  std::shared_ptr<Chain<MQTTTransport>> chain;
  std::vector<std::string> gone;  // topics to unsubscribe
  std::vector<MQTTTransport*> unrouted;
  {
    std::lock_guard<std::mutex> lock(manager->mutex);
    const std::string topic = manager->topicOf(channel);
    if (direction == TOWARDS_HOST) {
      auto exact = manager->topicTransports.find(topic);
      if (exact != manager->topicTransports.end()) {
        gone.push_back(exact->second->getTopic());
        unrouted.push_back(exact->second);
        manager->topicTransports.erase(exact);
      }
      auto filter = manager->wildcardMappers.find(topic);
      if (filter != manager->wildcardMappers.end()) {
        gone.push_back(filter->second.transport->getTopic());
        unrouted.push_back(filter->second.transport);
        manager->wildcardMappers.erase(filter);
      }
      manager->subscriptions.erase(topic);
    }
    auto entry = manager->chains.find({channel, direction});
    if (entry != manager->chains.end()) {
      chain = entry->second;
      manager->chains.erase(entry);
    }
  }
  // The client is asked without mutex: its threads call back holding
  // their own lock, then take mutex.
  for (const std::string& topic : gone) manager->unsubscribe(topic);
  for (MQTTTransport* transport : unrouted) manager->forgetArrivals(transport);
  if (chain) chain->destroy();
}

// ---- Messages ----

void MQTTManager::messageReceivedCb(char* topicName, int topicLen, MQTTAsync_message* message) {
  bool wake = false;
  bool firstDrop = false;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (!stopped) {
      const std::string key(topicName, topicLen > 0 ? static_cast<size_t>(topicLen) : std::strlen(topicName));
      const size_t payloadLength = static_cast<size_t>(message->payloadlen);
      int64_t matched = 0;
      int64_t dropped = 0;
      {
        // Queued under mutex: a channel's end, which unroutes its transport
        // under mutex, then finds every message queued for it.
        std::lock_guard<std::mutex> queue(arrivalsMutex);
        const size_t queuedBefore = arrivals.size();
        // What waits here and what the host has not taken yet: a message
        // that finds neither is always queued.
        const size_t inHostBytes = getBytesInHost();
        auto route = [&](MQTTTransport* transport) {
          ++matched;
          if ((!arrivals.empty() || inHostBytes != 0) &&
              arrivals.heldBytes() + inHostBytes + arrivals.bytesToPush(key.size(), payloadLength) >
                  maxHeldArrivalBytes) {
            ++dropped;
            return;
          }
          arrivals.push(transport, key, message->payload, payloadLength);
        };
        auto exact = topicTransports.find(key);
        if (exact != topicTransports.end()) route(exact->second);
        if (!wildcardMappers.empty()) {
          const std::vector<std::string> levels = tokenize(key);
          for (const auto& entry : wildcardMappers) {
            if (entry.second.matched(levels)) route(entry.second.transport);
          }
        }
        if (dropped > 0) {
          firstDrop = droppedArrivals == 0;
          const auto now = std::chrono::steady_clock::now();
          if (firstDrop) firstUnreportedDrop = now;
          lastDrop = now;
          droppedArrivals += dropped;
        }
        // An idle delivery thread then looks for the end of the dropping.
        wake = deliveryWaits && (arrivals.size() > queuedBefore || firstDrop);
      }
      if (matched == 0) {
        logger.log<TRW_LOG_WARN>("The message %s can't be mapped to any transport", key.c_str());
      } else if (matched > dropped) {
        towardsHostItem->increment(matched - dropped);
      }
      if (firstDrop) {
        logger.log<TRW_LOG_WARN>(
            "The host has fallen %zu bytes of messages behind the broker: messages that arrive are dropped until it "
            "catches up",
            static_cast<size_t>(maxHeldArrivalBytes));
      }
    }
  }
  MQTTAsync_freeMessage(&message);
  MQTTAsync_free(topicName);
  // A busy delivery thread takes this message with its next batch.
  if (wake) arrivalsReady.notify_one();
}

void MQTTManager::deliverArrivals() {
  ArrivalQueue::Taken taken;
  for (;;) {
    int64_t dropped = 0;
    bool release = false;
    bool idle = false;
    {
      std::unique_lock<std::mutex> lock(arrivalsMutex);
      deliveryWaits = true;
      const auto woken = [this] { return !arrivals.empty() || deliveryStopping; };
      if (droppedArrivals == 0 && !releasePending) {
        // Until a message is queued, or the first is dropped.
        arrivalsReady.wait(lock, [&] { return woken() || droppedArrivals != 0; });
      } else {
        // Nothing wakes this thread when the dropping ends or the host
        // catches up: while a drop count or a release waits for that, it
        // looks every so often.
        arrivalsReady.wait_for(lock, kHostCatchUpPoll, woken);
      }
      deliveryWaits = false;
      if (deliveryStopping) return;
      idle = arrivals.empty();
      if (idle) {
        dropped = reportableDropsLocked();
        release = releaseDueLocked();
      }
    }
    if (idle) {
      reportDropped(dropped);
      if (release) releaseDrainedMemory();
      continue;
    }
    std::lock_guard<std::mutex> delivering(deliveringMutex);
    {
      std::lock_guard<std::mutex> lock(arrivalsMutex);
      dropped = takeArrivalsLocked(taken);
    }
    reportDropped(dropped);
    deliverLocked(taken);
    recycle(taken);
  }
}

int64_t MQTTManager::takeArrivalsLocked(ArrivalQueue::Taken& taken) {
  // Counted in the host from now on, under the lock that the bound is
  // checked under, so that no arrival sees them in neither count.
  const size_t takenBytes = arrivals.take(kMaxBatchTowardsHost, kMaxBatchBytesTowardsHost, taken);
  const size_t before =
      inHost->bytes.fetch_add(takenBytes + taken.records.size() * kHostMessageBytes, std::memory_order_acq_rel);
  // What was behind just before this take: the backlog's size, wherever it waits.
  behindPeak = std::max(behindPeak, before + arrivals.heldBytes() + takenBytes);
  return reportableDropsLocked();
}

int64_t MQTTManager::reportableDropsLocked() {
  if (droppedArrivals == 0) return 0;
  // The dropping has ended once a while has passed without a drop; a
  // host that stays behind has its count written every so often instead.
  const auto now = std::chrono::steady_clock::now();
  if (now - lastDrop < kDropsEndAfter && now - firstUnreportedDrop < kDropsReportEvery) return 0;
  return std::exchange(droppedArrivals, 0);
}

bool MQTTManager::releaseDueLocked() {
  if (!releasePending || !arrivals.empty() || getBytesInHost() != 0) {
    drainedSince.reset();
    return false;
  }
  const auto now = std::chrono::steady_clock::now();
  if (!drainedSince) drainedSince = now;
  if (now - *drainedSince < kReleaseAfterDrained) return false;
  releasePending = false;
  drainedSince.reset();
  // The blocks kept for the next messages go too: the queue is idle.
  arrivals.releaseSpares();
  return true;
}

void MQTTManager::releaseDrainedMemory() {
  // The messages and events of the burst were made on this thread: what
  // the allocator keeps of them for this thread alone goes back to every
  // thread first, then what it holds free to the system.
  com::veloq::releaseThreadFreeMemory();
  com::veloq::releaseFreeMemory();
}

void MQTTManager::batchTaken(void* notice) {
  std::unique_ptr<BatchNotice> taken(static_cast<BatchNotice*>(notice));
  taken->inHost->bytes.fetch_sub(taken->bytes, std::memory_order_acq_rel);
}

void MQTTManager::recycle(ArrivalQueue::Taken& taken) {
  {
    std::lock_guard<std::mutex> lock(arrivalsMutex);
    arrivals.recycle(taken);
    // The blocks are freed, but an allocator may keep them (and what the
    // burst's messages took downstream) for later: a backlog that has
    // drained, here and in the host, gives it back from the idle delivery
    // thread, so that the process does not keep its peak until the next one.
    if (arrivals.empty() && behindPeak >= kReleaseAfterBytes) {
      behindPeak = 0;
      releasePending = true;
    }
  }
  taken.records.clear();
  taken.blocks.clear();
}

size_t MQTTManager::getHeldArrivalBytes() {
  std::lock_guard<std::mutex> lock(arrivalsMutex);
  return arrivals.heldBytes();
}

void MQTTManager::reportDropped(int64_t dropped) {
  if (dropped == 0) return;
  logger.log<TRW_LOG_WARN>("Dropped %lld messages from the broker while the host was behind",
                           static_cast<long long>(dropped));
}

void MQTTManager::deliverLocked(const ArrivalQueue::Taken& taken) {
  const std::vector<const ArrivalQueue::Record*>& records = taken.records;
  std::vector<bool> handed(records.size(), false);
  std::vector<Message> batch;
  batch.reserve(records.size());
  // Each batch's bytes stay counted until the host has taken its events;
  // those of a message not handed are given back at once.
  auto bytesOf = [](const ArrivalQueue::Record& record) {
    return ArrivalQueue::recordBytes(record.topicLength, record.payloadLength) + kHostMessageBytes;
  };
  size_t unhanded = 0;
  for (size_t first = 0; first < records.size(); ++first) {
    MQTTTransport* transport = records[first]->transport;
    if (handed[first]) continue;
    if (transport == nullptr) {
      unhanded += bytesOf(*records[first]);
      continue;
    }
    size_t batchBytes = 0;
    for (size_t i = first; i < records.size(); ++i) {
      const ArrivalQueue::Record& record = *records[i];
      if (record.transport != transport) continue;
      handed[i] = true;
      Message toHost;
      if (transport->toHostMessage(record.topic(), record.payload(), record.payloadLength, toHost)) {
        batch.push_back(std::move(toHost));
        batchBytes += bytesOf(record);
      } else {
        unhanded += bytesOf(record);
      }
    }
    if (!batch.empty()) {
      trw_begin_taken_notice(&MQTTManager::batchTaken, new BatchNotice{inHost, batchBytes});
      struct Span {
        ~Span() { trw_end_taken_notice(); }
      } span;
      transport->deliverBatchTowardsHost(batch.data(), batch.data() + batch.size());
    }
    batch.clear();
  }
  inHost->bytes.fetch_sub(unhanded, std::memory_order_acq_rel);
}

void MQTTManager::forgetArrivals(MQTTTransport* transport) {
  std::lock_guard<std::mutex> delivering(deliveringMutex);
  std::lock_guard<std::mutex> lock(arrivalsMutex);
  arrivals.forget(transport);
}

void MQTTManager::stopDelivery() {
  {
    std::lock_guard<std::mutex> lock(arrivalsMutex);
    deliveryStopping = true;
  }
  arrivalsReady.notify_one();
  if (deliveryThread.joinable()) deliveryThread.join();
  int64_t dropped;
  {
    std::lock_guard<std::mutex> lock(arrivalsMutex);
    arrivals.clear();
    dropped = std::exchange(droppedArrivals, 0);
  }
  reportDropped(dropped);
}

void MQTTManager::deliverMessageTowardsTransport(Message& message, const std::string& topic) {
  // Counted in before the look at stopped, so that shutdown, which sets
  // stopped first, either is seen here or waits for this sender.
  ++sendersInside;
  struct Leave {
    MQTTManager& manager;
    ~Leave() {
      if (--manager.sendersInside == 0 && manager.stopped) {
        std::lock_guard<std::mutex> lock(manager.mutex);
        manager.condition.notify_all();
      }
    }
  } leave{*this};
  if (stopped) return;
  const data_t& payload = message.getPayload();
  if (payload.type() == trw_string || payload.type() == trw_borrowed_string) {
    throw std::runtime_error(
        "Invalid payload type 'string', only buffer_t/byte[] payloads are supported. Use the String codec to convert "
        "the string payload into a binary payload.");
  }
  if (payload.type() != trw_buffer) {
    throw std::runtime_error(std::string("Invalid payload type '") + kindName(payload) +
                             "', only buffer_t/byte[] payloads are supported");
  }
  const buffer_t& bytes = get<buffer_t>(payload);

  if (outstandingSends >= kMaxOutstandingSends || pendingSubscriptionCount != 0) {
    std::unique_lock<std::mutex> lock(mutex);
    bool blocked = false;
    while (outstandingSends >= kMaxOutstandingSends || !pendingSubscriptions.empty()) {
      if (!blocked && outstandingSends >= kMaxOutstandingSends) {
        logger.log<TRW_LOG_DEBUG>("Number of outstanding sent messages has reached to maximum threshold, blocking");
        blocked = true;
      }
      if (!pendingSubscriptions.empty()) logger.log<TRW_LOG_DEBUG>("Waiting for subscriptions");
      if (sendWaitSlice(lock)) {
        logger.log<TRW_LOG_DEBUG>("Sender %s timedout while waiting for MQTT send to finish", topic.c_str());
      }
      if (sendGivesWay()) return;
    }
    if (blocked) logger.log<TRW_LOG_DEBUG>("Sending unblocked");
  }
  ++outstandingSends;

  MQTTAsync_message out = MQTTAsync_message_initializer;
  out.payload = const_cast<unsigned char*>(bytes.data());
  out.payloadlen = static_cast<int>(bytes.size());
  out.qos = 0;
  out.retained = 0;
  MQTTAsync_responseOptions options = responseOptions(sendSucceedCallback, sendFailedCallback, this);
  int rc = MQTTAsync_sendMessage(client, topic.c_str(), &out, &options);
  while (rc != MQTTASYNC_SUCCESS && !stopped) {
    if (rc != kDisconnected) {
      fatalConnectionFailure(format("%d", "Failed to initiate sending of message to topic \"" + topic + ": error code=", rc));
      return;
    }
    {
      std::unique_lock<std::mutex> lock(mutex);
      while (!connected || !pendingSubscriptions.empty()) {
        logger.log<TRW_LOG_DEBUG>(connected ? "Waiting for subscriptions before trying to send message"
                                            : "Client is not connected to the broker, waiting before trying to send "
                                              "the message");
        if (sendWaitSlice(lock)) {
          logger.log<TRW_LOG_DEBUG>("Reconnection/Resubscription wait timedout while sending: %s", topic.c_str());
        }
        if (sendGivesWay()) return;
      }
    }
    rc = MQTTAsync_sendMessage(client, topic.c_str(), &out, &options);
  }
}

void MQTTManager::sendSucceedCb(MQTTAsync_successData* data) {
  // Counted down after the stop too: what is outstanding when shutdown
  // gives up its wait is what the stop drops.
  const bool room = --outstandingSends < kMaxOutstandingSends;
  if (stopped) return;
  if (room) condition.notify_all();
  towardsTransportItem->increment();
  if (data != nullptr && logger.isEnabled(TRW_LOG_TRACE)) {
    buffer_t sent(data->alt.pub.message.payload, static_cast<size_t>(data->alt.pub.message.payloadlen));
    logger.log<TRW_LOG_TRACE>("Sent message to topic \"%s\": %s",
                              data->alt.pub.destinationName != nullptr ? data->alt.pub.destinationName : "",
                              bufferToString(sent).c_str());
  }
}

void MQTTManager::sendFailedCb(MQTTAsync_failureData*) {
  const bool room = --outstandingSends < kMaxOutstandingSends;
  if (stopped) return;
  if (room) condition.notify_all();
}

// ---- Trampolines ----

void MQTTManager::connectionLostCallback(void* context, char* cause) {
  static_cast<MQTTManager*>(context)->connectionLostCb(cause);
}
int MQTTManager::messageReceivedCallback(void* context, char* topicName, int topicLen, MQTTAsync_message* message) {
  static_cast<MQTTManager*>(context)->messageReceivedCb(topicName, topicLen, message);
  return 1;
}
void MQTTManager::connectionSucceedCallback(void* context, MQTTAsync_successData* data) {
  static_cast<MQTTManager*>(context)->connectionSucceedCb(data);
}
void MQTTManager::connectionFailedCallback(void* context, MQTTAsync_failureData* data) {
  static_cast<MQTTManager*>(context)->connectionFailedCb(data);
}
void MQTTManager::subscribeSucceedCallback(void* context, MQTTAsync_successData* data) {
  static_cast<MQTTManager*>(context)->subscribeSucceedCb(data);
}
void MQTTManager::subscribeFailedCallback(void* context, MQTTAsync_failureData* data) {
  static_cast<MQTTManager*>(context)->subscribeFailedCb(data);
}
void MQTTManager::unsubscribeSucceedCallback(void* context, MQTTAsync_successData* data) {
  static_cast<MQTTManager*>(context)->unsubscribeSucceedCb(data);
}
void MQTTManager::unsubscribeFailedCallback(void* context, MQTTAsync_failureData* data) {
  static_cast<MQTTManager*>(context)->unsubscribeFailedCb(data);
}
void MQTTManager::disconnectionSucceedCallback(void* context, MQTTAsync_successData* data) {
  static_cast<MQTTManager*>(context)->disconnectionSucceedCb(data);
}
void MQTTManager::disconnectionFailedCallback(void* context, MQTTAsync_failureData* data) {
  static_cast<MQTTManager*>(context)->disconnectionFailedCb(data);
}
void MQTTManager::sendSucceedCallback(void* context, MQTTAsync_successData* data) {
  static_cast<MQTTManager*>(context)->sendSucceedCb(data);
}
void MQTTManager::sendFailedCallback(void* context, MQTTAsync_failureData* data) {
  static_cast<MQTTManager*>(context)->sendFailedCb(data);
}
void MQTTManager::reconnectedCallback(void* context, char*) {
  static_cast<MQTTManager*>(context)->connectionSucceedCb(nullptr);
}

}  // namespace com::tarnwell::connectivity10_11_1::plugins::mqtt
