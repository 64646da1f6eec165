// ServerQueryRun: a monitor's handling of a stream of Ticks, timed through
// the real zavuvivivu program. The program starts on a free loopback port
// with the application given (outside the timing); each iteration sends the
// same events over one client connection, in batches, then Done(), and
// ends when the monitor's answer to Done, Result(<integer>) on the channel
// "bench.out", is back. A context takes its events in order, so the answer
// comes after the monitor has handled every event before it.
//
//   ServerQueryRun run(application, texts);   // texts: "Tick(\"A\",11)", ...
//   for (auto _ : state) answer = run.once();
//
// The application declares Tick and the monitor, and ends its lines with
// the kDoneAndResult declarations and a listener
// `on all Done() { send Result(<value>) to "bench.out"; }`.
//
// Thread safety: make, use and destroy on the benchmark's thread; the
// client library's receiving thread hands answers over under a mutex.
#ifndef VQBENCH_ENGINE_SERVERQUERYRUN_H
#define VQBENCH_ENGINE_SERVERQUERYRUN_H

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "testsupport/ChildProcess.h"
#include "testsupport/ScratchDirectory.h"
#include "vqengineclient/EngineClient.h"

namespace com::veloq::zavuvivivu::benchsupport {

inline constexpr const char* kDoneAndResult = "event Done {}\nevent Result { integer value; }\n";

class ServerQueryRun {
 public:
  static constexpr size_t kBatch = 1000;

  ServerQueryRun(const std::string& application, const std::vector<std::string>& texts)
      : folder_("serverquery"), port_(testsupport::freePort()) {
    std::ofstream(folder_.path() + "/query.mon") << application;
    std::ofstream(folder_.path() + "/config.yaml")
        << "zavuvivivu:\n  initialization:\n    list:\n      - ${PARENT_DIR}/query.mon\n";
    server_ = std::make_unique<testsupport::ChildProcess>(
        VQ_ZAVUVIVIVU_PATH,
        std::vector<std::string>{"--config", folder_.path() + "/config.yaml", "-p", std::to_string(port_)},
        std::vector<std::string>{});
    if (!server_->waitForLine(", running", 120000)) throw std::runtime_error("the server did not start");
    // The client library starts once per process, for every run.
    static const bool started = (com::veloq::engine::engineInit("serverquery"),
                                 std::atexit([] { com::veloq::engine::engineShutdown(); }), true);
    (void)started;
    receiving_ = com::veloq::engine::connectToEngineReceiveOnly("127.0.0.1", port_, "query receiver");
    const char* channels[] = {"bench.out", nullptr};
    supplier_ = receiving_->connectEventConsumer(&answers_, channels);
    sending_ = com::veloq::engine::connectToEngine("127.0.0.1", port_, false, "query sender");
    for (const std::string& text : texts) events_.push_back(com::veloq::event::createEvent(text.c_str(), ""));
    done_ = com::veloq::event::createEvent("Done()", "");
  }

  ~ServerQueryRun() {
    for (com::veloq::event::Event* e : events_) com::veloq::event::deleteEvent(e);
    com::veloq::event::deleteEvent(done_);
    com::veloq::event::deleteEventSupplier(supplier_);
    com::veloq::engine::disconnectFromEngine(sending_);
    com::veloq::engine::disconnectFromEngine(receiving_);
    server_->signal(SIGINT);
    server_->waitForExit(60000);
  }

  ServerQueryRun(const ServerQueryRun&) = delete;
  ServerQueryRun& operator=(const ServerQueryRun&) = delete;

  // Sends every event and Done, and gives the answer (nothing when none
  // came within two minutes).
  std::optional<long long> once() {
    std::vector<const com::veloq::event::Event*> batch;
    for (size_t at = 0; at < events_.size(); at += kBatch) {
      batch.assign(events_.begin() + at, events_.begin() + std::min(at + kBatch, events_.size()));
      batch.push_back(nullptr);
      sending_->sendEvents(batch.data());
    }
    const com::veloq::event::Event* last[] = {done_, nullptr};
    sending_->sendEvents(last);
    return answers_.next(std::chrono::minutes(2));
  }

 private:
  class Answers : public com::veloq::event::EventConsumer {
   public:
    void sendEvents(const com::veloq::event::Event* const* events) override {
      std::lock_guard<std::mutex> hold(mutex_);
      for (; *events != nullptr; ++events) {
        long long value = 0;
        if (std::sscanf((*events)->getText(), "Result(%lld)", &value) == 1) values_.push_back(value);
      }
      changed_.notify_all();
    }
    std::optional<long long> next(std::chrono::steady_clock::duration limit) {
      std::unique_lock<std::mutex> hold(mutex_);
      if (!changed_.wait_for(hold, limit, [this] { return !values_.empty(); })) return std::nullopt;
      const long long value = values_.front();
      values_.erase(values_.begin());
      return value;
    }

   private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<long long> values_;
  };

  testsupport::ScratchDirectory folder_;
  unsigned short port_;
  std::unique_ptr<testsupport::ChildProcess> server_;
  Answers answers_;
  com::veloq::engine::EngineManagement* receiving_ = nullptr;
  com::veloq::event::EventSupplier* supplier_ = nullptr;
  com::veloq::engine::EngineManagement* sending_ = nullptr;
  std::vector<com::veloq::event::Event*> events_;
  com::veloq::event::Event* done_ = nullptr;
};

// Runs the application's monitor over the texts once per iteration and
// checks every answer against expected; items per second is Ticks per
// second.
inline void serverQueryLoop(benchmark::State& state, const std::string& application,
                            const std::vector<std::string>& texts, long long expected) {
  std::optional<ServerQueryRun> run;
  try {
    run.emplace(application, texts);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  for (auto _ : state) {
    const std::optional<long long> answer = run->once();
    if (answer != expected) {
      const std::string error = answer ? "answer " + std::to_string(*answer) + ", expected " + std::to_string(expected)
                                       : "no answer within two minutes";
      state.SkipWithError(error.c_str());
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(texts.size()));
}

}  // namespace com::veloq::zavuvivivu::benchsupport

#endif
