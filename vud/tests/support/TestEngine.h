// A server (zavuvivivu) run on a free loopback port for the adapter's tests,
// stopped by its pid at the end, with the engine client library's own
// connection for injections and the wait for a listening monitor.
#ifndef VQIAF_TESTS_SUPPORT_TESTENGINE_H
#define VQIAF_TESTS_SUPPORT_TESTENGINE_H

#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "testsupport/ChildProcess.h"
#include "vqengineclient/EngineClient.h"

namespace vqiaf_test {

constexpr int kEngineTimeoutMs = 60000;
// The event the tests' monitors listen for.
inline const char* const kTick = "event Tick { string sym; integer qty; }\n";

class TestEngine {
 public:
  explicit TestEngine(unsigned short port = com::veloq::zavuvivivu::testsupport::freePort()) : port_(port) {
    process_ = std::make_unique<com::veloq::zavuvivivu::testsupport::ChildProcess>(
        VQ_ZAVUVIVIVU_PATH, std::vector<std::string>{"-p", std::to_string(port_)});
    running_ = process_->waitForLine(", running", kEngineTimeoutMs);
  }
  ~TestEngine() { stop(); }
  void stop() {
    releaseClient();
    if (!process_) return;
    process_->signal(SIGINT);
    process_->waitForExit(kEngineTimeoutMs);
    process_.reset();
  }
  bool running() const { return running_; }
  unsigned short port() const { return port_; }
  bool waitFor(const std::string& line) { return process_->waitForLine(line, kEngineTimeoutMs); }
  bool has(const std::string& line) { return process_->find(line) >= 0; }
  // The first output line holding text; empty when none.
  std::string lineWith(const std::string& text) {
    const int at = process_->find(text);
    return at >= 0 ? process_->lines()[static_cast<size_t>(at)] : "";
  }
  // The engine client library's own connection, for set-up.
  com::veloq::engine::EngineManagement* client() {
    if (client_ == nullptr) client_ = com::veloq::engine::connectToEngine("127.0.0.1", port_, false, "vud test");
    return client_;
  }
  void inject(const std::string& roz) {
    com::veloq::engine::VuzezezOvuver* text = com::veloq::engine::createVuzezezOvuver(roz.c_str());
    client()->injectVuzezezOvuver(*text);
    com::veloq::engine::deleteVuzezezOvuver(text);
  }
  // A monitor that prints "<tag> got <event>" for each Tick on channel,
  // after the definitions (Tick's own unless given). The injection returns
  // before the monitor's onload has run: events sent to channel before its
  // subscription would reach no one, so this waits for the line the
  // monitor prints once subscribed.
  bool listen(const std::string& tag, const std::string& channel, const std::string& definitions = kTick) {
    inject(definitions + "monitor L" + tag + " { action onload() { monitor.subscribe(\"" + channel +
           "\"); on all Tick() as t { print \"" + tag + " got \" + t.toString(); } print \"" + tag +
           " subscribed to " + channel + "\"; } }");
    return waitFor(tag + " subscribed to " + channel);
  }
  void releaseClient() {
    if (client_ != nullptr) com::veloq::engine::disconnectFromEngine(client_);
    client_ = nullptr;
  }

 private:
  unsigned short port_;
  std::unique_ptr<com::veloq::zavuvivivu::testsupport::ChildProcess> process_;
  bool running_ = false;
  com::veloq::engine::EngineManagement* client_ = nullptr;
};

}  // namespace vqiaf_test

#endif
