// A whole adapter in one process against a hand-written one: lines of
// "s=ACME;q=<n>" written to the loopback transport's socket go through the
// kv codec, the semantic mapper and the sink connection to a running
// server, until the sink has handed every event on; the baseline reads the
// same lines from a loopback socket of its own, writes the same event texts
// ("Tick(\"ACME\",<n>)") and sends them through the engine client library,
// until it has flushed them.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "VUDMessageSenderConfiguration.h"
#include "VUDMessageSenderConnection.h"
#include "VUDSenderRegistry.h"
#include "testsupport/ChildProcess.h"
#include "vqcommon/vq_thread.h"
#include "vqengineclient/EngineClient.h"
#include "vqiaf/VQ_NormalisedEvent.h"
#include "vqiaf/VQ_SemanticMapperInternal.h"
#include "vqiaf/VUD_Log.h"
#include "vqiaf/vq_CodecManager.h"
#include "vqiaf/vq_ConfigFile.h"
#include "vqiaf/vq_EngineConnections.h"
#include "vqiaf/vq_JavaManager.h"
#include "vqiaf/vq_TransportManager.h"
#include "vqiaf/vq_hlec.h"

namespace {

using com::veloq::zavuvivivu::testsupport::ChildProcess;
using com::veloq::zavuvivivu::testsupport::freePort;

// Both benchmarks push batches of this many lines through a socket and spin until a counter shows
// that the whole batch has come out at the other end. They share one Setup, which holds the server
// process, the wired adapter and the baseline's client connection; the first benchmark to run
// builds it and main destroys it. A step that fails leaves its reason in Setup's failure text, and
// each benchmark tests that before it touches anything else. The counters run on from batch to
// batch, so a target is taken relative to the count before the write.
constexpr unsigned kEvents = 1000;

// Numbers run on from the argument: lines(2000) holds q=2000 to q=2999. Each line ends in a
// newline, which the baseline's reader splits on.
std::string lines(unsigned from) {
  std::string all;
  for (unsigned i = 0; i < kEvents; ++i) all += "s=ACME;q=" + std::to_string(from + i) + "\n";
  return all;
}

// Takes the port in host byte order. The caller owns the returned descriptor; -1 means that the
// connection failed.
int connectTo(unsigned short port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 ? fd : -1;
}

void writeAll(int fd, const std::string& text) {
  for (size_t done = 0; done < text.size();) {
    // send may accept only part of the text, so done moves on by what was taken. MSG_NOSIGNAL
    // turns a closed peer into an error return instead of a SIGPIPE that would end the process.
    const ssize_t n = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

uint64_t eventsSent() {
  VUDConnectionStatus status{};
  VQ_IMSC_GetStatus(&status);
  return status.eventsSent;
}

// One server for the run, with an adapter of the loopback transport, the kv
// codec and a Tick mapping whose only sink is the server.
struct Setup {
  // Every early return leaves a fully constructed object behind, so the destructor still runs and
  // has to cope with members that were not reached.
  Setup() {
    vq_threadInit();
    VUD_SetLogLevel(5);  // errors only: the lines are not what is measured
    for (const char* name : {"loopbacktransport", "kvcodec"}) {
      // Nothing is put between directory and file name, so VQ_TEST_PLUGIN_DIR must end in a slash.
      // RTLD_NOW resolves all symbols here, which makes a missing one fail at this point with a
      // message and not in the middle of a run.
      if (dlopen(std::string(VQ_TEST_PLUGIN_DIR).append("lib").append(name).append(".so").c_str(), RTLD_NOW) ==
          nullptr) {
        failure = dlerror();
        return;
      }
    }
    enginePort = freePort();
    engine = std::make_unique<ChildProcess>(VQ_ZAVUVIVIVU_PATH,
                                            std::vector<std::string>{"-p", std::to_string(enginePort)});
    // The adapter and the client both connect to this server further down, so it has to be up
    // first.
    if (!engine->waitForLine(", running", 60000)) {
      failure = "the server did not start";
      return;
    }
    transportPort = freePort();
    char folder[] = "/tmp/vq_adapterbenchXXXXXX";
    configPath = std::string(mkdtemp(folder)) + "/cfg.xml";
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before it is loaded. The transport names s and q must match the keys that lines() writes,
    // and the event name and channel match those of the baseline: s=ACME;q=7 becomes
    // Tick("ACME",7) on channel c in both.
    std::ofstream(configPath)
        << "<adapter-config><transports><transport name=\"loop\" library=\"loopbacktransport\">"
           "<property name=\"port\" value=\""
        << transportPort
        << "\"/></transport></transports><codecs><codec name=\"kv\" library=\"kvcodec\"/></codecs><mapping>"
           "<event name=\"Tick\" direction=\"downstream\" inject=\"true\" presetChannel=\"c\"><id-rules><downstream/>"
           "</id-rules><mapping-rules><map veloq=\"sym\" transport=\"s\" type=\"string\" default=\"\"/>"
           "<map veloq=\"qty\" transport=\"q\" type=\"integer\" default=\"0\"/></mapping-rules></event></mapping>"
           "<veloq><sinks><sink host=\"127.0.0.1\" port=\""
        << enginePort << "\"/></sinks></veloq></adapter-config>";
    config = vq_ConfigFile_getConfig();
    if (vq_ConfigFile_load(config, configPath.c_str()) != 0) {
      failure = vq_ConfigFile_getLastError(config);
      return;
    }
    vq_statusInit();
    VQ_NormalisedEvent_globalInit();
    transports = vq_TransportManager_getManager();
    codecs = vq_CodecManager_getManager();
    if (vq_TransportManager_updateProperties(transports, vq_ConfigFile_getTransportManagerProperties(config)) != 0) {
      failure = vq_TransportManager_getLastError(transports);
      return;
    }
    if (vq_CodecManager_updateProperties(codecs, vq_ConfigFile_getCodecManagerProperties(config)) != 0) {
      // This text has to be freed, so it is copied into failure first; the mapper's error below is
      // handled the same way.
      char* error = vq_CodecManager_getLastError(codecs);
      failure = error;
      std::free(error);
      return;
    }
    VQ_SemanticMapperError code = 0;
    char* error = nullptr;
    mapper = VQ_SemanticMapperInternal_ctor(nullptr, vq_ConfigFile_getSemanticMapperProperties(config), &code, &error);
    if (mapper == nullptr) {
      failure = error;
      std::free(error);
      return;
    }
    vq_CodecManager_setSemanticMapper(codecs, mapper);
    // The mapper and the engine client refer to each other: the mapper has to exist before this
    // call, and it is given the client's address only once that is configured and connected.
    vq_hlecInit(&hlec, freePort(), configPath.c_str(), nullptr, "bench", mapper);
    vq_hlecConfigure(&hlec, vq_ConfigFile_getVeloqTransportProperties(config), nullptr, mapper, 9, 9);
    vq_hlecConnect(&hlec);
    mapper->functions->setVeloqTransport(mapper, &hlec);
    // Both managers are joined to each other, and sending is started, before the transports start,
    // so the first line that arrives finds the whole path in place.
    vq_TransportManager_createConnections(transports, codecs);
    vq_CodecManager_createConnections(codecs, transports);
    vq_hlecStartSend(&hlec);
    if (vq_TransportManager_start(transports) != 0) {
      failure = vq_TransportManager_getLastError(transports);
      return;
    }
    adapterSocket = connectTo(transportPort);
    client = com::veloq::engine::connectToEngine("127.0.0.1", enginePort, false, "bench baseline");
    if (adapterSocket < 0) failure = "cannot connect to the loopback transport";
  }
  // Input stops before sending does, and the connections are undone in the reverse order of their
  // making. The mapper goes after the engine client and the managers that were given it. The
  // server is ended last, when the baseline's client has disconnected from it.
  ~Setup() {
    if (adapterSocket >= 0) close(adapterSocket);
    if (transports != nullptr) {
      vq_TransportManager_stop(transports);
      vq_hlecStopSend(&hlec);
      vq_CodecManager_destroyConnections(codecs, transports);
      vq_TransportManager_destroyConnections(transports, codecs);
      vq_hlecDisconnect(&hlec);
      vq_hlecDestroy(&hlec);
      vq_CodecManager_closeManager();
      vq_TransportManager_closeManager();
      VQ_SemanticMapperInternal_dtor(mapper);
      vq_ConfigFile_closeConfig();
    }
    if (client != nullptr) com::veloq::engine::disconnectFromEngine(client);
    if (engine) {
      engine->signal(SIGINT);
      engine->waitForExit(60000);
    }
    if (!configPath.empty()) std::remove(configPath.c_str());
  }
  // Needs a Setup without failure, since at() throws when there is no sender or connection. The
  // registry keeps ownership of what is returned.
  VUDMessageSenderConnection* sinkConnection() {
    auto* sink = dynamic_cast<VUDMessageSenderConfiguration*>(VUDSenderRegistry::instance().senders().at(0).get());
    return dynamic_cast<VUDMessageSenderConnection*>(sink->connections().at(0).get());
  }

  std::unique_ptr<ChildProcess> engine;
  unsigned short enginePort = 0;
  unsigned short transportPort = 0;
  std::string configPath;
  ConfigFile** config = nullptr;
  // Null until the managers are fetched; the destructor takes it as the sign that there is an
  // adapter to dismantle.
  TransportManager** transports = nullptr;
  CodecManager** codecs = nullptr;
  SemanticMapperInternal* mapper = nullptr;
  // The mapper keeps working with this member's address, so a Setup must stay where it was built.
  HighLevelEngineClient hlec{};
  int adapterSocket = -1;
  com::veloq::engine::EngineManagement* client = nullptr;
  std::string failure = "";  // empty once the adapter runs
};

std::unique_ptr<Setup> shared;

// A Setup that failed is kept too, so the second benchmark reports the same reason and does not
// start another server.
Setup& setup() {
  if (!shared) shared = std::make_unique<Setup>();
  return *shared;
}

void BM_Adapter_LinesToEngine(benchmark::State& state) {
  Setup& s = setup();
  if (!s.failure.empty()) {
    state.SkipWithError(s.failure.c_str());
    return;
  }
  VUDMessageSenderConnection* connection = s.sinkConnection();
  unsigned next = 0;
  for (auto _ : state) {
    // Read before the write, or events of this batch could already be in the count. With 3000 sent
    // so far the target is 4000; the wait also asks for an empty queue, so nothing is left over
    // for the next round.
    const uint64_t target = eventsSent() + kEvents;
    writeAll(s.adapterSocket, lines(next));
    next += kEvents;
    while (eventsSent() < target || connection->getNumQueued() != 0) std::this_thread::yield();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kEvents);
}
// Much of the work happens on other threads and in the server, so the rate is taken from
// wall-clock time.
BENCHMARK(BM_Adapter_LinesToEngine)->UseRealTime();

// The hand-written adapter: a thread reads lines from its socket, turns
// each into the event text and sends it through the client library.
void BM_HandWritten_LinesToEngine(benchmark::State& state) {
  Setup& s = setup();
  if (!s.failure.empty()) {
    state.SkipWithError(s.failure.c_str());
    return;
  }
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port is still 0 from the initialisation, so the system picks a free one, and getsockname
  // reads it back for connectTo.
  bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
  listen(listener, 1);
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  // The listen backlog completes the connection, so one thread can connect first and accept
  // afterwards.
  const int writer = connectTo(ntohs(address.sin_port));
  const int reader = accept(listener, nullptr, nullptr);
  std::atomic<uint64_t> sent{0};
  std::thread readLoop([&] {
    std::string pending;
    char buffer[4096];
    for (ssize_t n; (n = read(reader, buffer, sizeof buffer)) > 0;) {
      pending.append(buffer, static_cast<size_t>(n));
      // A read may end in the middle of a line. After "s=ACME;q=1\ns=AC" one line is handled and
      // "s=AC" waits in pending for the rest.
      for (size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
        const std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        // For s=ACME;q=7 the symbol starts at 2 and the semicolon is at 6, so 4 characters are
        // taken; skipping the 3 of ";q=" leaves 7 as the quantity.
        const size_t s0 = line.find("s=") + 2;
        const size_t semicolon = line.find(';', s0);
        const std::string text = "Tick(\"" + line.substr(s0, semicolon - s0) + "\"," + line.substr(semicolon + 3) + ")";
        com::veloq::event::Event* event = com::veloq::event::createEvent(text.c_str(), "c");
        const com::veloq::event::Event* one[] = {event, nullptr};
        s.client->sendEvents(one);
        com::veloq::event::deleteEvent(event);
        // Counted only after sendEvents has returned, so a waiting benchmark thread that sees the
        // target knows the whole batch was handed to the client.
        sent.fetch_add(1, std::memory_order_release);
      }
    }
  });
  unsigned next = 0;
  for (auto _ : state) {
    const uint64_t target = sent.load() + kEvents;
    writeAll(writer, lines(next));
    next += kEvents;
    while (sent.load(std::memory_order_acquire) < target) std::this_thread::yield();
    // Comes after the wait because a flush made earlier could miss events that the reader thread
    // had yet to send.
    s.client->flushEvents();
  }
  // Closing this end makes read return 0, which ends the thread. The join must come before reader
  // is closed and before the locals that the thread uses by reference go away.
  close(writer);
  readLoop.join();
  close(reader);
  close(listener);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kEvents);
}
BENCHMARK(BM_HandWritten_LinesToEngine)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Ends the adapter and the server while main is still running, ahead of the destructors of
  // static objects such as the sender registry's.
  shared.reset();
  return 0;
}
