// MosquittoBroker: a real MQTT broker for the tests and benchmarks of the
// MQTT transport, run as a child process on 127.0.0.1 with a configuration
// written into a temporary folder. It listens on four free ports:
//   plainPort  anonymous clients;
//   authPort   only the user "alice" with the password "wonderland" (a
//              password file made by mosquitto_passwd);
//   tlsPort    TLS with a server certificate for 127.0.0.1 and localhost,
//              issued by a certificate authority made for this broker
//              (caFile);
//   otherHostPort  TLS with a certificate from the same authority, issued
//              for another host name.
// The broker logs everything it does, each message it takes and sends
// among it; a long run under load asks for kQuiet, which leaves out the
// per-message lines (thousands a second, each kept by ChildProcess) but
// keeps the warnings, notices and connections.
// The broker keeps every message for a client that reads slowly: none is
// dropped there.
// stop ends the broker by its process id; start runs it again on the same
// ports (an outage). The folder goes with the object.
//
// publish, publishLines and Subscriber play the far side with mosquitto_pub
// and mosquitto_sub.
//
// Another process may take a free port before the broker opens it; the
// constructor then chooses new ports and starts again.
//
// Errors: std::runtime_error when a tool fails or the broker does not come
// up within 30 seconds.
//
// Thread safety: one thread drives a broker; Subscriber::lines may be read
// while its reader appends.
#ifndef VQ_BROKERLINK_TESTSUPPORT_MOSQUITTOBROKER_H
#define VQ_BROKERLINK_TESTSUPPORT_MOSQUITTOBROKER_H

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "testsupport/ChildProcess.h"

namespace com::veloq::zavuvivivu::testsupport {

class MosquittoBroker {
 public:
  enum Logging { kEverything, kQuiet };
  explicit MosquittoBroker(Logging logging = kEverything);
  ~MosquittoBroker();
  MosquittoBroker(const MosquittoBroker&) = delete;
  MosquittoBroker& operator=(const MosquittoBroker&) = delete;

  void start();
  void stop();
  // Stops (SIGSTOP) and resumes (SIGCONT) the broker's process, so that it
  // neither reads nor answers meanwhile; pause returns once the process has
  // stopped.
  void pause();
  void resume();

  std::string plainURL() const { return "tcp://127.0.0.1:" + std::to_string(ports_[kPlain]); }
  std::string authURL() const { return "tcp://127.0.0.1:" + std::to_string(ports_[kAuth]); }
  std::string tlsURL() const { return "ssl://127.0.0.1:" + std::to_string(ports_[kTLS]); }
  std::string otherHostURL() const { return "ssl://127.0.0.1:" + std::to_string(ports_[kOtherHost]); }

  // Publishes message to topic on plainPort; throws when mosquitto_pub fails.
  void publish(const std::string& topic, const std::string& message) const;
  // Publishes each of messages (none holding a line feed) to topic on
  // plainPort, in order, through one mosquitto_pub; returns once it has
  // sent them all. Throws when mosquitto_pub fails or takes longer than
  // 30 s and 100 ms a megabyte of messages.
  void publishLines(const std::string& topic, const std::vector<std::string>& messages) const;

  // mosquitto_sub on plainPort for topic, subscribed once made; each
  // message it gets is a line "<topic> <payload>".
  class Subscriber {
   public:
    Subscriber(const MosquittoBroker& broker, const std::string& topic);
    // True once count messages arrived, false after timeoutMs.
    bool waitFor(size_t count, int timeoutMs);
    std::vector<std::string> messages();

   private:
    ChildProcess process_;
  };

  const std::string folder;
  const std::string caFile;

 private:
  enum Listener { kPlain, kAuth, kTLS, kOtherHost };
  using Ports = std::array<unsigned short, 4>;
  // Four free ports, each different from the others.
  static Ports differentFreePorts();
  void writeConfig() const;
  // Runs the broker; false when a listener's port was taken meanwhile.
  bool launch();

  const std::string configFile_;
  const Logging logging_;
  Ports ports_{};
  std::unique_ptr<ChildProcess> process_;
};

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
