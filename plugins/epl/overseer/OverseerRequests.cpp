// Management requests from ROZ: synchronous ones on the caller's thread,
// asynchronous ones on the plug-in's pool with identical waiting requests
// sharing a run, and the flush handler that waits for the queued runs.
#include <stdexcept>
#include <string>
#include <vector>

#include "OverseerPlugin.h"
#include "connectivity/get.h"
#include "connectivity/map_t.h"
#include "threads/AutoMutex.h"

namespace com::veloq::plugins {

namespace cx = com::tarnwell::connectivity10_11_1;

namespace {

constexpr const char* kAck = "com.veloq.zavuvivivu.ManagementAck";

std::vector<std::string> texts(const list_t& sequence) {
  std::vector<std::string> out;
  for (const data_t& element : sequence) out.push_back(cx::get<const char*>(element));
  return out;
}

}  // namespace

// One run of a key's request on the pool.
class OverseerPlugin::AsyncJob : public Job {
 public:
  AsyncJob(OverseerPlugin* plugin, RequestKey request) : plugin_(plugin), request_(std::move(request)) {}
  void runJob() override { plugin_->runRequest(request_); }

 private:
  OverseerPlugin* plugin_;
  const RequestKey request_;
};

OverseerPlugin::RequestKey OverseerPlugin::splitCommand(const std::string& command) {
  std::vector<std::string> tokens;
  size_t from = 0;
  for (size_t blank; (blank = command.find(' ', from)) != std::string::npos; from = blank + 1)
    tokens.push_back(command.substr(from, blank - from));
  tokens.push_back(command.substr(from));
  std::string name = std::move(tokens.front());
  tokens.erase(tokens.begin());
  return {std::move(name), std::move(tokens)};
}

std::string OverseerPlugin::syncRequest(const char* command) {
  RequestKey key = splitCommand(command);
  return syncRequestImpl(key.first, key.second);
}

std::string OverseerPlugin::syncRequestSeq(const char* name, const list_t& arguments) {
  zavuvivivu.pluginMethodBlocking();
  return syncRequestImpl(name, texts(arguments));
}

void OverseerPlugin::asyncRequest(const char* command, long uid) {
  asyncRequestImpl(splitCommand(command), uid, zavuvivivu.getContextId());
}

void OverseerPlugin::asyncRequestSeq(const char* name, const list_t& arguments, long uid) {
  asyncRequestImpl(RequestKey(name, texts(arguments)), uid, zavuvivivu.getContextId());
}

std::string OverseerPlugin::syncRequestImpl(const std::string& name, const std::vector<std::string>& arguments) {
  return engine_->doRequest(name, arguments, "syncRequestImpl");
}

void OverseerPlugin::asyncRequestImpl(RequestKey key, int64_t uid, uint64_t contextId) {
  AutoMutex held(&asyncMutex_);
  auto entry = pendingRequests_.emplace(std::move(key), asyncResponse{uid, contextId});
  tryRunPending(entry->first);
}

void OverseerPlugin::tryRunPending(const RequestKey& key) {
  if (runningRequests_.count(key) != 0 || pendingRequests_.count(key) == 0 || stopping_) return;
  if (!asyncJobs_) asyncJobs_ = std::make_unique<Pool>("OverseerPlugin::asyncJobs", 6, ThreadAttr());
  // Every caller waiting now is served by this run; later ones by the next.
  auto [first, last] = pendingRequests_.equal_range(key);
  RequestKey request = first->first;
  for (auto it = first; it != last;) {
    runningRequests_.insert(runningRequests_.end(), *it);
    it = pendingRequests_.erase(it);
  }
  asyncJobs_->runJob(new AsyncJob(this, std::move(request)));
}

void OverseerPlugin::runRequest(const RequestKey& key) {
  std::string reply;
  inAsyncRequest_.set(this);
  try {
    reply = engine_->doRequest(key.first, key.second, "runJob");
  } catch (const std::exception& e) {
    // Its callers would otherwise wait for ever.
    logger.log<TRW_LOG_WARN>("Asynchronous management request %s failed: %s", key.first.c_str(), e.what());
    reply = std::string("Request failed: ") + e.what();
  }
  inAsyncRequest_.set(nullptr);
  std::vector<asyncResponse> callers;
  {
    AutoMutex held(&asyncMutex_);
    auto [first, last] = runningRequests_.equal_range(key);
    for (auto it = first; it != last; ++it) callers.push_back(it->second);
    runningRequests_.erase(first, last);
    tryRunPending(key);
  }
  // Each caller is answered, whatever the host said to the one before.
  for (const asyncResponse& caller : callers) {
    cx::map_t ack;
    ack[data_t("response")] = data_t(reply.c_str());
    ack[data_t("uid")] = data_t(static_cast<long>(caller.uid));
    if (!vq_send_data_ctx(zavuvivivu.getHost(), kAck, data_t(std::move(ack)).release(), caller.contextId)) {
      logger.log<TRW_LOG_WARN>("Failed to send event to context %llu",
                               static_cast<unsigned long long>(caller.contextId));
    }
  }
}

void OverseerPlugin::ManagementFlushHandler::flushSomeQueues(const map_t& options) {
  if (options.find(data_t("exclude.flushable")) != options.end()) return;
  // A request that flushes all queues must not wait for its own run.
  if (plugin_->inAsyncRequest_.get() != nullptr) return;
  Pool* pool;
  {
    AutoMutex held(&plugin_->asyncMutex_);
    pool = plugin_->asyncJobs_.get();
  }
  if (pool != nullptr) pool->waitForJobsQueuedSoFar();
}

}  // namespace com::veloq::plugins
