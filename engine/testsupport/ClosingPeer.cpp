#include "testsupport/ClosingPeer.h"

#include <csignal>
#include <fstream>
#include <stdexcept>

#include "testsupport/ports/FreePort.h"

namespace com::veloq::zavuvivivu::testsupport {

namespace {

constexpr int kStartMs = 60000;
constexpr const char* kOpenssl = "/usr/bin/openssl";

}  // namespace

ClosingPeer::ClosingPeer(Kind kind, const std::string& server) : files_("closingpeer") {
  if (kind == Kind::kAtOnce || kind == Kind::kReset) {
    closing_ = std::make_unique<ForeignPeer>(kind == Kind::kAtOnce ? ForeignPeer::Kind::kClosing
                                                                   : ForeignPeer::Kind::kResetting);
    port_ = closing_->port();
    return;
  }
  port_ = freePort();
  if (kind == Kind::kTls) {
    const std::string key = files_.path() + "/key.pem";
    const std::string certificate = files_.path() + "/certificate.pem";
    ChildProcess made(kOpenssl, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out",
                                 certificate, "-subj", "/CN=localhost", "-days", "1"});
    if (made.waitForExit(kStartMs) != 0) throw std::runtime_error("cannot make a certificate: " + made.all());
    program_ = std::make_unique<ChildProcess>(
        kOpenssl, std::vector<std::string>{"s_server", "-accept", "127.0.0.1:" + std::to_string(port_), "-cert",
                                           certificate, "-key", key});
    if (!program_->waitForLine("ACCEPT", kStartMs)) throw std::runtime_error("no TLS server: " + program_->all());
    return;
  }
  const std::string config = files_.path() + "/config.yaml";
  std::ofstream(config) << "server: {allowClient: 10.1.0.0/16}\n";
  program_ = std::make_unique<ChildProcess>(
      server, std::vector<std::string>{"--config", config, "-p", std::to_string(port_)});
  if (!program_->waitForLine(", running", kStartMs)) throw std::runtime_error("no component: " + program_->all());
}

ClosingPeer::~ClosingPeer() {
  if (program_ == nullptr) return;
  program_->signal(SIGKILL);
  program_->waitForExit(kStartMs);
}

}  // namespace com::veloq::zavuvivivu::testsupport
