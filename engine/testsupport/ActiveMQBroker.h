// ActiveMQBroker: a scratch ActiveMQ broker (Debian's package, through
// scripts/activemq-test-broker.sh) on a free loopback port with its data in
// a scratch folder, started by the constructor and stopped by its process
// id when the object goes; and the JMS probe (JmsProbe of the test jar) run
// against it to put texts on a queue and take them off. restart() stops the
// broker and starts it again on the same port, as an operator restarts one.
//
//   testsupport::ActiveMQBroker broker(VQ_TEST_BROKER_SCRIPT, VQ_TEST_JAVA, VQ_TEST_PROBE_CLASSPATH);
//   broker.send("IN", {"Tick(\"A\",11)"});
//   std::vector<std::string> got = broker.receive("OUT", 1, 30000);
//
// Thread safety: one thread uses the object.
#ifndef VQENGINE_TESTSUPPORT_ACTIVEMQBROKER_H
#define VQENGINE_TESTSUPPORT_ACTIVEMQBROKER_H

#include <memory>
#include <string>
#include <vector>

#include "testsupport/ChildProcess.h"
#include "testsupport/ScratchDirectory.h"

namespace com::veloq::zavuvivivu::testsupport {

class ActiveMQBroker {
 public:
  // Starts the broker on port (a free one for 0) and waits until it takes
  // connections; throws std::runtime_error (with the broker's output) when
  // it does not within a minute.
  ActiveMQBroker(const std::string& script, const std::string& java, const std::string& probeClassPath,
                 unsigned short port = 0);
  ~ActiveMQBroker();
  ActiveMQBroker(const ActiveMQBroker&) = delete;
  ActiveMQBroker& operator=(const ActiveMQBroker&) = delete;

  // Stops the broker by its process id, then starts it as the constructor
  // does, on the same port and folder; throws as the constructor does.
  void restart();

  // Sends the broker's process the signal (SIGSTOP stalls it, SIGCONT lets it go on).
  void signal(int signal) { process_->signal(signal); }

  unsigned short port() const { return port_; }
  std::string url() const { return "tcp://127.0.0.1:" + std::to_string(port_); }

  // Puts each text on the queue; throws when the probe fails.
  void send(const std::string& queue, const std::vector<std::string>& texts);
  // Takes up to count texts off the queue, waiting at most timeoutMs for each.
  std::vector<std::string> receive(const std::string& queue, int count, int timeoutMs);
  // Runs the probe with a command of its own; its run.
  ProgramRun probe(const std::vector<std::string>& args, int timeoutMs);

 private:
  void start();
  void stop();

  ScratchDirectory dir_;
  std::string script_;
  unsigned short port_;
  std::string java_;
  std::string classPath_;
  std::unique_ptr<ChildProcess> process_;
};

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
