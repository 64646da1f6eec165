// OverseerPlugin: the management ROZ plug-in (libOverseerPlugin.so, imported
// as "OverseerPlugin"). ROZ runs the engine's named management requests
// from inside the engine, synchronously (the reply text) or asynchronously
// (the reply comes back to the calling context as a
// "com.veloq.zavuvivivu.ManagementAck" event carrying the caller's uid),
// reads the engine's status, component information and configuration
// properties, sets user status values and asks for its process's identity.
//
// Identical asynchronous requests (same name and arguments) that wait at
// the same time share one run: a key has at most one run queued or running
// and at most one more owed. Runs go to a pool of the plug-in's own, made on
// the first one; a queue flush of the engine waits for the runs queued so
// far. A run whose request fails still answers its callers ("Request failed:
// " + the error), so none waits for ever.
//
// Secrets never reach ROZ in the clear: configuration properties whose
// names look secret read "****", and component information comes redacted.
//
// Errors: methods throw std::runtime_error with the text ROZ sees.
//
// Thread safety: methods run on any number of engine threads; the request
// maps, the pool pointer and the stopping flag are under asyncMutex.
// Construction and destruction run without concurrent calls (destruction
// waits for the queued runs).
#ifndef VQPLUGINS_EPL_OVERSEER_OVERSEERPLUGIN_H
#define VQPLUGINS_EPL_OVERSEER_OVERSEERPLUGIN_H

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "eplplugin/epl_plugin.h"
#include "threads/Mutex.h"
#include "threads/ThreadLocal.h"
#include "threads/ThreadPoolBase.h"

namespace com::veloq::plugins {

namespace epl = com::veloq::epl10_11_1;
using epl::data_t;
using epl::list_t;
using com::tarnwell::connectivity10_11_1::map_t;

class OverseerPlugin : public epl::EPLPlugin<OverseerPlugin> {
 public:
  // A request: its name and argument texts, ordered by name, then by the
  // arguments element by element.
  using RequestKey = std::pair<std::string, std::vector<std::string>>;
  struct asyncResponse {
    int64_t uid;
    uint64_t contextId;
  };
  class AsyncJob;

  // Lets a flush of all queues wait for the asynchronous runs queued so far.
  class ManagementFlushHandler : public epl::QueueFlushHandler {
   public:
    explicit ManagementFlushHandler(OverseerPlugin* plugin) : plugin_(plugin) {}
    void flushSomeQueues(const map_t& options) override;

   private:
    OverseerPlugin* plugin_;
  };

  // Throws when the engine is another version or refuses the flush handler.
  OverseerPlugin();
  // Waits for the queued runs; requests still pending then are dropped.
  ~OverseerPlugin();
  OverseerPlugin(const OverseerPlugin&) = delete;
  OverseerPlugin& operator=(const OverseerPlugin&) = delete;

  // --- requests ---
  std::string syncRequest(const char* command);
  void asyncRequest(const char* command, long uid);
  std::string syncRequestSeq(const char* name, const list_t& arguments);
  void asyncRequestSeq(const char* name, const list_t& arguments, long uid);
  // --- identity ---
  std::string getHostname();
  const char* getComponentName();
  std::string getComponentPhysicalId();
  long getComponentPort();
  long getNumberCPUs();
  bool isExternallyClocked();
  // --- status ---
  map_t getStatus();
  void setUserStatus(const char* name, const char* value);
  void incrementUserStatus(const char* name, long increment);
  void deleteUserStatus(const char* name);
  map_t getInfo(const char* category);
  map_t getConfigProperties();

  static void initialize(epl::MethodData<OverseerPlugin>& methods);

  // The command split at every space, empty tokens kept: the first is the
  // name, the rest the arguments.
  static RequestKey splitCommand(const std::string& command);
  // Every figure of a fresh status snapshot of engine under its name, in
  // the engine's order, then the user status values.
  static map_t statusMap(epl::ZavuvivivuServices& engine);

 private:
  using Pool = ThreadPoolBase<>;

  std::string syncRequestImpl(const std::string& name, const std::vector<std::string>& arguments);
  void asyncRequestImpl(RequestKey key, int64_t uid, uint64_t contextId);
  // With asyncMutex held: queues a run for key when none runs and callers
  // wait, unless stopping.
  void tryRunPending(const RequestKey& key);
  // Runs key's request and answers the callers the run took.
  void runRequest(const RequestKey& key);

  epl::ZavuvivivuServices* engine_;
  std::unique_ptr<Pool> asyncJobs_;
  std::multimap<RequestKey, asyncResponse> pendingRequests_;
  std::multimap<RequestKey, asyncResponse> runningRequests_;
  Mutex asyncMutex_{"OverseerPlugin::asyncMutex"};
  ThreadLocal<OverseerPlugin> inAsyncRequest_;
  bool stopping_ = false;
};

}  // namespace com::veloq::plugins

#endif
