// ScriptedMqttPeer: a broker of the test's making on a loopback port, for
// the steps a real broker never takes on request. It reads each MQTT
// packet a client sends and answers as a broker would (a CONNACK that lets
// every client in, PINGRESP, UNSUBACK), but for SUBSCRIBE, which it answers
// as its script says: grant it, refuse it (a SUBACK whose every return code
// is 0x80, failure), or close the connection without an answer (a broker
// that goes down while the client subscribes). QoS 0 publications are read
// and dropped. The script may change while the peer serves: a connection
// takes the new one from its next SUBSCRIBE on.
//
//   ScriptedMqttPeer peer(ScriptedMqttPeer::OnSubscribe::kClose);
//   ... brokerURL: peer.url() ...
//   peer.subscribes();   // SUBSCRIBE packets read so far
//
// Thread safety: the object is made and destroyed on one thread; a thread
// of its own serves the connections meanwhile and closes them at the end;
// the counts may be read from any thread.
#ifndef VQ_BROKERLINK_TESTSUPPORT_SCRIPTEDMQTTPEER_H
#define VQ_BROKERLINK_TESTSUPPORT_SCRIPTEDMQTTPEER_H

#include <atomic>
#include <string>

#include "testsupport/ports/LoopbackListener.h"

namespace com::veloq::zavuvivivu::testsupport {

class ScriptedMqttPeer {
 public:
  enum class OnSubscribe { kGrant, kRefuse, kClose };
  // Listens on a free port of 127.0.0.1; std::runtime_error if it cannot.
  explicit ScriptedMqttPeer(OnSubscribe onSubscribe);
  ScriptedMqttPeer(const ScriptedMqttPeer&) = delete;
  ScriptedMqttPeer& operator=(const ScriptedMqttPeer&) = delete;

  std::string url() const { return "tcp://127.0.0.1:" + std::to_string(listening_.port()); }
  void setOnSubscribe(OnSubscribe onSubscribe) { onSubscribe_.store(onSubscribe, std::memory_order_relaxed); }
  // The CONNECT packets answered and the SUBSCRIBE packets read so far.
  int connects() const { return connects_.load(std::memory_order_relaxed); }
  int subscribes() const { return subscribes_.load(std::memory_order_relaxed); }

 private:
  void serve();
  // Answers the whole packets at the front of bytes (a connection's unread
  // input) on fd and removes them; false once the connection is to close.
  bool answer(int fd, std::string& bytes);

  std::atomic<OnSubscribe> onSubscribe_;
  std::atomic<int> connects_{0};
  std::atomic<int> subscribes_{0};
  // Last: its thread ends before the members serve() uses go.
  LoopbackListener listening_{"a scripted MQTT peer"};
};

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
