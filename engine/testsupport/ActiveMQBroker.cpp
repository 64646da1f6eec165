/*
 * Runs a broker as a child process and reaches its queues through a Java probe, started anew for
 * each send or receive. Port and data folder are settled at construction while the process object
 * is replaced at each start, so a restarted broker has the same url.
 */
#include "testsupport/ActiveMQBroker.h"

#include <signal.h>

#include <chrono>
#include <stdexcept>

namespace com::veloq::zavuvivivu::testsupport {

ActiveMQBroker::ActiveMQBroker(const std::string& script, const std::string& java, const std::string& probeClassPath,
                               unsigned short port)
    : dir_("activemq"), script_(script), port_(port != 0 ? port : freePort()), java_(java), classPath_(probeClassPath) {
  start();
}

ActiveMQBroker::~ActiveMQBroker() { stop(); }

void ActiveMQBroker::restart() {
  stop();
  start();
}

void ActiveMQBroker::start() {
  process_ = std::make_unique<ChildProcess>(script_, std::vector<std::string>{std::to_string(port_), dir_.path()});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  // waitForExit(100) also paces this loop: it returns -1 while the child still runs, and the port
  // is then tried again.
  while (!listening(port_)) {
    // The broker logs nothing while it starts; its port tells when it is up,
    // its exit when it failed.
    if (process_->waitForExit(100) != -1 || std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error("The ActiveMQ broker did not start:\n" + process_->all());
    }
  }
}

void ActiveMQBroker::stop() {
  process_->signal(SIGTERM);
  // The child gets 30 seconds to end after SIGTERM before it is killed. The wait below lets a
  // killed child go before restart() needs the port and folder again.
  if (process_->waitForExit(30000) == -1) process_->signal(SIGKILL);
  process_->waitForExit(30000);
}

ProgramRun ActiveMQBroker::probe(const std::vector<std::string>& args, int timeoutMs) {
  std::vector<std::string> command{"-cp", classPath_, "com.veloq.zavuvivivu.jms.probe.JmsProbe"};
  command.insert(command.end(), args.begin(), args.end());
  return runProgram(java_, command, timeoutMs);
}

void ActiveMQBroker::send(const std::string& queue, const std::vector<std::string>& texts) {
  std::vector<std::string> args{"send", url(), queue};
  args.insert(args.end(), texts.begin(), texts.end());
  const ProgramRun run = probe(args, 60000);
  if (run.status != 0) throw std::runtime_error("The JMS probe could not send:\n" + run.all());
}

std::vector<std::string> ActiveMQBroker::receive(const std::string& queue, int count, int timeoutMs) {
  // The limit on the whole probe run grows with the count, so the probe can wait out its texts: 3
  // texts at 30000 ms give 60000 + 90000 = 150000 ms.
  const ProgramRun run =
      probe({"receive", url(), queue, std::to_string(count), std::to_string(timeoutMs)}, 60000 + count * timeoutMs);
  if (run.status != 0) throw std::runtime_error("The JMS probe could not receive:\n" + run.all());
  std::vector<std::string> texts;
  const std::string prefix = "received: ";
  for (const std::string& line : run.lines) {
    // Matches only at the start of a line; other probe output is skipped, so the result can hold
    // fewer than count texts.
    if (line.rfind(prefix, 0) == 0) texts.push_back(line.substr(prefix.size()));
  }
  return texts;
}

}  // namespace com::veloq::zavuvivivu::testsupport
