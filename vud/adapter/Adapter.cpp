#include "Adapter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "AdapterManagement.h"
#include "logging/CoalescedLine.h"
#include "vqiaf/VQ_NormalisedEvent.h"
#include "vqiaf/VQ_SemanticMapperInternal.h"
#include "vqiaf/VUD_Log.h"
#include "vqiaf/vq_JavaManager.h"

namespace vud {

namespace {

// Events are logged at DEBUG unless the configuration names a level.
int32_t eventLogLevel(const LoggingProperties* logging) {
  return logging != nullptr && logging->level != 0 ? logging->level : 8;
}

std::string orUnknown(const char* text) { return text != nullptr ? text : "Unknown"; }

// The adapter log's level the logging element names, INFO when it names none.
int configuredLogLevel(const LoggingProperties* logging) {
  return logging != nullptr && logging->level != 0 ? logging->level : 7;
}

}  // namespace

Adapter::Adapter(std::string configPath, int32_t port) : configPath_(std::move(configPath)), port_(port) {}

Adapter::~Adapter() = default;

bool Adapter::start() {
  config_ = vq_ConfigFile_getConfig();
  const int loaded = vq_ConfigFile_load(config_, configPath_.c_str());
  if (loaded != 0) {
    // The parser's or the validator's cause is otherwise only in the log.
    if (const char* cause = vq_ConfigFile_getParseCause(); cause != nullptr) std::fprintf(stderr, "%s\n", cause);
    std::fprintf(stderr, "Unable to load configuration file %s: %s\n", configPath_.c_str(),
                 orUnknown(vq_ConfigFile_getLastError(config_)).c_str());
    vq_ConfigFile_closeConfig();
    return false;
  }
  const LoggingProperties* logging = vq_ConfigFile_getVUDLoggingProperties(config_);
  VUD_LogSetup(configuredLogLevel(logging), logging != nullptr && logging->file != nullptr ? logging->file : "stdout",
               0, 1);
  // The repeated lines counted by the libraries (an engine that stays away)
  // are summarised where the adapter's other lines go.
  com::veloq::logging::CoalescedLine::setSummaryWriter(
      [](const char* /*category*/, const char* text) { VUD_LogWarn("%s", text); });
  vq_statusInit();
  VQ_NormalisedEvent_globalInit();
  vq_threadInit();
  if (!vq_ConfigFile_rewriteProperties(config_)) {
    VUD_LogError("Unable to rewrite the properties of configuration file %s", configPath_.c_str());
    stop();
    return false;
  }
  transports_ = vq_TransportManager_getManager();
  codecs_ = vq_CodecManager_getManager();
  if (const std::string refusal = applyCurrent(); !refusal.empty()) {
    VUD_LogError("Unable to start the adapter: %s", refusal.c_str());
    stop();
    return false;
  }
  hlecStarted_ = vq_hlecInit(&hlec_, port_, configPath_.c_str(), nullptr, "vqadapter", mapper_);
  if (!hlecStarted_ ||
      !vq_hlecConfigure(&hlec_, vq_ConfigFile_getVeloqTransportProperties(config_),
                        vq_ConfigFile_getOVTransportProperties(config_), mapper_,
                        eventLogLevel(vq_ConfigFile_getUpstreamEventLoggingProperties(config_)),
                        eventLogLevel(vq_ConfigFile_getDownstreamEventLoggingProperties(config_)))) {
    VUD_LogError("Unable to start the engine connections: %s", vq_hlecError(&hlec_));
    stop();
    return false;
  }
  management_ = std::make_unique<AdapterManagement>(static_cast<unsigned short>(port_),
                                                    static_cast<unsigned long>(hlec_.physicalId),
                                                    static_cast<unsigned long>(hlec_.logicalId));
  management_->serve();
  // Without its port no engine nor tool can reach the adapter: it does not
  // run. Engines that cannot be reached now are connected by the checking
  // thread once receiving runs.
  if (!vq_hlecConnect(&hlec_)) {
    VUD_LogError("Unable to start the adapter: %s", vq_hlecError(&hlec_));
    stop();
    return false;
  }
  if (std::strcmp(vq_hlecError(&hlec_), "Success") != 0) {
    VUD_LogWarn("Not every engine could be connected: %s; retrying every second", vq_hlecError(&hlec_));
  }
  mapper_->functions->setVeloqTransport(mapper_, &hlec_);
  connect();
  vq_hlecStartRecv(&hlec_);
  vq_hlecStartSend(&hlec_);
  flowing_ = true;
  if (vq_TransportManager_start(transports_) != 0) {
    VUD_LogError("Unable to start the adapter: %s", orUnknown(vq_TransportManager_getLastError(transports_)).c_str());
    stop();
    return false;
  }
  VUD_LogInfo("Adapter started on port %d with configuration file %s", vq_hlecGetVUDPort(&hlec_), configPath_.c_str());
  return true;
}

std::string Adapter::applyCurrent() {
  if (vq_TransportManager_updateProperties(transports_, vq_ConfigFile_getTransportManagerProperties(config_)) != 0) {
    return orUnknown(vq_TransportManager_getLastError(transports_));
  }
  if (vq_CodecManager_updateProperties(codecs_, vq_ConfigFile_getCodecManagerProperties(config_)) != 0) {
    char* error = vq_CodecManager_getLastError(codecs_);
    const std::string text = orUnknown(error);
    std::free(error);
    return text;
  }
  SemanticMapperProperties* rules = vq_ConfigFile_getSemanticMapperProperties(config_);
  if (mapper_ == nullptr) {
    VQ_SemanticMapperError code = 0;
    char* error = nullptr;
    mapper_ = VQ_SemanticMapperInternal_ctor(nullptr, rules, &code, &error);
    if (mapper_ == nullptr) {
      const std::string text = orUnknown(error);
      std::free(error);
      return text;
    }
    vq_CodecManager_setSemanticMapper(codecs_, mapper_);
  } else if (mapper_->functions->updateProperties(mapper_, rules) != 0) {
    return mapper_->functions->getLastError(mapper_);
  }
  return "";
}

void Adapter::connect() {
  vq_TransportManager_createConnections(transports_, codecs_);
  vq_CodecManager_createConnections(codecs_, transports_);
  // The codecs have just been attached to the types that name them, on this
  // thread: a type left without one names no codec that encodes. Each of
  // its events would be dropped; said once here rather than only then.
  const SemanticMapperProperties* rules = vq_ConfigFile_getSemanticMapperProperties(config_);
  for (SemanticMapperEventType** t = rules != nullptr ? rules->eventTypes : nullptr; t != nullptr && *t != nullptr;
       ++t) {
    const SemanticMapperEventType* type = *t;
    if (type->encoder == nullptr || type->encoderObject != nullptr || type->direction == 1) continue;
    VUD_LogWarn("Event \"%s\" of configuration file %s names encoder \"%s\", which is no codec of the file that "
                "encodes: its events from the transports will be dropped",
                orUnknown(type->fullName != nullptr ? type->fullName : type->name).c_str(), configPath_.c_str(),
                type->encoder);
  }
}

void Adapter::disconnect() {
  vq_CodecManager_destroyConnections(codecs_, transports_);
  vq_TransportManager_destroyConnections(transports_, codecs_);
}

bool Adapter::reconfigure() {
  VUD_LogInfo("Reloading configuration file %s", configPath_.c_str());
  if (vq_ConfigFile_load(config_, configPath_.c_str()) != 0) {
    VUD_LogError("Configuration file %s not reloaded: %s", configPath_.c_str(),
                 orUnknown(vq_ConfigFile_getLastError(config_)).c_str());
    return false;
  }
  disconnect();
  std::string refusal = vq_ConfigFile_rewriteProperties(config_) ? applyCurrent() : "its properties were not rewritten";
  if (refusal.empty()) {
    const char* engines = vq_hlecReconfigure(&hlec_, vq_ConfigFile_getVeloqTransportProperties(config_),
                                             vq_ConfigFile_getOVTransportProperties(config_), nullptr,
                                             eventLogLevel(vq_ConfigFile_getUpstreamEventLoggingProperties(config_)),
                                             eventLogLevel(vq_ConfigFile_getDownstreamEventLoggingProperties(config_)));
    if (engines != nullptr) refusal = engines;
  }
  if (!refusal.empty()) {
    // The parts that took the new records before the refusal go back to
    // the previous ones, which the swap makes current again.
    vq_ConfigFile_swapBackups(config_);
    if (const std::string again = applyCurrent(); !again.empty()) {
      VUD_LogError("The previous configuration could not be restored: %s", again.c_str());
    }
  }
  connect();
  // The transports the configuration added or replaced (also in going back
  // to the previous one) start once connected; those updated in place run on.
  const bool started = !flowing_ || vq_TransportManager_start(transports_) == 0;
  const std::string notStarted = started ? "" : orUnknown(vq_TransportManager_getLastError(transports_));
  // Told once the plug-ins are connected again: events flow from here on.
  if (refusal.empty()) {
    // A changed level of the logging element is in force with the rest;
    // the log file stays the one the adapter opened at start.
    VUD_SetLogLevel(configuredLogLevel(vq_ConfigFile_getVUDLoggingProperties(config_)));
    if (started) {
      VUD_LogInfo("Configuration file %s reloaded", configPath_.c_str());
    } else {
      VUD_LogError("Configuration file %s reloaded, but not every transport started: %s", configPath_.c_str(),
                   notStarted.c_str());
    }
  } else {
    VUD_LogError("Configuration file %s refused, keeping the previous configuration: %s", configPath_.c_str(),
                 refusal.c_str());
    if (!started) VUD_LogError("Not every transport of the previous configuration started: %s", notStarted.c_str());
  }
  return refusal.empty() && started;
}

void Adapter::stop() {
  if (transports_ != nullptr) vq_TransportManager_stop(transports_);
  if (flowing_) {
    vq_hlecStopSend(&hlec_);
    vq_hlecStopRecv(&hlec_);
    flowing_ = false;
  }
  if (transports_ != nullptr && codecs_ != nullptr) disconnect();
  if (hlecStarted_) {
    vq_hlecDisconnect(&hlec_);
    vq_hlecDestroy(&hlec_);
    hlecStarted_ = false;
  }
  vq_CodecManager_closeManager();
  vq_TransportManager_closeManager();
  codecs_ = nullptr;
  transports_ = nullptr;
  VQ_SemanticMapperInternal_dtor(mapper_);
  mapper_ = nullptr;
  vq_ConfigFile_closeConfig();
  VUD_LogInfo("Adapter stopped");
}

}  // namespace vud
