#include "vqiaf/vq_hlec.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "EngineConnectFailures.h"
#include "VUDConnectionManager.h"
#include "VUDMessageReceiverConnection.h"
#include "VUDSenderRegistry.h"
#include "vqcommon/vq_sysinfo.h"
#include "vqcommon/vq_timestampset.h"
#include "vqiaf/VUD_Log.h"
#include "vqiaf/vq_EngineConnections.h"

namespace {

std::atomic<HighLevelEngineClient*> hlec_{nullptr};

// The fields that other threads read: the flags, the sending connections'
// batching settings, the log levels and the mapper.
int32_t load(const int32_t& flag) { return __atomic_load_n(&flag, __ATOMIC_ACQUIRE); }
void store(int32_t& flag, int32_t value) { __atomic_store_n(&flag, value, __ATOMIC_RELEASE); }

void storeUnder(VQ_Mutex* mutex, int32_t& flag, int32_t value) {
  vq_Mutex_lock(mutex);
  store(flag, value);
  vq_Mutex_unlock(mutex);
}

// The CPUs this process may run on: the machine's or its quota's count,
// lowered to the CPUs of its affinity mask (a process pinned to one CPU by
// taskset batches as on a one-CPU machine).
int32_t usableCPUs() {
  int count = vq_numberOfCPUs();
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int pinned = CPU_COUNT(&set);
    if (pinned > 0 && (count <= 0 || pinned < count)) count = pinned;
  }
  return count;
}

void logAt(int level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  VUD_DoLog(level, format, args);
  va_end(args);
}

// How often the checking thread writes the summaries of the coalesced
// lines (an engine that stays away is tried every second).
constexpr uint64_t kSummaryIntervalMs = 10000;

// The connection-checking thread: reconnects lost connections once a second
// until receiving stops; writes the coalesced lines' summaries every
// kSummaryIntervalMs and as it ends.
void* checkConnections(void* arg) {
  auto* hlec = static_cast<HighLevelEngineClient*>(arg);
  uint64_t nextSummary = vq_systime() + kSummaryIntervalMs;
  for (;;) {
    if (vq_systime() >= nextSummary) {
      vud::summariseCoalescedLines();
      nextSummary = vq_systime() + kSummaryIntervalMs;
    }
    vq_Mutex_lock(&hlec->connectionsMutex);
    VQ_IMSC_Reconnect();
    VQ_IMRC_Reconnect();
    vq_Mutex_unlock(&hlec->connectionsMutex);
    vq_Mutex_lock(&hlec->receiveMutex);
    const uint64_t deadline = vq_systime() + 1000;
    // vq_hlecStopRecv wakes the wait, so that stopping does not wait out
    // the second.
    while (load(hlec->receiveStopped) == 0 && vq_systime() < deadline) {
      vq_Condition_timedwait(&hlec->spareCondition, &hlec->receiveMutex, deadline);
    }
    const bool stopped = load(hlec->receiveStopped) != 0;
    vq_Mutex_unlock(&hlec->receiveMutex);
    if (stopped) {
      vud::summariseCoalescedLines();
      return nullptr;
    }
  }
}

// Replaces the calling thread's last error; null clears it.
void setLastError(HighLevelEngineClient* hlec, const std::string* text) {
  std::free(vq_ThreadLocal_get(&hlec->lastError));
  vq_ThreadLocal_set(&hlec->lastError, text != nullptr ? strdup(text->c_str()) : nullptr);
}

void setConfigs(HighLevelEngineClient* hlec, VeloqTransportProperties* engines) {
  hlec->sourceCount = engines != nullptr ? engines->sourceCount : 0;
  if (engines != nullptr) {
    VQ_IMSC_SetConfig(engines->sinks, engines->sinkCount, engines->parallelConnectionLimit);
    VQ_IMRC_SetConfig(engines->sources, engines->sourceCount);
  } else {
    VQ_IMSC_SetConfig(nullptr, 0, 0);
    VQ_IMRC_SetConfig(nullptr, 0);
  }
}

}  // namespace

extern "C" {

HighLevelEngineClient* vq_getHlec(void) { return hlec_.load(); }

bool vq_hlecInit(HighLevelEngineClient* hlec, int32_t adapterPort, const char* configFile,
                 const char* engineParamsFile, const char* componentName, SemanticMapperInternal* mapper) {
  hlec_.store(hlec);
  hlec->cpuCount = usableCPUs();
  vq_Mutex_init(&hlec->mainMutex);
  vq_ThreadLocal_init(&hlec->lastError, std::free);
  hlec->semanticMapper = mapper;
  hlec->sendStopped = 1;
  hlec->sendPaused = 1;
  hlec->receiveStopped = 1;
  hlec->suspended = 0;
  vq_Mutex_init(&hlec->sendMutex);
  vq_Mutex_init(&hlec->receiveMutex);
  vq_Mutex_init(&hlec->connectionsMutex);
  vq_Mutex_init(&hlec->spareMutex);
  vq_Condition_init(&hlec->spareCondition);
  hlec->checkerThread = 0;
  hlec->statusText = nullptr;
  hlec->adapterPort = adapterPort;
  // Sending connections made before the first configuration batch as
  // configured ones will.
  hlec->batchSize = 100;
  hlec->outputQueueInterval = hlec->cpuCount == 1 ? 10 : 0;
  hlec->connectionCallback =
      VQ_IMCC_Ctor(hlec->logicalId, hlec, &hlec->semanticMapper, configFile, engineParamsFile, componentName);
  if (hlec->connectionCallback == nullptr) return false;
  hlec->physicalId = VQ_IMCC_GetPhysicalID(hlec->connectionCallback);
  hlec->logicalId = VQ_IMCC_GetLogicalID(hlec->connectionCallback);
  setIAFCC(hlec->connectionCallback);
  return !VQ_CheckException();
}

bool vq_hlecConfigure(HighLevelEngineClient* hlec, VeloqTransportProperties* engines, OVTransportProperties* ov,
                      SemanticMapperInternal* mapper, int32_t upstreamLogLevel, int32_t downstreamLogLevel) {
  __atomic_store_n(&hlec->semanticMapper, mapper, __ATOMIC_RELEASE);
  store(hlec->batchSize, 100);
  // Chosen before the sending connections are made: they take it then.
  store(hlec->outputQueueInterval, hlec->cpuCount == 1 ? 10 : 0);
  vq_Mutex_lock(&hlec->connectionsMutex);
  setConfigs(hlec, engines);
  const char* refusal = VQ_IMCC_Configure(hlec->connectionCallback, ov);
  vq_Mutex_unlock(&hlec->connectionsMutex);
  if (refusal != nullptr) return false;
  if (hlec->cpuCount == 1) {
    VUD_LogForce("Choosing default output queue interval of %d because there is only one CPU",
                 hlec->outputQueueInterval);
  } else if (hlec->cpuCount == 0) {
    VUD_LogForce("Choosing default output queue interval of %d because there is an unknown number of CPUs",
                 hlec->outputQueueInterval);
  } else {
    VUD_LogForce("Choosing default output queue interval of %d because there are %d CPUs", hlec->outputQueueInterval,
                 hlec->cpuCount);
  }
  store(hlec->upstreamLogLevel, upstreamLogLevel);
  store(hlec->downstreamLogLevel, downstreamLogLevel);
  return true;
}

const char* vq_hlecReconfigure(HighLevelEngineClient* hlec, VeloqTransportProperties* engines,
                               OVTransportProperties* ov, void*, int32_t upstreamLogLevel,
                               int32_t downstreamLogLevel) {
  setConfigs(hlec, engines);
  const char* refusal = VQ_IMCC_Configure(hlec->connectionCallback, ov);
  store(hlec->upstreamLogLevel, upstreamLogLevel);
  store(hlec->downstreamLogLevel, downstreamLogLevel);
  return refusal;
}

bool vq_hlecConnect(HighLevelEngineClient* hlec) {
  // An engine that cannot be reached yet is named in the last error and
  // connected later by the checking thread; only the adapter's own port
  // makes the answer false.
  std::vector<std::string> unreached;
  VUDSenderRegistry::instance().connectSinks(&unreached);
  VUDMessageReceiverConnection::connectAll(&unreached);
  std::sort(unreached.begin(), unreached.end());
  unreached.erase(std::unique(unreached.begin(), unreached.end()), unreached.end());
  std::string error;
  for (const std::string& engine : unreached) error += (error.empty() ? "cannot reach engine " : ", ") + engine;
  if (!VQ_IMCC_StartServer(hlec->connectionCallback)) {
    error = "cannot open the adapter's port " + std::to_string(hlec->adapterPort);
    setLastError(hlec, &error);
    return false;
  }
  setLastError(hlec, error.empty() ? nullptr : &error);
  return true;
}

void vq_hlecStartSend(HighLevelEngineClient* hlec) {
  VUD_LogDebug("Comms layer asked to start sending events");
  if (load(hlec->sendPaused) == 0) {
    VUD_LogError("vq_hlecStartSend called when already started (%d, %d)", hlec->sendStopped, 0);
    return;
  }
  hlec->sendStopped = 0;
  storeUnder(&hlec->sendMutex, hlec->sendPaused, 0);
  VQ_IMSC_ResumeAll();
  VUD_LogDebug("Comms layer is now ready to send events");
}

void vq_hlecStopSend(HighLevelEngineClient* hlec) {
  VUD_LogDebug("Comms layer asked to stop sending events");
  if (hlec->suspended != 0) {
    hlec->sendStopped = 1;
  } else {
    if (load(hlec->sendPaused) != 0) {
      VUD_LogError("vq_hlecStopSend called when already stopped (%d, %d)", hlec->sendStopped, 1);
      return;
    }
    hlec->sendStopped = 1;
    storeUnder(&hlec->sendMutex, hlec->sendPaused, 1);
    VQ_IMSC_SuspendAll();
  }
  VUD_LogDebug("Comms layer has flushed its send queue and will not accept any more events to send");
}

void vq_hlecSuspend(HighLevelEngineClient* hlec) {
  if (hlec->suspended != 0) return;
  hlec->suspended = 1;
  storeUnder(&hlec->sendMutex, hlec->sendPaused, 1);
  VQ_IMSC_SuspendAll();
}

void vq_hlecResume(HighLevelEngineClient* hlec) {
  storeUnder(&hlec->sendMutex, hlec->sendPaused, 0);
  VQ_IMSC_ResumeAll();
  hlec->suspended = 0;
}

void vq_hlecStartRecv(HighLevelEngineClient* hlec) {
  VUD_LogDebug("Comms layer asked to start receiving events");
  vq_Mutex_lock(&hlec->receiveMutex);
  if (load(hlec->receiveStopped) == 0) {
    vq_Mutex_unlock(&hlec->receiveMutex);
    VUD_LogError("vq_hlecStartRecv called when already started");
    return;
  }
  // Cleared before resuming, so that a sender that connects meanwhile is
  // resumed by the connection server rather than left paused.
  store(hlec->receiveStopped, 0);
  vq_Mutex_unlock(&hlec->receiveMutex);
  VQ_IMRC_ResumeOOB();
  VQ_IMRC_ResumeAll();
  hlec->checkerThread = vq_createThread(checkConnections, hlec, false);
  VUD_LogDebug("Comms layer now ready to receive events");
}

void vq_hlecStopRecv(HighLevelEngineClient* hlec) {
  VUD_LogDebug("Comms layer asked to stop receiving events");
  vq_Mutex_lock(&hlec->receiveMutex);
  store(hlec->receiveStopped, 1);
  vq_Condition_broadcast(&hlec->spareCondition);
  vq_Mutex_unlock(&hlec->receiveMutex);
  if (hlec->checkerThread != 0) {
    vq_joinThread(hlec->checkerThread);
    hlec->checkerThread = 0;
  }
  vq_Mutex_lock(&hlec->connectionsMutex);
  VQ_IMRC_PauseAll();
  vq_Mutex_unlock(&hlec->connectionsMutex);
  VUD_LogDebug("Comms layer will not receive any more events");
}

void vq_hlecDisconnect(HighLevelEngineClient*) {
  VUD_LogDebug("Comms layer asked to disconnect from all engines");
  VQ_IMRC_DisconnectAll();
  VQ_IMSC_DisconnectAll();
  VUD_LogDebug("Comms layer has disconnected from all engines");
}

void vq_hlecUnblockSend(HighLevelEngineClient*) {}

void vq_hlecSendEvent(HighLevelEngineClient* hlec, const char* text, const char* channel) {
  logAt(load(hlec->downstreamLogLevel), "Sending event to zavuvivivu: %s", text != nullptr ? text : "");
  VQ_IMSC_SendEventsToAll(text, channel != nullptr ? channel : "");
}

void vq_hlecSendEventBypass(HighLevelEngineClient* hlec, const char* text, const char* channel) {
  vq_hlecSendEvent(hlec, text, channel);
}

uint32_t vq_hlecInjectVuzezezOvuver(HighLevelEngineClient*, const char* text) {
  return VQ_IMSC_InjectVuzezezOvuverToAll(text);
}

uint32_t vq_hlecDeleteName(HighLevelEngineClient*, const char* name) { return VQ_IMSC_DeleteNameToAll(name); }

uint32_t vq_hlecForceDeleteName(HighLevelEngineClient*, const char* name) {
  return VQ_IMSC_ForceDeleteNameToAll(name);
}

const char* vq_hlecError(HighLevelEngineClient* hlec) {
  const char* text = static_cast<const char*>(vq_ThreadLocal_get(&hlec->lastError));
  return text != nullptr ? text : "Success";
}

const char* vq_hlecGetErrorMessage(void) { return VQ_GetExceptionMessage(); }

void vq_hlecGetStatus(HighLevelEngineClient* hlec, char** status) {
  std::free(hlec->statusText);
  char* text = static_cast<char*>(std::malloc(100));
  std::snprintf(text, 100, "%s, %s", load(hlec->receiveStopped) != 0 ? "Receive stopped" : "Receive started",
                hlec->sendStopped != 0 ? "Sending stopped" : "Sending started");
  hlec->statusText = text;
  *status = text;
}

int32_t vq_hlecGetVUDPort(HighLevelEngineClient* hlec) { return hlec->adapterPort; }

void vq_hlecDestroy(HighLevelEngineClient* hlec) {
  // The reconnecting receive connections go first: their reconnection
  // threads must not dial while messaging shuts down.
  shutdownVUDConnectionManager();
  VQ_IMCC_Dtor(hlec->connectionCallback);
  hlec->connectionCallback = nullptr;
  vq_Mutex_lock(&hlec->mainMutex);
  VQ_IMSC_DisconnectAll();
  VQ_IMSC_Clear();
  vq_Mutex_unlock(&hlec->mainMutex);
  for (VQ_Mutex* mutex : {&hlec->sendMutex, &hlec->receiveMutex, &hlec->connectionsMutex}) {
    vq_Mutex_lock(mutex);
    vq_Mutex_unlock(mutex);
    vq_Mutex_destroy(mutex);
  }
  VQ_EngineShutdown();
  vq_Mutex_destroy(&hlec->mainMutex);
  vq_ThreadLocal_destroy(&hlec->lastError);
  std::free(hlec->statusText);
  hlec->statusText = nullptr;
  HighLevelEngineClient* expected = hlec;
  hlec_.compare_exchange_strong(expected, nullptr);
}

void vq_messaging_sendEvents(VQ_Event_Stubs** events) {
  VUD_LogDebug("Received event batch from engine");
  VQ_IMSC_SendInputEventsToAll(events);
  HighLevelEngineClient* hlec = hlec_.load();
  if (hlec == nullptr) return;
  SemanticMapperInternal* mapper = __atomic_load_n(&hlec->semanticMapper, __ATOMIC_ACQUIRE);
  for (size_t i = 0; events[i] != nullptr; ++i) {
    VQ_TimestampSet* stamps = VQ_TimestampSet_ctor();
    logAt(load(hlec->upstreamLogLevel), "Received event from zavuvivivu: %s", events[i]->functions->getText(events[i]));
    if (mapper != nullptr) {
      mapper->functions->sendVeloqEvent(mapper, events[i], stamps);
    } else {
      VQ_TimestampSet_dtor(stamps);
    }
  }
}

void VQ_hlecSendInputEventsToEngine(HighLevelEngineClient*, VQ_Event_Stubs** events) {
  VQ_IMSC_SendInputEventsToAll(events);
}

void VQ_hlecSendEventsToEngine(void) {}

}  // extern "C"
