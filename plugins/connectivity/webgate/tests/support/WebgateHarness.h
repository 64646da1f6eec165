// WebgateHarness: an HTTPServerManager over the SDK's stand-in host, as the
// engine would run it, with its servers on 127.0.0.1 and a port chosen by
// the system, and a stand-in for the host end of every chain: each message
// a transport sends towards the host is kept (a deep copy), and the
// replier, when set, answers it on the hand-over's own thread.
//
//   WebgateHarness h("concurrentChains: false", "allowedMethods: [GET, POST]\nautomaticResponses: false");
//   h.setReplier(WebgateHarness::reflect(200));
//   h.start();                                   // binds, makes the first chain
//   h.ready();                                   // hostReady on the first transport
//   Curl::run({h.url("/x")});
//
// Also: LoopbackClient, a raw HTTP/1.1 client for exact bytes, closed
// connections and pipelined requests, over TCP or TLS; SlowClients, many
// that trickle a request; Curl, the curl command's output; yaml, a
// connectivity map from YAML text; UsersFile, an htpasswd -B file;
// selfSigned, a key and certificate for HTTPS.
//
// Thread safety: the harness's records and replier are guarded.
#ifndef VQ_WEBGATE_TESTS_WEBGATEHARNESS_H
#define VQ_WEBGATE_TESTS_WEBGATEHARNESS_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "HTTPServerManager.h"
#include "PluginLogScope.h"
#include "SdkChainHost.h"

namespace com::tarnwell::connectivity10_11_1::plugins::testing {

namespace ts = com::veloq::zavuvivivu::testsupport;

map_t yaml(const std::string& text);

class WebgateHarness {
 public:
  // What a reply to message is, or nothing for no reply.
  using Replier = std::function<std::optional<Message>(const Message& request)>;

  WebgateHarness(const std::string& managerYaml, const std::string& transportYaml,
                 trw_log_level_t level = TRW_LOG_DEBUG);
  // YAML gives only texts: values of other kinds come as maps.
  WebgateHarness(map_t managerConfig, map_t transportConfig, trw_log_level_t level = TRW_LOG_DEBUG);
  ~WebgateHarness();

  // The manager's port is a free one unless its configuration names one.
  void start();
  void shutdown();
  void ready();

  uint16_t port() const;
  std::string url(const std::string& path) const;

  // The messages that reached the host end so far.
  std::vector<Message> received();
  // Waits until count messages arrived; false after timeout.
  bool waitForReceived(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Sends reply towards the transport of chain index (creation order).
  void replyFrom(size_t chainIndex, Message&& reply);

  std::vector<HTTPServer*> transports();
  std::map<std::string, std::string> statuses() { return environment.statuses(); }
  // The status item <manager name><suffix>.
  std::string status(const std::string& suffix);
  // The status item once it reads expected, or its last value after 10 s:
  // counters a request updates after its response went out lag the client.
  std::string awaitStatus(const std::string& suffix, const std::string& expected);

  // A replier answering every request with status, its payload and metadata.
  static Replier reflect(int64_t status);
  // A reply message for request with the given http entries and payload.
  static Message replyTo(const Message& request, map_t http, const std::string& body);

  // Replaces the replier (none: no reply); any time, also while requests run.
  void setReplier(Replier next);

  ts::PluginLogScope log;
  // False: messages towards the host are not kept (benchmarks).
  bool keepMessages = true;
  std::unique_ptr<HTTPServerManager> manager;

 private:
  class HostEnd;

  ts::StandInEnvironment environment;
  ts::SdkChainHost host{&environment};
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<Message> messages;
  std::vector<HTTPServer*> made;
  Replier replier;
  bool shutDown = false;
};

// The output of one curl run (stdout; -s given) and its exit code.
struct CurlResult {
  int exitCode;
  std::string output;
  // The status codes of the responses in output (-i or -D -).
  std::vector<int> statuses() const;
  // The body after the last header block.
  std::string body() const;
  // The value of header name (any case) in the last response, or empty.
  std::string header(const std::string& name) const;
};
CurlResult curl(const std::vector<std::string>& arguments);

class LoopbackClient {
 public:
  // Connects to 127.0.0.1:port, from the loopback address from when given
  // (127.0.0.2 is a client of another address); with tls, through a TLS
  // handshake that trusts whatever certificate the server shows (a write
  // to a server that has closed is then an error, not SIGPIPE, for the
  // whole test process). Its first bytes (its handshake, or what it sends
  // first) leave lag after its connect at the earliest, as those of a
  // client a little way off do.
  explicit LoopbackClient(uint16_t port, const char* from = nullptr, bool tls = false,
                          std::chrono::milliseconds lag = std::chrono::milliseconds(0));
  ~LoopbackClient();
  void send(const std::string& bytes);
  // One response read from the stream (head and Content-Length body), or an
  // empty text when the server closed first; throws on timeout.
  std::string response(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // True when the server closes the connection within timeout.
  bool closedByServer(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Nothing more is sent: the server sees the end of the stream.
  void shutdownSending();

 private:
  struct Tls;
  bool fill(std::chrono::steady_clock::time_point deadline);
  int fd;
  std::unique_ptr<Tls> tls;
  std::string pending;
};

// Clients that each began a request (start) and go on sending one byte of
// it every interval, until they are destroyed or the server closes them;
// client i connects from from[i] when given (an empty text or none: the
// default address), over TLS with tls (whose clients are then read only
// once they are stopped: a TLS connection is not for two threads at once).
class SlowClients {
 public:
  SlowClients(uint16_t port, int count, std::chrono::milliseconds interval, const std::vector<std::string>& from = {},
              const std::string& start = "POST /slow HTTP/1.1\r\nHost: x\r\nX-Slow: ", bool tls = false);
  ~SlowClients();
  LoopbackClient& at(size_t i) { return *clients.at(i); }
  size_t size() const { return clients.size(); }
  // How many the server has closed, each looked at for at most wait.
  size_t closed(std::chrono::milliseconds wait = std::chrono::milliseconds(0));
  // No byte is sent any more.
  void stop();

 private:
  std::vector<std::unique_ptr<LoopbackClient>> clients;
  std::atomic<bool> stopping{false};
  std::thread trickler;
};

// The status code of a raw response text.
int statusOf(const std::string& response);

// An htpasswd -B file (cost 4) of user:password pairs, removed at the end.
class UsersFile {
 public:
  explicit UsersFile(const std::vector<std::pair<std::string, std::string>>& users);
  ~UsersFile();
  const std::string& path() const { return file; }

 private:
  std::string file;
};

// A folder of its own, removed with everything in it at the end.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  const std::string& path() const { return folder; }
  std::string write(const std::string& name, const std::string& contents) const;

 private:
  std::string folder;
};

// A key and a self-signed certificate for 127.0.0.1 made in folder by the
// openssl command: their paths. Throws std::runtime_error when it fails.
std::pair<std::string, std::string> selfSigned(const TempFolder& folder);

// Polls condition every few milliseconds until it holds (true) or timeout
// passes (false).
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Runs a command line, true on exit 0.
bool runCommand(const std::string& commandLine);

}  // namespace com::tarnwell::connectivity10_11_1::plugins::testing

#endif
