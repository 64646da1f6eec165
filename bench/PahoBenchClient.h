// PahoBenchClient: the MQTT benchmarks' own use of the Paho asynchronous
// client, as an application would write it by hand: connected to a broker
// URL, optionally subscribed to one topic, counting what arrives there and
// publishing at QoS 0, not retained, as the MQTT transport does. It is
// both the far side of the transport's benchmarks and their baseline.
//
//   bench::PahoBenchClient subscriber(url, "bench-sub", "bench/out");
//   bench::PahoBenchClient publisher(url, "bench-pub");
//   publisher.publish("bench/out", "payload");
//   bench::waitForCount(subscriber.received, 1);
//
// Errors: std::runtime_error when the client cannot be made or does not
// connect (or subscribe) within a minute.
//
// Thread safety: publish on one thread; received is counted on the
// client's own thread and may be read anywhere.
#ifndef VQ_BENCH_PAHOBENCHCLIENT_H
#define VQ_BENCH_PAHOBENCHCLIENT_H

#include <MQTTAsync.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

namespace com::veloq::zavuvivivu::bench {

// Waits until count reaches target; false after patience.
inline bool waitForCount(const std::atomic<int>& count, int target,
                         std::chrono::steady_clock::duration patience = std::chrono::minutes(1)) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (count.load() < target) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

class PahoBenchClient {
 public:
  PahoBenchClient(const std::string& url, const std::string& id, const std::string& subscribeTo = "") {
    if (MQTTAsync_create(&client_, url.c_str(), id.c_str(), MQTTCLIENT_PERSISTENCE_NONE, nullptr) !=
        MQTTASYNC_SUCCESS) {
      throw std::runtime_error("PahoBenchClient: cannot create a client");
    }
    MQTTAsync_setCallbacks(client_, this, nullptr, arrived, nullptr);
    MQTTAsync_connectOptions options = MQTTAsync_connectOptions_initializer;
    options.maxInflight = 65535;
    options.onSuccess = [](void* c, MQTTAsync_successData*) { static_cast<PahoBenchClient*>(c)->ready_ = 1; };
    options.context = this;
    if (MQTTAsync_connect(client_, &options) != MQTTASYNC_SUCCESS || !waitForCount(ready_, 1)) {
      MQTTAsync_destroy(&client_);
      throw std::runtime_error("PahoBenchClient: no connection to " + url);
    }
    if (subscribeTo.empty()) return;
    MQTTAsync_responseOptions subscribed = MQTTAsync_responseOptions_initializer;
    subscribed.onSuccess = [](void* c, MQTTAsync_successData*) { static_cast<PahoBenchClient*>(c)->ready_ = 2; };
    subscribed.context = this;
    if (MQTTAsync_subscribe(client_, subscribeTo.c_str(), 0, &subscribed) != MQTTASYNC_SUCCESS ||
        !waitForCount(ready_, 2)) {
      MQTTAsync_destroy(&client_);
      throw std::runtime_error("PahoBenchClient: no subscription to " + subscribeTo);
    }
  }
  ~PahoBenchClient() { MQTTAsync_destroy(&client_); }
  PahoBenchClient(const PahoBenchClient&) = delete;
  PahoBenchClient& operator=(const PahoBenchClient&) = delete;

  // Publishes payload to topic, waiting while the client has no room.
  void publish(const std::string& topic, const std::string& payload) {
    MQTTAsync_message message = MQTTAsync_message_initializer;
    message.payload = const_cast<char*>(payload.data());
    message.payloadlen = static_cast<int>(payload.size());
    MQTTAsync_responseOptions options = MQTTAsync_responseOptions_initializer;
    while (MQTTAsync_sendMessage(client_, topic.c_str(), &message, &options) != MQTTASYNC_SUCCESS) {
      std::this_thread::yield();
    }
  }

  // Messages arrived on the subscribed topic.
  std::atomic<int> received{0};

 private:
  static int arrived(void* context, char* topic, int, MQTTAsync_message* message) {
    static_cast<PahoBenchClient*>(context)->received.fetch_add(1);
    MQTTAsync_freeMessage(&message);
    MQTTAsync_free(topic);
    return 1;
  }

  MQTTAsync client_ = nullptr;
  std::atomic<int> ready_{0};
};

}  // namespace com::veloq::zavuvivivu::bench

#endif
