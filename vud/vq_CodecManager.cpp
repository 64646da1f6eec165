#include "vqiaf/vq_CodecManager.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "PluginManagerSupport.h"
#include "vqiaf/VUD_Log.h"
#include "vqiaf/vq_JavaManager.h"
#include "JCodec.h"

namespace {

CodecManager* manager = nullptr;

const char* const kLoadFailure = "Couldn't load codec library or a library it depends on ";

VQ_EventCodec* codecOf(const PluginLibraryInfo* info) { return static_cast<VQ_EventCodec*>(info->instance); }

// The encoder or decoder of a codec whose info entry reported it; else null.
VQ_EventEncoder* encoderOf(const PluginLibraryInfo* info) {
  return (info->capabilities & VQ_EVENTCODEC_HAS_ENCODER) != 0 ? codecOf(info)->encoder : nullptr;
}
VQ_EventDecoder* decoderOf(const PluginLibraryInfo* info) {
  return (info->capabilities & VQ_EVENTCODEC_HAS_DECODER) != 0 ? codecOf(info)->decoder : nullptr;
}

// The map's release callback: destroys the codec and its record.
void* codecMap_remove(HashMapEntry* entry) {
  auto* info = static_cast<PluginLibraryInfo*>(entry->value);
  VUD_LogInfo("Removing codec %s", info->library.name);
  if (info->instance != nullptr) reinterpret_cast<VQ_EventCodec_dtorFunction>(info->destructor)(codecOf(info));
  vud::deletePluginInfo(info);
  return nullptr;
}

// Calls f on each codec in map order until it answers false.
template <typename F>
void forEachCodec(CodecManager* m, F f) {
  vud::forEachPlugin(m->codecs, f);
}

int finishAdding(CodecManager* m, const char* name, CodecSpec* spec, PluginLibraryInfo* info, char* error);

// Loads, checks and constructs the codec of spec.
int addCodec(CodecManager* m, const char* name, CodecSpec* spec) {
  PluginLibraryInfo* info = vud::newPluginInfo(name, spec);
  int32_t code = 0;
  char* error = nullptr;  // the codec's own text: not freed
  if (!spec->isLibrary) {
    // A Java codec: the library's own entry points stand for a plug-in library's.
    info->destructor = reinterpret_cast<void*>(&JCodec_dtor);
    JCodec_info(&info->version, &info->capabilities);
    info->instance =
        JCodec_ctor(name, spec->properties, &code, &error, spec->jarName, spec->className, &spec->timestampConfig);
    return finishAdding(m, name, spec, info, error);
  }
  if (!vud::loadEntries(
          info, kLoadFailure,
          {{"VQ_EventCodec_info", &info->info, "Couldn't find info function for codec library "},
           {"VQ_EventCodec_ctor", &info->constructor, "Couldn't find constructor function for codec library "},
           {"VQ_EventCodec_dtor", &info->destructor, "Couldn't find destructor function for codec library "}},
          &m->lastError)) {
    vud::deletePluginInfo(info);
    return 3;
  }
  reinterpret_cast<VQ_EventCodec_infoFunction>(info->info)(&info->version, &info->capabilities);
  if (!vud::acceptVersion(info->version, "codec", info->library.libraryName, &m->lastError)) {
    vud::deletePluginInfo(info);
    return 3;
  }
  info->instance = reinterpret_cast<VQ_EventCodec_ctorFunction>(info->constructor)(name, spec->properties, &code,
                                                                                  &error, &spec->timestampConfig);
  return finishAdding(m, name, spec, info, error);
}

// Keeps a constructed codec, or reports its constructor's failure.
int finishAdding(CodecManager* m, const char* name, CodecSpec* spec, PluginLibraryInfo* info, char* error) {
  if (info->instance == nullptr) {
    vud::failWith(&m->lastError, "Couldn't create codec ", name, error);
    vud::deletePluginInfo(info);
    return 3;
  }
  info->properties = spec->properties;
  vq_HashMap_addQuick(m->codecs, info->library.name, info);
  return 0;
}

// The first failing flush ends the walk.
template <typename Part, typename Functions>
int flushEach(CodecManager** handle, Part* (*partOf)(const PluginLibraryInfo*),
              VQ_EventCodecError (*Functions::*flush)(Part*), const char* failurePrefix) {
  int result = 0;
  forEachCodec(*handle, [&](const char* name, PluginLibraryInfo* info) {
    Part* part = partOf(info);
    if (part == nullptr) return true;
    if ((part->functions->*flush)(part) == 0) return true;
    vud::failWith(&(*handle)->lastError, failurePrefix, name, part->functions->getLastError(part));
    result = 3;
    return false;
  });
  return result;
}

}  // namespace

extern "C" {

CodecManager** vq_CodecManager_getManager(void) {
  if (manager == nullptr) {
    manager = static_cast<CodecManager*>(std::calloc(1, sizeof(CodecManager)));
    manager->codecs = vud::newPluginMap(codecMap_remove);
  }
  return &manager;
}

void vq_CodecManager_closeManager(void) {
  if (manager == nullptr) return;
  vq_HashMap_dtor(manager->codecs);
  std::free(manager->lastError);
  std::free(manager->statusEntries);
  std::free(manager);
  manager = nullptr;
}

int vq_CodecManager_updateProperties(CodecManager** handle, CodecManagerProperties* properties) {
  CodecManager* m = *handle;
  CodecSpec** specs = properties != nullptr ? properties->codecs : nullptr;
  int32_t count = 0;
  for (CodecSpec** at = specs; at != nullptr && *at != nullptr; ++at, ++count) {
    CodecSpec* spec = *at;
    const char* name = spec->properties->name;
    auto* existing = static_cast<PluginLibraryInfo*>(vq_HashMap_findValue(m->codecs, name));
    if (existing != nullptr && vud::samePlugin(existing, spec)) {
      VQ_EventCodec* codec = codecOf(existing);
      if (codec->functions->updateProperties(codec, spec->properties, &spec->timestampConfig) != 0) {
        vud::failWith(&m->lastError, "Couldn't update properties for codec ", name,
                      codec->functions->getLastError(codec));
        return 3;
      }
      existing->properties = spec->properties;
      continue;
    }
    if (existing != nullptr) {
      VUD_LogInfo("Reloading library for codec %s", name);
      vq_HashMap_remove(m->codecs, name);
    } else {
      VUD_LogInfo("Adding codec %s", name);
    }
    if (addCodec(m, name, spec) != 0) return 3;
  }
  for (const std::string& name : vud::pluginNames(m->codecs)) {
    if (!vud::configured(specs, name.c_str())) vq_HashMap_remove(m->codecs, name.c_str());
  }
  g_statusInfo.numCodecs = count;
  return 0;
}

void vq_CodecManager_setSemanticMapper(CodecManager** handle, SemanticMapperInternal* mapper) {
  (*handle)->semanticMapper = mapper;
}

VQ_SemanticMapper* vq_getSemanticMapper(void) {
  SemanticMapperInternal* mapper = (*vq_CodecManager_getManager())->semanticMapper;
  return mapper != nullptr ? mapper->mapper : nullptr;
}

void vq_CodecManager_createConnections(CodecManager** handle, TransportManager** transports) {
  forEachCodec(*handle, [&](const char* name, PluginLibraryInfo* info) {
    if (VQ_EventDecoder* decoder = decoderOf(info)) {
      vq_TransportManager_addEventDecoder(transports, name, decoder, info);
    }
    return true;
  });
  SemanticMapperInternal* mapper = (*handle)->semanticMapper;
  if (mapper == nullptr) return;
  forEachCodec(*handle, [&](const char* name, PluginLibraryInfo* info) {
    if (VQ_EventDecoder* decoder = decoderOf(info)) decoder->functions->setSemanticMapper(decoder, mapper->mapper);
    if (VQ_EventEncoder* encoder = encoderOf(info)) mapper->functions->addEventEncoder(mapper, name, encoder);
    return true;
  });
}

void vq_CodecManager_destroyConnections(CodecManager** handle, TransportManager** transports) {
  forEachCodec(*handle, [&](const char* name, PluginLibraryInfo* info) {
    if (decoderOf(info) != nullptr) vq_TransportManager_removeEventDecoder(transports, name);
    return true;
  });
  SemanticMapperInternal* mapper = (*handle)->semanticMapper;
  if (mapper == nullptr) return;
  forEachCodec(*handle, [&](const char* name, PluginLibraryInfo* info) {
    if (encoderOf(info) != nullptr) mapper->functions->removeEventEncoder(mapper, name);
    return true;
  });
}

void vq_CodecManager_addEventTransport(CodecManager** handle, const char* transportName, VQ_EventTransport* transport,
                                       PluginLibraryInfo* transportInfo) {
  forEachCodec(*handle, [&](const char* name, PluginLibraryInfo* info) {
    VQ_EventEncoder* encoder = encoderOf(info);
    if (encoder == nullptr) return true;
    if (info->isLibrary && transportInfo->isLibrary) {
      encoder->functions->addEventTransport(encoder, transportName, transport);
    } else if (info->isLibrary != transportInfo->isLibrary) {
      VUD_LogWarn("Mixture of C and Java plugins, ignoring transport %s for codec %s", transportName, name);
    } else {
      // Both Java: the transport object itself goes to the Java codec.
      JCodec_addJavaEventTransport(encoder, transportName, transport);
    }
    return true;
  });
}

void vq_CodecManager_removeEventTransport(CodecManager** handle, const char* transportName) {
  forEachCodec(*handle, [&](const char*, PluginLibraryInfo* info) {
    if (VQ_EventEncoder* encoder = encoderOf(info)) encoder->functions->removeEventTransport(encoder, transportName);
    return true;
  });
}

int vq_CodecManager_flushUpstream(CodecManager** handle) {
  return flushEach(handle, encoderOf, &VQ_EventEncoderFunctions::flushUpstream,
                                    "Upstream event flushing failed for encoder ");
}

int vq_CodecManager_flushDownstream(CodecManager** handle) {
  return flushEach(handle, decoderOf, &VQ_EventDecoderFunctions::flushDownstream,
                                    "Downstream event flushing failed for decoder ");
}

char* vq_CodecManager_getLastError(CodecManager** handle) {
  char* text = (*handle)->lastError;
  (*handle)->lastError = nullptr;
  return text;
}

HashMapIterator* vq_TransportManager_getCodecs(CodecManager** handle) {
  return vq_HashMap_empty((*handle)->codecs) ? nullptr : vq_HashMap_first((*handle)->codecs);
}

PluginLibraryInfo* vq_TransportManager_getCodecLibraryInfo(CodecManager** handle, const char* name) {
  return static_cast<PluginLibraryInfo*>(vq_HashMap_findValue((*handle)->codecs, name));
}

PluginStatusEntry* vq_CodecManager_getStatus(CodecManager** handle) {
  CodecManager* m = *handle;
  vud::resizeStatus(&m->statusEntries, &m->statusEntryCount, vq_HashMap_size(m->codecs));
  PluginStatusEntry* entry = m->statusEntries;
  forEachCodec(m, [&](const char* name, PluginLibraryInfo* info) {
    if (!vud::statusAvailable(info->version)) {
      vud::setStatus(entry++, name, "Status not available");
      return true;
    }
    VQ_EventCodecStatus status{nullptr, 0, 0, VQ_NormalisedEvent_ctor()};
    codecOf(info)->functions->getStatus(codecOf(info), &status);
    vud::setStatus(entry++, name, status.status);
    VQ_NormalisedEvent_dtor(status.statusDictionary);
    return true;
  });
  vud::setStatus(entry, nullptr, "");
  return m->statusEntries;
}

}  // extern "C"
