// End to end over loopback, in three processes: this program sends Tick
// events through the public client library to the server (the real
// zavuvivivu program, started on a free loopback port and stopped by its
// PID), where a forwarding program sends each one on to the channel "out";
// a receiver process (this program again, run with --endtoend-receiver)
// takes them from "out" through the client library. Our side is the whole
// road: the client's batcher and connection, the server's event input and
// parsing, the main context's matching and action, the channel send, the
// output queue and the receiver's connection.
//
// The baseline has the same shape with nothing but TCP: this program sends
// the same event bytes (text and channel, NUL-terminated, in length-prefixed
// frames of one batch) to a relay process (this program with
// --endtoend-relay) that copies them to a receiver process, which walks the
// events of each frame as a receiver would.
//
// Both sides send batches of the first argument's size and keep at most
// kWindow batches in flight; the second argument paces the sending to that
// many events per second (0: flat out). Each receiver writes the count of
// every delivery it got to a report socket of this program, whose reader
// thread closes the batches. Items per second is events per second; the
// counters p50_us and p99_us are the median and the 99th percentile, over all
// batches of the run, of the time from handing a batch to the sending side
// until its last event was back at the receiving process. Our side's rows
// also give the server's CPU per event (server_cpu_us) and its threads'
// context switches per batch (sleeps_per_batch, preempted_per_batch): the
// off-CPU side of the road, so that a change that cuts hand-offs shows as
// fewer sleeps, and a loaded machine as more preemptions.
//
// The contexts case spreads the forwarding over 1, 2, 4 or 8 contexts of one
// server: each context holds one spawned instance that takes the events of
// its own input channel and sends them on to its own output channel, fed by
// its own sending connection and drained by its own receiver process. Its
// items per second are the events of all of them together; the one-context
// row is its baseline, so the ratio of the others to it is how far
// independent contexts add up. So that the figure is the server's scaling
// and not its clients', the server and its clients do not share cores: of
// the CPUs this program may run on (its own affinity mask, e.g. taskset's),
// the server gets the first half (rounded up; VQ_BENCH_SERVER_CPUS sets
// how many instead) and sizes its workers by them, and the sending threads
// and receiver processes get the rest. With one CPU all share it. The
// counter cpus reports the server's share; server_cpu_us stays the
// server's CPU per event.
//
// VQ_BENCH_ZAVUVIVIVU names another build of the server to run instead
// (the previous main's, say), so that two builds are timed on the same
// road in one sitting, alternated.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <dirent.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <climits>
#include <csignal>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engineclient/EngineException.h"
#include "testsupport/ChildProcess.h"
#include "vqengineclient/EngineClient.h"

namespace {

using Clock = std::chrono::steady_clock;
using com::veloq::zavuvivivu::testsupport::ChildProcess;

constexpr long kEventsPerIteration = 200000;
// A paced iteration sends at most this many seconds' worth of its pace.
constexpr long kPacedSeconds = 2;
constexpr long kWindow = 4;
// Events the sender sends until the receiver's subscription is seen to be
// in place; the receiver reports them apart, with this bit set.
constexpr uint64_t kWarmUpBit = uint64_t{1} << 63;
constexpr const char* kWarmUpText = "Tick(\"W\",0)";

// The texts of one batch: Tick("A",0) .. Tick("A",n-1).
std::vector<std::string> tickTexts(long n) {
  std::vector<std::string> texts;
  for (long i = 0; i < n; ++i) texts.push_back("Tick(\"A\"," + std::to_string(i) + ")");
  return texts;
}

// ------------------------------------------------------------ sockets

void sendAll(int fd, const void* data, size_t n) {
  auto* at = static_cast<const char*>(data);
  while (n != 0) {
    ssize_t k = ::send(fd, at, n, MSG_NOSIGNAL);
    if (k <= 0) throw std::runtime_error("send failed");
    at += k;
    n -= static_cast<size_t>(k);
  }
}

bool readAll(int fd, void* data, size_t n) {
  auto* at = static_cast<char*>(data);
  while (n != 0) {
    ssize_t k = ::recv(fd, at, n, 0);
    if (k <= 0) return false;
    at += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

void noDelay(int fd) {
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

sockaddr_in loopback(unsigned short port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return address;
}

// A listening socket on a free loopback port.
int listenOnLoopback(unsigned short* port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = loopback(0);
  socklen_t size = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    throw std::runtime_error("cannot listen");
  }
  *port = ntohs(address.sin_port);
  return fd;
}

int connectToLoopback(unsigned short port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = loopback(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    throw std::runtime_error("cannot connect");
  }
  noDelay(fd);
  return fd;
}

int acceptOne(int listener) {
  int fd = ::accept(listener, nullptr, nullptr);
  if (fd < 0) throw std::runtime_error("cannot accept");
  noDelay(fd);
  return fd;
}

// A frame: the payload's length and its event count (two 32-bit words),
// then per event its text and its channel, each NUL-terminated.
struct FrameHeader {
  uint32_t length;
  uint32_t events;
};

// Each connection to the relay starts with one byte that names its side.
constexpr char kReceiverSide = 'R';
constexpr char kSenderSide = 'S';

int connectToRelay(unsigned short port, char side) {
  int fd = connectToLoopback(port);
  sendAll(fd, &side, 1);
  return fd;
}

// ------------------------------------------------------- receiver side

// Writes delivery counts to the sender's report socket.
class Reporter {
 public:
  explicit Reporter(unsigned short port) : fd_(connectToLoopback(port)) {}
  void report(uint64_t events, uint64_t warmUp) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (events != 0) sendAll(fd_, &events, sizeof events);
    if (warmUp != 0) {
      uint64_t marked = warmUp | kWarmUpBit;
      sendAll(fd_, &marked, sizeof marked);
    }
  }
  // Blocks until the sender closes the report socket.
  void waitForEnd() {
    char byte;
    while (::recv(fd_, &byte, 1, 0) > 0) {
    }
  }

 private:
  std::mutex mutex_;
  int fd_;
};

bool isWarmUp(const char* text) { return std::strcmp(text, kWarmUpText) == 0; }

// The engine receiver: counts the events of each delivery.
class CountingConsumer : public com::veloq::event::EventConsumer {
 public:
  explicit CountingConsumer(Reporter& reporter) : reporter_(reporter) {}
  void sendEvents(const com::veloq::event::Event* const* events) override {
    uint64_t n = 0, warmUp = 0;
    for (; *events != nullptr; ++events) ++(isWarmUp((*events)->getText()) ? warmUp : n);
    reporter_.report(n, warmUp);
  }

 private:
  Reporter& reporter_;
};

int runEngineReceiver(unsigned short enginePort, unsigned short reportPort, const char* channel) {
  Reporter reporter(reportPort);
  com::veloq::engine::engineInit("endtoend receiver");
  com::veloq::engine::EngineManagement* engine =
      com::veloq::engine::connectToEngineReceiveOnly("127.0.0.1", enginePort, "endtoend receiver");
  CountingConsumer consumer(reporter);
  const char* channels[] = {channel, nullptr};
  com::veloq::event::EventSupplier* supplier = engine->connectEventConsumer(&consumer, channels);
  reporter.waitForEnd();
  com::veloq::event::deleteEventSupplier(supplier);
  com::veloq::engine::disconnectFromEngine(engine);
  com::veloq::engine::engineShutdown();
  return 0;
}

int runEchoReceiver(unsigned short relayPort, unsigned short reportPort) {
  Reporter reporter(reportPort);
  int fd = connectToRelay(relayPort, kReceiverSide);
  std::vector<char> payload;
  FrameHeader header;
  while (readAll(fd, &header, sizeof header)) {
    payload.resize(header.length);
    if (!readAll(fd, payload.data(), header.length)) break;
    uint64_t n = 0, warmUp = 0;
    for (size_t at = 0; at < payload.size();) {
      const char* text = payload.data() + at;
      ++(isWarmUp(text) ? warmUp : n);
      at += std::strlen(text) + 1;
      at += std::strlen(payload.data() + at) + 1;
    }
    reporter.report(n, warmUp);
  }
  ::close(fd);
  return 0;
}

// The relay: takes a receiver and a sender, in either order, and copies the
// sender's bytes to the receiver until the sender closes.
int runRelay() {
  unsigned short port = 0;
  int listener = listenOnLoopback(&port);
  std::printf("relay listening on %u\n", port);
  std::fflush(stdout);
  int receiver = -1, sender = -1;
  while (receiver < 0 || sender < 0) {
    int fd = acceptOne(listener);
    char side = 0;
    if (!readAll(fd, &side, 1)) return 1;
    (side == kReceiverSide ? receiver : sender) = fd;
  }
  std::vector<char> buffer(1 << 16);
  for (ssize_t n; (n = ::recv(sender, buffer.data(), buffer.size(), 0)) > 0;) {
    sendAll(receiver, buffer.data(), static_cast<size_t>(n));
  }
  ::close(receiver);
  return 0;
}

// --------------------------------------------------------- sender side

// The sender's side of the flow: at most kWindow batches in flight, and the
// latency of each batch measured when its last event is back.
class Flow {
 public:
  Flow(long batch, long batches) : batch_(batch), sent_(static_cast<size_t>(batches)) {}

  // Waits for room, then notes the batch's start.
  void beforeSend(long index) {
    std::unique_lock<std::mutex> hold(mutex_);
    room_.wait(hold, [&] { return (index - done_) < kWindow; });
    sent_[static_cast<size_t>(index)] = Clock::now();
  }
  // The receiving side got n more events.
  void received(uint64_t n) {
    const auto now = Clock::now();
    std::lock_guard<std::mutex> hold(mutex_);
    events_ += static_cast<long>(n);
    while (done_ < static_cast<long>(sent_.size()) && events_ >= (done_ + 1) * batch_) {
      latenciesUs_.push_back(
          std::chrono::duration<double, std::micro>(now - sent_[static_cast<size_t>(done_)]).count());
      ++done_;
    }
    room_.notify_all();
  }
  void waitAll() {
    std::unique_lock<std::mutex> hold(mutex_);
    room_.wait(hold, [&] { return done_ == static_cast<long>(sent_.size()); });
  }
  std::vector<double> latencies() {
    std::lock_guard<std::mutex> hold(mutex_);
    return latenciesUs_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable room_;
  long batch_;
  long events_ = 0;
  long done_ = 0;
  std::vector<Clock::time_point> sent_;
  std::vector<double> latenciesUs_;
};

// The report socket: the receiver process connects to it; a reader thread
// hands counts to the current flow and warm-up counts to a flag.
class Reports {
 public:
  Reports() : listener_(listenOnLoopback(&port_)) {}
  unsigned short port() const { return port_; }
  // Accepts the receiver and starts reading.
  void start() {
    fd_ = acceptOne(listener_);
    reader_ = std::thread([this] {
      uint64_t count;
      while (readAll(fd_, &count, sizeof count)) {
        if ((count & kWarmUpBit) != 0) {
          std::lock_guard<std::mutex> hold(mutex_);
          warmedUp_ = true;
          changed_.notify_all();
        } else if (Flow* f = flow.load()) {
          f->received(count);
        }
      }
    });
  }
  // Calls send every 10 ms until a warm-up event came back; false after 60 s.
  template <typename Send>
  bool warmUp(Send&& send) {
    std::unique_lock<std::mutex> hold(mutex_);
    for (int round = 0; round < 6000 && !warmedUp_; ++round) {
      hold.unlock();
      send();
      hold.lock();
      changed_.wait_for(hold, std::chrono::milliseconds(10), [&] { return warmedUp_; });
    }
    return warmedUp_;
  }
  ~Reports() {
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
    if (reader_.joinable()) reader_.join();
    if (fd_ >= 0) ::close(fd_);
    ::close(listener_);
  }

  std::atomic<Flow*> flow{nullptr};

 private:
  unsigned short port_ = 0;
  int listener_;
  int fd_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool warmedUp_ = false;
};

// The CPU seconds process pid has used so far (user and system), from
// /proc/<pid>/stat; 0 when it cannot be read.
double cpuSecondsOf(pid_t pid) {
  FILE* stat = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (stat == nullptr) return 0;
  char line[4096];
  const bool read = std::fgets(line, sizeof line, stat) != nullptr;
  std::fclose(stat);
  // The fields after the command name, which is in parentheses and may hold
  // spaces: state is field 3, utime field 14 and stime field 15.
  const char* at = read ? std::strrchr(line, ')') : nullptr;
  unsigned long user = 0, system = 0;
  if (at == nullptr ||
      std::sscanf(at + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &user, &system) != 2) {
    return 0;
  }
  return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The context switches of process pid's threads so far, summed over
// /proc/<pid>/task/*/status: voluntary ones (a thread that sleeps until it is
// handed its next work, or waits for a lock) and involuntary ones (a thread
// that another took the core from). Threads that ended meanwhile no longer
// count; a server's threads live as long as it does.
struct Switches {
  unsigned long voluntary = 0, involuntary = 0;
};

Switches switchesOf(pid_t pid) {
  Switches total;
  const std::string tasksPath = "/proc/" + std::to_string(pid) + "/task";
  DIR* tasks = ::opendir(tasksPath.c_str());
  if (tasks == nullptr) return total;
  while (dirent* task = ::readdir(tasks)) {
    if (task->d_name[0] == '.') continue;
    FILE* status = std::fopen((tasksPath + "/" + task->d_name + "/status").c_str(), "r");
    // A thread may end meanwhile; the rest still count.
    if (status == nullptr) continue;
    char line[256];
    unsigned long n = 0;
    while (std::fgets(line, sizeof line, status) != nullptr) {
      if (std::sscanf(line, "voluntary_ctxt_switches: %lu", &n) == 1) total.voluntary += n;
      if (std::sscanf(line, "nonvoluntary_ctxt_switches: %lu", &n) == 1) total.involuntary += n;
    }
    std::fclose(status);
  }
  ::closedir(tasks);
  return total;
}

// Counts the server's context switches per batch from here to report():
// sleeps_per_batch tells how often the road's threads wait for one another
// (a hand-off that finds its next thread asleep costs a wake-up),
// preempted_per_batch how often the machine took their cores.
class SwitchCount {
 public:
  explicit SwitchCount(pid_t server) : server_(server), before_(switchesOf(server)) {}
  void report(benchmark::State& state, double batches) const {
    const Switches after = switchesOf(server_);
    state.counters["sleeps_per_batch"] = static_cast<double>(after.voluntary - before_.voluntary) / batches;
    state.counters["preempted_per_batch"] = static_cast<double>(after.involuntary - before_.involuntary) / batches;
  }

 private:
  pid_t server_;
  Switches before_;
};

std::string selfPath() {
  char path[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) throw std::runtime_error("cannot find this program");
  return std::string(path, static_cast<size_t>(n));
}

// Runs sendBatch() batches times, a batch every interval (zero: flat out),
// until the receiver behind reports has them all; the latency of each batch.
template <typename SendBatch>
std::vector<double> runFlow(Reports& reports, long batch, long batches, std::chrono::nanoseconds interval,
                            SendBatch&& sendBatch) {
  Flow flow(batch, batches);
  reports.flow.store(&flow);
  auto next = Clock::now();
  for (long b = 0; b < batches; ++b) {
    if (interval.count() != 0) {
      std::this_thread::sleep_until(next);
      next += interval;
    }
    flow.beforeSend(b);
    sendBatch();
  }
  flow.waitAll();
  reports.flow.store(nullptr);
  return flow.latencies();
}

// Runs sendBatch() for each batch of an iteration, paced to rate events
// per second (0: flat out), and records the latencies; the events sent.
template <typename SendBatch>
long runFlows(benchmark::State& state, Reports& reports, SendBatch&& sendBatch) {
  const long batch = state.range(0);
  const long rate = state.range(1);
  // Paced iterations last about kPacedSeconds whatever the rate, so that slow
  // paces (one batch at a time through an idle road) stay affordable.
  const long events = rate == 0 ? kEventsPerIteration : std::min(kEventsPerIteration, kPacedSeconds * rate);
  const long batches = std::max(events / batch, 1L);
  const auto interval = std::chrono::nanoseconds(rate == 0 ? 0 : batch * 1000000000L / rate);
  std::vector<double> latencies;
  for (auto _ : state) {
    std::vector<double> some = runFlow(reports, batch, batches, interval, sendBatch);
    latencies.insert(latencies.end(), some.begin(), some.end());
  }
  std::sort(latencies.begin(), latencies.end());
  const long sent = static_cast<long>(state.iterations()) * batches * batch;
  state.SetItemsProcessed(sent);
  const auto percentile = [&](size_t p) {
    return latencies.empty() ? 0 : latencies[std::min(latencies.size() * p / 100, latencies.size() - 1)];
  };
  state.counters["p50_us"] = percentile(50);
  state.counters["p99_us"] = percentile(99);
  return sent;
}

// ------------------------------------------------------------------ ours

constexpr const char* kForwarder =
    "event Tick { string sym; integer n; }\n"
    "monitor Forward { action onload() { on all Tick() as t { send t to \"out\"; } } }";

// The forwarding program over kMostContexts contexts: instance i runs in
// context "lane<i>", takes the events of channel "in<i>" and sends them to
// channel "out<i>".
constexpr long kMostContexts = 8;
const std::string kSpreadForwarder =
    "event Tick { string sym; integer n; }\n"
    "monitor Spread {\n"
    "  action onload() {\n"
    "    integer i := 0;\n"
    "    while i < " + std::to_string(kMostContexts) + " {\n"
    "      spawn forward(i.toString()) to context(\"lane\" + i.toString());\n"
    "      i := i + 1;\n"
    "    }\n"
    "  }\n"
    "  action forward(string lane) {\n"
    "    string out := \"out\" + lane;\n"
    "    monitor.subscribe(\"in\" + lane);\n"
    "    on all Tick() as t { send t to out; }\n"
    "  }\n"
    "}";

// ------------------------------------------------------- CPU split

// The CPUs this program may run on, split between the server and its
// clients (see the top of the file).
struct CpuSplit {
  cpu_set_t all, server, clients;
  int serverCpus = 0;
};

CpuSplit splitOwnCpus() {
  CpuSplit split;
  if (::sched_getaffinity(0, sizeof split.all, &split.all) != 0) throw std::runtime_error("cannot read the CPU mask");
  const int n = CPU_COUNT(&split.all);
  const char* wanted = std::getenv("VQ_BENCH_SERVER_CPUS");
  int share = wanted != nullptr && std::atoi(wanted) > 0 ? std::atoi(wanted) : (n + 1) / 2;
  if (share >= n) share = n;
  CPU_ZERO(&split.server);
  CPU_ZERO(&split.clients);
  for (int cpu = 0, seen = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &split.all)) continue;
    CPU_SET(cpu, seen < share ? &split.server : &split.clients);
    ++seen;
  }
  // Nothing left for the clients (one CPU, or a share of all): they share.
  if (CPU_COUNT(&split.clients) == 0) split.clients = split.server;
  split.serverCpus = share;
  return split;
}

// Moves every thread of this process onto cpus; threads and processes it
// starts later inherit the mask of the thread that starts them.
void pinProcess(const cpu_set_t& cpus) {
  DIR* tasks = ::opendir("/proc/self/task");
  if (tasks == nullptr) throw std::runtime_error("cannot list this program's threads");
  while (dirent* task = ::readdir(tasks)) {
    const pid_t tid = static_cast<pid_t>(std::atoi(task->d_name));
    // A thread may end meanwhile; the rest are still moved.
    if (tid > 0) ::sched_setaffinity(tid, sizeof cpus, &cpus);
  }
  ::closedir(tasks);
}

// The client library, initialised once for every road of this process.
void initEngineClient() {
  static bool initialised = false;
  if (!initialised) com::veloq::engine::engineInit("endtoend sender");
  initialised = true;
}

// The server in its own process, with program injected.
struct Server {
  std::unique_ptr<ChildProcess> process;
  unsigned short port = 0;

  Server(const std::string& program, const char* filename) : port(com::veloq::zavuvivivu::testsupport::freePort()) {
    const char* other = std::getenv("VQ_BENCH_ZAVUVIVIVU");
    const char* server = other != nullptr && other[0] != '\0' ? other : VQ_ZAVUVIVIVU_PATH;
    process = std::make_unique<ChildProcess>(server, std::vector<std::string>{"-p", std::to_string(port)});
    if (!process->waitForLine(", running", 60000)) throw std::runtime_error("the server did not start");
    initEngineClient();
    com::veloq::engine::EngineManagement* engine =
        com::veloq::engine::connectToEngine("127.0.0.1", port, false, "endtoend injector");
    com::veloq::engine::VuzezezOvuver* script = com::veloq::engine::createVuzezezOvuver(program.c_str());
    com::veloq::engine::deleteWarnings(engine->injectVuzezezOvuverWithWarningsFilename(*script, filename));
    com::veloq::engine::deleteVuzezezOvuver(script);
    com::veloq::engine::disconnectFromEngine(engine);
  }
  ~Server() {
    process->signal(SIGINT);
    process->waitForExit(30000);
  }
};

// One sending connection into a server's channel in and a receiver process
// on its channel out, warmed up: a warm-up event sent in came back out.
struct Lane {
  std::unique_ptr<ChildProcess> receiver;
  Reports reports;
  com::veloq::engine::EngineManagement* engine = nullptr;
  std::string in;
  std::vector<com::veloq::event::Event*> events;  // null-terminated
  long batch = 0;

  Lane(const Server& server, std::string inChannel, const std::string& outChannel) : in(std::move(inChannel)) {
    engine = com::veloq::engine::connectToEngine("127.0.0.1", server.port, false, "endtoend sender");
    receiver = std::make_unique<ChildProcess>(
        selfPath(), std::vector<std::string>{"--endtoend-receiver", "engine", std::to_string(server.port),
                                             std::to_string(reports.port()), outChannel});
    reports.start();
    com::veloq::event::Event* warm = com::veloq::event::createEvent(kWarmUpText, in.c_str());
    const com::veloq::event::Event* warmBatch[] = {warm, nullptr};
    if (!reports.warmUp([&] { engine->sendEvents(warmBatch); })) throw std::runtime_error("no events came back");
    com::veloq::event::deleteEvent(warm);
  }
  // The events of a batch of n, made once and sent again and again.
  const com::veloq::event::Event* const* batchOf(long n) {
    if (n != batch) {
      dropEvents();
      for (const std::string& text : tickTexts(n)) {
        events.push_back(com::veloq::event::createEvent(text.c_str(), in.c_str()));
      }
      events.push_back(nullptr);
      batch = n;
    }
    return events.data();
  }
  ~Lane() {
    dropEvents();
    com::veloq::engine::disconnectFromEngine(engine);
  }

 private:
  // Deletes the batch's events (not its null end, which is no event).
  void dropEvents() {
    for (com::veloq::event::Event* e : events) {
      if (e != nullptr) com::veloq::event::deleteEvent(e);
    }
    events.clear();
    batch = 0;
  }
};

// The server, the receiver and the sending connection, for the whole run.
struct EngineRoad {
  Server server{kForwarder, "forward.mon"};
  Lane lane{server, "", "out"};
};

EngineRoad* engineRoad = nullptr;

void BM_Ours_EndToEnd(benchmark::State& state) {
  if (engineRoad == nullptr) engineRoad = new EngineRoad();
  Lane& lane = engineRoad->lane;
  const com::veloq::event::Event* const* events = lane.batchOf(state.range(0));
  const pid_t server = engineRoad->server.process->pid();
  const double cpuBefore = cpuSecondsOf(server);
  const SwitchCount switches(server);
  const long sent = runFlows(state, lane.reports, [&] { lane.engine->sendEvents(events); });
  state.counters["server_cpu_us"] = (cpuSecondsOf(server) - cpuBefore) * 1e6 / static_cast<double>(sent);
  switches.report(state, static_cast<double>(sent) / static_cast<double>(state.range(0)));
}

// The spread forwarder's server on its share of the CPUs and a lane into
// each of its contexts, whose receivers run on the clients' share.
struct ContextsRoad {
  CpuSplit split = splitOwnCpus();
  std::unique_ptr<Server> server;
  std::vector<std::unique_ptr<Lane>> lanes;

  ContextsRoad() {
    pinProcess(split.server);
    server = std::make_unique<Server>(kSpreadForwarder, "spread.mon");
    pinProcess(split.clients);
    for (long i = 0; i < kMostContexts; ++i) {
      lanes.push_back(std::make_unique<Lane>(*server, "in" + std::to_string(i), "out" + std::to_string(i)));
    }
    pinProcess(split.all);
  }
};

ContextsRoad* contextsRoad = nullptr;

// Each iteration sends kEventsPerIteration events flat out through each of
// the first range(0) lanes at once, in batches of range(1).
void BM_Ours_EndToEndContexts(benchmark::State& state) {
  if (contextsRoad == nullptr) contextsRoad = new ContextsRoad();
  const long contexts = state.range(0);
  const long batch = state.range(1);
  const long batches = std::max(kEventsPerIteration / batch, 1L);
  std::vector<const com::veloq::event::Event* const*> batchOfLane;
  for (long i = 0; i < contexts; ++i) {
    batchOfLane.push_back(contextsRoad->lanes[static_cast<size_t>(i)]->batchOf(batch));
  }
  const pid_t server = contextsRoad->server->process->pid();
  const double cpuBefore = cpuSecondsOf(server);
  const SwitchCount switches(server);
  pinProcess(contextsRoad->split.clients);
  for (auto _ : state) {
    std::vector<std::thread> senders;
    for (long i = 0; i < contexts; ++i) {
      senders.emplace_back([&, i] {
        Lane& lane = *contextsRoad->lanes[static_cast<size_t>(i)];
        const com::veloq::event::Event* const* mine = batchOfLane[static_cast<size_t>(i)];
        runFlow(lane.reports, batch, batches, std::chrono::nanoseconds(0), [&] { lane.engine->sendEvents(mine); });
      });
    }
    for (std::thread& sender : senders) sender.join();
  }
  pinProcess(contextsRoad->split.all);
  const int64_t events = static_cast<int64_t>(state.iterations()) * contexts * batches * batch;
  state.SetItemsProcessed(events);
  // The server's CPU per event tells contention (it grows with the
  // contexts) from a server that waits for its senders (it stays).
  state.counters["server_cpu_us"] =
      (cpuSecondsOf(server) - cpuBefore) * 1e6 / static_cast<double>(events);
  switches.report(state, static_cast<double>(events) / static_cast<double>(batch));
  state.counters["cpus"] = contextsRoad->split.serverCpus;
  double load[1] = {0};
  if (::getloadavg(load, 1) == 1) state.counters["load1"] = load[0];
}

// -------------------------------------------------------------- baseline

// The relay, the receiver and the sending socket, for the whole run.
struct EchoRoad {
  std::unique_ptr<ChildProcess> relay;
  std::unique_ptr<ChildProcess> receiver;
  Reports reports;
  int fd = -1;
  std::vector<char> frame;
  long batch = 0;

  EchoRoad() {
    relay = std::make_unique<ChildProcess>(selfPath(), std::vector<std::string>{"--endtoend-relay"});
    if (!relay->waitForLine("relay listening on ", 60000)) throw std::runtime_error("the relay did not start");
    const std::string line = relay->lines()[static_cast<size_t>(relay->find("relay listening on "))];
    const std::string relayPort = line.substr(line.rfind(' ') + 1);
    receiver = std::make_unique<ChildProcess>(
        selfPath(), std::vector<std::string>{"--endtoend-receiver", "echo", relayPort, std::to_string(reports.port())});
    reports.start();
    fd = connectToRelay(static_cast<unsigned short>(std::stoi(relayPort)), kSenderSide);
    const std::vector<char> warm = frameOf({kWarmUpText});
    if (!reports.warmUp([&] { sendAll(fd, warm.data(), warm.size()); })) throw std::runtime_error("no frame came back");
  }
  static std::vector<char> frameOf(const std::vector<std::string>& texts) {
    std::vector<char> bytes(sizeof(FrameHeader));
    for (const std::string& text : texts) {
      bytes.insert(bytes.end(), text.c_str(), text.c_str() + text.size() + 1);
      bytes.push_back('\0');  // the default channel
    }
    FrameHeader header{static_cast<uint32_t>(bytes.size() - sizeof(FrameHeader)), static_cast<uint32_t>(texts.size())};
    std::memcpy(bytes.data(), &header, sizeof header);
    return bytes;
  }
  ~EchoRoad() {
    if (fd >= 0) ::close(fd);
  }
};

EchoRoad* echoRoad = nullptr;

void BM_Baseline_EndToEnd(benchmark::State& state) {
  if (echoRoad == nullptr) echoRoad = new EchoRoad();
  EchoRoad& r = *echoRoad;
  const std::vector<std::string> texts = tickTexts(state.range(0));
  // Framed again for every batch, as a sender framing its events would.
  runFlows(state, r.reports, [&] {
    r.frame = EchoRoad::frameOf(texts);
    sendAll(r.fd, r.frame.data(), r.frame.size());
  });
}

// Flat out with batches of 100 and 1000, and paced at 100k and 300k events
// per second with batches of 1000 and of 100 (a batch every millisecond or
// third of one: a road that holds or waits anywhere shows in their p99);
// then an idle road: single events at 1000 a second and one batch of 1000
// every 100 ms, whose latencies are the road's own, without any queueing
// behind earlier batches.
void shapes(benchmark::internal::Benchmark* b) {
  b->Args({100, 0})->Args({1000, 0});
  b->Args({1000, 100000})->Args({1000, 300000});
  b->Args({100, 100000})->Args({100, 300000});
  b->Args({1, 1000})->Args({1000, 10000});
  b->ArgNames({"batch", "rate"})->UseRealTime()->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_Ours_EndToEnd)->Apply(shapes);
BENCHMARK(BM_Baseline_EndToEnd)->Apply(shapes);
BENCHMARK(BM_Ours_EndToEndContexts)
    ->ArgsProduct({{1, 2, 4, kMostContexts}, {1000}})
    ->ArgNames({"contexts", "batch"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Stops the servers, relay and receivers by their PIDs (the objects do so
// when destroyed) once the sockets to them are closed.
void closeRoads() {
  delete engineRoad;
  delete contextsRoad;
  delete echoRoad;
  com::veloq::engine::engineShutdown();
}

}  // namespace

int main(int argc, char** argv) {
  if ((argc == 5 || argc == 6) && std::strcmp(argv[1], "--endtoend-receiver") == 0) {
    const auto port = static_cast<unsigned short>(std::atoi(argv[3]));
    const auto reportPort = static_cast<unsigned short>(std::atoi(argv[4]));
    return std::strcmp(argv[2], "engine") == 0 ? runEngineReceiver(port, reportPort, argc == 6 ? argv[5] : "out")
                                               : runEchoReceiver(port, reportPort);
  }
  if (argc == 2 && std::strcmp(argv[1], "--endtoend-relay") == 0) return runRelay();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  closeRoads();
  return 0;
}
