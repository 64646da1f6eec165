#include "vqiaf/vq_TransportManager.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "PluginManagerSupport.h"
#include "vqiaf/VQ_EventCodec.h"
#include "vqiaf/VUD_Log.h"
#include "vqiaf/vq_CodecManager.h"
#include "vqiaf/vq_JavaManager.h"
#include "JTransport.h"

namespace {

TransportManager* manager = nullptr;

const char* const kLoadFailure = "Couldn't load transport library or a library it depends on ";

VQ_EventTransport* transportOf(const PluginLibraryInfo* info) { return static_cast<VQ_EventTransport*>(info->instance); }

// The map's release callback: destroys the transport and its record.
void* transportMap_remove(HashMapEntry* entry) {
  auto* info = static_cast<PluginLibraryInfo*>(entry->value);
  VUD_LogInfo("Removing transport %s", info->library.name);
  if (info->instance != nullptr) {
    reinterpret_cast<VQ_EventTransport_dtorFunction>(info->destructor)(transportOf(info));
  }
  vud::deletePluginInfo(info);
  return nullptr;
}

// Calls f on each transport in map order until it answers false.
template <typename F>
void forEachTransport(TransportManager* m, F f) {
  vud::forEachPlugin(m->transports, f);
}

// Runs one operation over the transports that wanted answers true for; the
// first failure ends the walk, done follows each success.
template <typename Wanted, typename Done>
int walk(TransportManager** handle, VQ_EventTransportError (*VQ_EventTransportFunctions::*slot)(VQ_EventTransport*),
         const char* failurePrefix, Wanted wanted, Done done) {
  int result = 0;
  forEachTransport(*handle, [&](const char* name, PluginLibraryInfo* info) {
    if (!wanted(info)) return true;
    VQ_EventTransport* transport = transportOf(info);
    if ((transport->functions->*slot)(transport) == 0) {
      done(info);
      return true;
    }
    vud::failWith(&(*handle)->lastError, failurePrefix, name, transport->functions->getLastError(transport));
    result = 2;
    return false;
  });
  return result;
}

int walk(TransportManager** handle, VQ_EventTransportError (*VQ_EventTransportFunctions::*slot)(VQ_EventTransport*),
         const char* failurePrefix) {
  return walk(
      handle, slot, failurePrefix, [](const PluginLibraryInfo*) { return true; }, [](PluginLibraryInfo*) {});
}

// The status of a transport into status (dictionary made and destroyed
// here); false for a version that predates status reports.
bool transportStatus(const PluginLibraryInfo* info, VQ_EventTransportStatus* status) {
  if (!vud::statusAvailable(info->version)) return false;
  *status = VQ_EventTransportStatus{nullptr, 0, 0, VQ_NormalisedEvent_ctor()};
  transportOf(info)->functions->getStatus(transportOf(info), status);
  VQ_NormalisedEvent_dtor(status->statusDictionary);
  status->statusDictionary = nullptr;
  return true;
}

PluginLibraryInfo* finishMaking(TransportManager* m, const char* name, TransportSpec* spec, PluginLibraryInfo* info,
                                char* error);

// Loads, checks and constructs the transport of spec; null (the cause the
// last error) when it cannot. The manager's map is left alone.
PluginLibraryInfo* makeTransport(TransportManager* m, const char* name, TransportSpec* spec) {
  PluginLibraryInfo* info = vud::newPluginInfo(name, spec);
  int32_t code = 0;
  char* error = nullptr;
  if (!spec->isLibrary) {
    // A Java transport: the library's own entry points stand for a plug-in library's.
    info->destructor = reinterpret_cast<void*>(&JTransport_dtor);
    JTransport_info(&info->version, &info->capabilities);
    info->instance = JTransport_ctor(name, spec->properties, &code, &error, spec->jarName, spec->className,
                                     &spec->timestampConfig);
    return finishMaking(m, name, spec, info, error);
  }
  std::string missingInfo;
  if (!vud::loadEntries(info, kLoadFailure,
                        {{"VQ_EventTransport_ctor", &info->constructor,
                          "Couldn't find constructor function for transport library "},
                         {"VQ_EventTransport_info", &info->info, nullptr},
                         {"VQ_EventTransport_dtor", &info->destructor,
                          "Couldn't find destructor function for transport library "}},
                        &m->lastError, &missingInfo)) {
    vud::deletePluginInfo(info);
    return nullptr;
  }
  if (info->info != nullptr) {
    reinterpret_cast<VQ_EventTransport_infoFunction>(info->info)(&info->version, &info->capabilities);
    if (!vud::acceptVersion(info->version, "transport", info->library.libraryName, &m->lastError)) {
      vud::deletePluginInfo(info);
      return nullptr;
    }
  } else {
    VUD_LogWarn("Couldn't find info function for transport library \"%s\", will assume it has capabilites = 0 and "
                "version number 1.0: %s",
                info->library.libraryName, missingInfo.c_str());
    info->version = 0x00010000;
    info->capabilities = 0;
  }
  info->instance = reinterpret_cast<VQ_EventTransport_ctorFunction>(info->constructor)(
      name, spec->properties, &code, &error, &spec->timestampConfig);
  return finishMaking(m, name, spec, info, error);
}

// The constructed transport, or null after reporting its constructor's failure.
PluginLibraryInfo* finishMaking(TransportManager* m, const char* name, TransportSpec* spec, PluginLibraryInfo* info,
                                char* error) {
  if (info->instance == nullptr) {
    vud::failWith(&m->lastError, "Couldn't create transport ", name, error);
    std::free(error);
    vud::deletePluginInfo(info);
    return nullptr;
  }
  info->properties = spec->properties;
  return info;
}

}  // namespace

extern "C" {

TransportManager** vq_TransportManager_getManager(void) {
  if (manager == nullptr) {
    manager = static_cast<TransportManager*>(std::calloc(1, sizeof(TransportManager)));
    manager->transports = vud::newPluginMap(transportMap_remove);
  }
  return &manager;
}

void vq_TransportManager_closeManager(void) {
  if (manager == nullptr) return;
  vq_HashMap_dtor(manager->transports);
  std::free(manager->lastError);
  std::free(manager->statusEntries);
  std::free(manager);
  manager = nullptr;
}

int vq_TransportManager_updateProperties(TransportManager** handle, TransportManagerProperties* properties) {
  TransportManager* m = *handle;
  TransportSpec** specs = properties != nullptr ? properties->transports : nullptr;
  int32_t count = 0;
  for (TransportSpec** at = specs; at != nullptr && *at != nullptr; ++at, ++count) {
    TransportSpec* spec = *at;
    const char* name = spec->properties->name;
    auto* existing = static_cast<PluginLibraryInfo*>(vq_HashMap_findValue(m->transports, name));
    if (existing != nullptr && vud::samePlugin(existing, spec)) {
      VQ_EventTransport* transport = transportOf(existing);
      if (transport->functions->updateProperties(transport, spec->properties, &spec->timestampConfig) != 0) {
        vud::failWith(&m->lastError, "Couldn't update properties for transport ", name,
                      transport->functions->getLastError(transport));
        return 2;
      }
      // The old records go with the configuration's backup set.
      existing->properties = spec->properties;
      continue;
    }
    if (existing != nullptr) {
      VUD_LogDebug("Reloading library for transport %s", name);
    } else {
      VUD_LogInfo("Adding transport %s", name);
    }
    // The transport it replaces goes only once the new one is made: one
    // that cannot be made leaves the running one in place.
    PluginLibraryInfo* made = makeTransport(m, name, spec);
    if (made == nullptr) return 2;
    if (existing != nullptr) vq_HashMap_remove(m->transports, name);
    vq_HashMap_addQuick(m->transports, made->library.name, made);
  }
  for (const std::string& name : vud::pluginNames(m->transports)) {
    if (vud::configured(specs, name.c_str())) continue;
    VQ_EventTransportStatus status;
    if (transportStatus(static_cast<PluginLibraryInfo*>(vq_HashMap_findValue(m->transports, name.c_str())),
                        &status)) {
      m->accumulatedSent += static_cast<uint32_t>(status.totalSent);
      m->accumulatedReceived += static_cast<uint32_t>(status.totalReceived);
    }
    vq_HashMap_remove(m->transports, name.c_str());
  }
  g_statusInfo.numTransports = count;
  return 0;
}

void vq_TransportManager_createConnections(TransportManager** handle, CodecManager** codecs) {
  forEachTransport(*handle, [&](const char* name, PluginLibraryInfo* info) {
    vq_CodecManager_addEventTransport(codecs, name, transportOf(info), info);
    return true;
  });
}

void vq_TransportManager_destroyConnections(TransportManager** handle, CodecManager** codecs) {
  forEachTransport(*handle, [&](const char* name, PluginLibraryInfo*) {
    vq_CodecManager_removeEventTransport(codecs, name);
    return true;
  });
}

void vq_TransportManager_addEventDecoder(TransportManager** handle, const char* codecName, VQ_EventDecoder* decoder,
                                         PluginLibraryInfo* codecInfo) {
  forEachTransport(*handle, [&](const char* name, PluginLibraryInfo* info) {
    if (info->isLibrary && codecInfo->isLibrary) {
      transportOf(info)->functions->addEventDecoder(transportOf(info), codecName, decoder);
    } else if (info->isLibrary != codecInfo->isLibrary) {
      VUD_LogWarn("Mixture of C and Java plugins, ignoring codec %s for transport %s", codecName, name);
    } else {
      // Both Java: the codec object itself goes to the Java transport.
      JTransport_addJavaEventDecoder(transportOf(info), codecName, decoder);
    }
    return true;
  });
}

void vq_TransportManager_removeEventDecoder(TransportManager** handle, const char* codecName) {
  forEachTransport(*handle, [&](const char*, PluginLibraryInfo* info) {
    transportOf(info)->functions->removeEventDecoder(transportOf(info), codecName);
    return true;
  });
}

int vq_TransportManager_flushUpstream(TransportManager** handle) {
  return walk(handle, &VQ_EventTransportFunctions::flushUpstream, "Upstream event flushing failed for transport ");
}

int vq_TransportManager_flushDownstream(TransportManager** handle) {
  return walk(handle, &VQ_EventTransportFunctions::flushDownstream,
              "Downstream event flushing failed for transport ");
}

int vq_TransportManager_start(TransportManager** handle) {
  return walk(
      handle, &VQ_EventTransportFunctions::start, "Unable to start transport ",
      [](const PluginLibraryInfo* info) { return info->started == 0; },
      [](PluginLibraryInfo* info) { info->started = 1; });
}

int vq_TransportManager_stop(TransportManager** handle) {
  forEachTransport(*handle, [](const char*, PluginLibraryInfo* info) {
    info->started = 0;
    return true;
  });
  return walk(handle, &VQ_EventTransportFunctions::stop, "Unable to stop transport ");
}

HashMapIterator* vq_TransportManager_getTransports(TransportManager** handle) {
  return vq_HashMap_empty((*handle)->transports) ? nullptr : vq_HashMap_first((*handle)->transports);
}

const char* vq_TransportManager_getLastError(TransportManager** handle) { return (*handle)->lastError; }

PluginLibraryInfo* vq_TransportManager_getTransportLibraryInfo(TransportManager** handle, const char* name) {
  return static_cast<PluginLibraryInfo*>(vq_HashMap_findValue((*handle)->transports, name));
}

PluginStatusEntry* vq_TransportManager_getStatus(TransportManager** handle, uint64_t* totalSent,
                                                 uint64_t* totalReceived) {
  TransportManager* m = *handle;
  *totalSent = m->accumulatedSent;
  *totalReceived = m->accumulatedReceived;
  vud::resizeStatus(&m->statusEntries, &m->statusEntryCount, vq_HashMap_size(m->transports));
  PluginStatusEntry* entry = m->statusEntries;
  forEachTransport(m, [&](const char* name, PluginLibraryInfo* info) {
    VQ_EventTransportStatus status;
    if (transportStatus(info, &status)) {
      vud::setStatus(entry, name, status.status);
      *totalSent += status.totalSent;
      *totalReceived += status.totalReceived;
    } else {
      vud::setStatus(entry, name, "Status not available");
    }
    ++entry;
    return true;
  });
  vud::setStatus(entry, nullptr, "");
  return m->statusEntries;
}

}  // extern "C"
