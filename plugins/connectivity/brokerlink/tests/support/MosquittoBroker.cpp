#include "MosquittoBroker.h"

#include <signal.h>
#include <stdlib.h>

#include <algorithm>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace com::veloq::zavuvivivu::testsupport {

namespace {

constexpr int kPatienceMs = 30000;
constexpr int kPortAttempts = 5;

std::string makeFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vqmosquitto.XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("Cannot make a folder for the broker");
  return pattern;
}

void run(const std::string& program, const std::vector<std::string>& args, int patienceMs = kPatienceMs) {
  ProgramRun result = runProgram(program, args, patienceMs);
  if (result.status != 0) throw std::runtime_error(program + " failed:\n" + result.all());
}

// A key and a certificate signed by the folder's authority for the given
// subject alternative names.
void issue(const std::string& folder, const std::string& name, const std::string& commonName,
           const std::string& altNames) {
  const std::string key = folder + "/" + name + ".key";
  const std::string request = folder + "/" + name + ".csr";
  const std::string extensions = folder + "/" + name + ".ext";
  std::ofstream(extensions) << "subjectAltName=" << altNames << "\n";
  run("/usr/bin/openssl", {"req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", request, "-subj",
                           "/CN=" + commonName});
  run("/usr/bin/openssl", {"x509", "-req", "-in", request, "-CA", folder + "/ca.crt", "-CAkey", folder + "/ca.key",
                           "-CAcreateserial", "-days", "2", "-extfile", extensions, "-out",
                           folder + "/" + name + ".crt"});
}

}  // namespace

// The process never gets one claimed port twice.
MosquittoBroker::Ports MosquittoBroker::differentFreePorts() {
  Ports ports{};
  for (unsigned short& port : ports) port = freePort();
  return ports;
}

MosquittoBroker::MosquittoBroker(Logging logging)
    : folder(makeFolder()), caFile(folder + "/ca.crt"), configFile_(folder + "/mosquitto.conf"), logging_(logging) {
  run("/usr/bin/openssl", {"req", "-x509", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", folder + "/ca.key",
                           "-out", caFile, "-days", "2", "-subj", "/CN=brokerlink test authority"});
  issue(folder, "server", "127.0.0.1", "IP:127.0.0.1,DNS:localhost");
  issue(folder, "other", "other.host.invalid", "DNS:other.host.invalid");
  run("/usr/bin/mosquitto_passwd", {"-c", "-b", folder + "/passwords", "alice", "wonderland"});
  // The ports are claimed from every test that picks its ports the same
  // way, but a program outside the claims may still take one before the
  // broker opens its listener.
  for (int attempt = 1;; ++attempt) {
    ports_ = differentFreePorts();
    writeConfig();
    if (launch()) return;
    if (attempt == kPortAttempts) throw std::runtime_error("The broker found no free ports");
  }
}

void MosquittoBroker::writeConfig() const {
  auto tls = [this](const std::string& name) {
    return "cafile " + caFile + "\ncertfile " + folder + "/" + name + ".crt\nkeyfile " + folder + "/" + name +
           ".key\nallow_anonymous true\n";
  };
  std::ofstream config(configFile_);
  // max_queued_messages 0: a client that reads slowly loses none of its QoS 0
  // messages at the broker (by default past 1000 waiting), so that what a
  // test publishes is lost only where the test looks.
  config << "per_listener_settings true\nuser root\npersistence false\nmax_queued_messages 0\nlog_dest stderr\n"
         << (logging_ == kEverything ? "log_type all\n"
                                     : "log_type error\nlog_type warning\nlog_type notice\nlog_type information\n")
         << "listener " << ports_[kPlain] << " 127.0.0.1\nallow_anonymous true\n"
         << "listener " << ports_[kAuth] << " 127.0.0.1\nallow_anonymous false\npassword_file " << folder
         << "/passwords\n"
         << "listener " << ports_[kTLS] << " 127.0.0.1\n" << tls("server")
         << "listener " << ports_[kOtherHost] << " 127.0.0.1\n" << tls("other");
}

MosquittoBroker::~MosquittoBroker() {
  try {
    stop();
  } catch (...) {
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

void MosquittoBroker::start() {
  if (!launch()) throw std::runtime_error("The broker's ports are taken:\n" + ProgramRun{-1, process_->lines()}.all());
}

bool MosquittoBroker::launch() {
  stop();
  process_ = std::make_unique<ChildProcess>("/usr/sbin/mosquitto", std::vector<std::string>{"-c", configFile_});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
  // Running once every listener is open: a client gets through on each port.
  if (!process_->waitForLine(" running", kPatienceMs)) {
    const std::vector<std::string> lines = process_->lines();
    if (std::any_of(lines.begin(), lines.end(),
                    [](const std::string& line) { return line.find("Address already in use") != std::string::npos; })) {
      return false;
    }
    throw std::runtime_error("The broker did not start:\n" + ProgramRun{-1, lines}.all());
  }
  while (runProgram("/usr/bin/mosquitto_pub",
                    {"-h", "127.0.0.1", "-p", std::to_string(ports_[kPlain]), "-t", "up", "-n"}, kPatienceMs)
             .status != 0) {
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("The broker takes no clients");
    std::this_thread::yield();
  }
  return true;
}

void MosquittoBroker::stop() {
  if (!process_) return;
  process_->signal(SIGCONT);
  process_->signal(SIGTERM);
  if (process_->waitForExit(kPatienceMs) < 0) process_->signal(SIGKILL);
  process_.reset();
}

void MosquittoBroker::pause() { process_->signal(SIGSTOP); }

void MosquittoBroker::resume() { process_->signal(SIGCONT); }

void MosquittoBroker::publish(const std::string& topic, const std::string& message) const {
  run("/usr/bin/mosquitto_pub", {"-h", "127.0.0.1", "-p", std::to_string(ports_[kPlain]), "-t", topic, "-m", message});
}

void MosquittoBroker::publishLines(const std::string& topic, const std::vector<std::string>& messages) const {
  const std::string lines = folder + "/lines";
  size_t bytes = 0;
  {
    std::ofstream file(lines, std::ios::trunc);
    for (const std::string& message : messages) {
      file << message << '\n';
      bytes += message.size() + 1;
    }
  }
  // mosquitto_pub -l publishes each line of its standard input; the shell
  // gives it the file there. Paths and topics of the tests hold no quote.
  // A burst of a gigabyte took more than the 30 s of the other runs on two
  // cores busy with eight tests: the patience grows by 100 ms a megabyte.
  run("/bin/sh",
      {"-c", "exec /usr/bin/mosquitto_pub -h 127.0.0.1 -p " + std::to_string(ports_[kPlain]) + " -t '" + topic +
                 "' -l < '" + lines + "'"},
      kPatienceMs + static_cast<int>(bytes / 10485));
}

MosquittoBroker::Subscriber::Subscriber(const MosquittoBroker& broker, const std::string& topic)
    // Line-buffered, so that each line reaches the pipe as it is printed.
    : process_("/usr/bin/stdbuf", {"-oL", "/usr/bin/mosquitto_sub", "-h", "127.0.0.1", "-p",
                                   std::to_string(broker.ports_[kPlain]), "-t", topic, "-v", "-d"}) {
  if (!process_.waitForLine("received SUBACK", kPatienceMs)) throw std::runtime_error("mosquitto_sub did not subscribe");
}

std::vector<std::string> MosquittoBroker::Subscriber::messages() {
  std::vector<std::string> messages;
  for (const std::string& line : process_.lines()) {
    if (line.rfind("Client ", 0) != 0 && line.find("received SUBACK") == std::string::npos &&
        line.rfind("Subscribed (mid", 0) != 0) {
      messages.push_back(line);
    }
  }
  return messages;
}

bool MosquittoBroker::Subscriber::waitFor(size_t count, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (messages().size() < count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace com::veloq::zavuvivivu::testsupport
