// The ROZ plug-in C interface: converts the C arguments into what the
// plug-in host's virtual operations take, calls one of them and turns the
// outcome into a C result. Values and lists handed in are owned here and
// released on every path; a null host handle answers as a failure would.
#include "connectivity/vq_plugin.h"

#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

#include "connectivity/PluginHostClasses.h"
#include "platform/CBoundary.h"

using com::tarnwell::connectivity10_11_1::custom_t;
using com::tarnwell::connectivity10_11_1::data_t;
using com::tarnwell::connectivity10_11_1::list_t;
using com::veloq::zavuvivivu::MThreadView;
using com::veloq::zavuvivivu::ZavuvivivuEPLPlugin;

namespace {

constexpr const char* kFullVersion = VQ_ZAVUVIVIVU_FULL_VERSION;

ZavuvivivuEPLPlugin* plugin(void* host) { return static_cast<ZavuvivivuEPLPlugin*>(host); }

ZavuvivivuEPLPlugin::Table* table(void* handle) { return static_cast<ZavuvivivuEPLPlugin::Table*>(handle); }

// Calls body(host); fallback when host is null or body throws (the
// exception then goes to report).
template <typename Result, typename Body, typename Report = com::veloq::IgnoreFailure>
Result caught(void* host, Result fallback, Body&& body, Report&& report = Report()) {
  if (host == nullptr) return fallback;
  return com::veloq::atCBoundary(fallback, report, [&] { return body(*plugin(host)); });
}

// Registers a record through body. The record is the host's from the call
// on: one that never reached the host (no host, a host failure) is released
// here, as the host releases one it refuses.
template <typename Body>
bool registered(void* host, void* data, vq_release_t release, Body&& body) {
  bool reached = false;
  const bool taken = caught(host, false, [&](ZavuvivivuEPLPlugin& p) {
    const bool answer = body(p);
    reached = true;
    return answer;
  });
  if (!reached && release != nullptr) release(data);
  return taken;
}

// Sends event through body; a host exception (a full-queue wait cut short,
// a failing engine) is logged on the plug-in's logger and answers false.
template <typename Body>
bool sent(void* host, Body&& body) {
  return caught(host, false, body, [host](const std::exception& e) {
    plugin(host)->logger.callLogger(com::veloq::logging::LoggingService::WARN, "Failed to send event: %s", e.what());
  });
}

// The value as an owning data_t; its padding is cleared as the class layer
// expects.
data_t owned(trw_underlying_data_t value) {
  value.padding = 0;
  return data_t(std::move(value));
}

}  // namespace

extern "C" bool vq_send_data(void* host, const char* typeName, trw_underlying_data_t value, const char* channel) {
  data_t event = owned(value);
  return sent(host, [&](ZavuvivivuEPLPlugin& p) { return p.sendPluginEvent(typeName, std::move(event), channel); });
}

extern "C" bool vq_send_data_ctx(void* host, const char* typeName, trw_underlying_data_t value, uint64_t contextId) {
  data_t event = owned(value);
  return sent(host, [&](ZavuvivivuEPLPlugin& p) {
    return p.sendPluginEvent(typeName, std::move(event), static_cast<unsigned long>(contextId));
  });
}

extern "C" const char* vq_check_zavuvivivu_version(void* /*host*/, const char* version) {
  // Only a comparison: nothing here can throw.
  if (version != nullptr && std::strcmp(version, kFullVersion) == 0) return nullptr;
  return kFullVersion;
}

extern "C" void vq_plugin_method_blocking(void* host) {
  caught(host, false, [](ZavuvivivuEPLPlugin& p) {
    p.pluginMethodBlocking();
    return true;
  });
}

extern "C" bool vq_register_plugin_eventhandler(void* host, void* data, const char* channel, uint64_t format,
                                                vq_event_handler_t handler, vq_release_t release, bool mayBlock) {
  return caught(host, false, [&](ZavuvivivuEPLPlugin& p) {
    ZavuvivivuEPLPlugin::PluginEventHandler record(p.logger, data, channel, format, handler, release, mayBlock);
    return p.registerPluginEventHandler(std::move(record));
  });
}

extern "C" bool vq_add_channel_eventhandler(void* host, void* data, const char* channel) {
  return caught(host, false, [&](ZavuvivivuEPLPlugin& p) {
    p.addEventHandlerChannel(data, channel);
    return true;
  });
}

extern "C" bool vq_remove_channel_eventhandler(void* host, void* data, const char* channel) {
  return caught(host, false, [&](ZavuvivivuEPLPlugin& p) {
    if (channel != nullptr) return p.removeEventHandlerChannel(data, channel);
    p.removeEventHandler(data);
    return true;
  });
}

extern "C" bool vq_register_plugin_threadhandler(void* host, void* data, vq_thread_ended_t threadEnded,
                                                 vq_release_t release) {
  return registered(host, data, release, [&](ZavuvivivuEPLPlugin& p) {
    return p.registerPluginThreadHandler(ZavuvivivuEPLPlugin::PluginHandler{data, threadEnded, release});
  });
}

extern "C" bool vq_register_plugin_flushhandler(void* host, void* data, vq_flush_t flush, vq_release_t release) {
  return registered(host, data, release, [&](ZavuvivivuEPLPlugin& p) {
    return p.registerPluginFlushHandler(ZavuvivivuEPLPlugin::PluginFlushHandler{data, nullptr, release, flush});
  });
}

extern "C" bool vq_register_plugin_persistentcallbacks(void* host, void* data, vq_persist_state_t persistState,
                                                       vq_chunk_id_t chunkId, vq_release_t release) {
  return registered(host, data, release, [&](ZavuvivivuEPLPlugin& p) {
    return p.registerPluginPersistenceHandler(
        ZavuvivivuEPLPlugin::PluginPersistenceHandler{data, persistState, chunkId, release});
  });
}

extern "C" uint64_t vq_get_contextid(void* host) {
  return caught(host, uint64_t{0}, [](ZavuvivivuEPLPlugin& p) { return p.getContextId(); });
}

extern "C" void* vq_get_zavuvivivu_internal(void* host) {
  return caught(host, static_cast<void*>(nullptr),
                [](ZavuvivivuEPLPlugin& p) { return static_cast<void*>(p.getZavuvivivuInternal()); });
}

extern "C" void* vq_get_zavuvivivu_services(void* host) {
  return caught(host, static_cast<void*>(nullptr),
                [](ZavuvivivuEPLPlugin& p) { return static_cast<void*>(p.getZavuvivivuServices()); });
}

extern "C" bool vq_persistence_chunk_dirty(void* host, void* chunk) {
  return caught(host, false, [&](ZavuvivivuEPLPlugin& p) {
    p.chunkDirty(chunk);
    return true;
  });
}

extern "C" bool vq_persistence_chunk_deleted(void* host, uint64_t chunkId, void* chunk) {
  return caught(host, false, [&](ZavuvivivuEPLPlugin& p) {
    p.chunkDeleted(chunkId, chunk);
    return true;
  });
}

extern "C" bool vq_persistence_chunk_created(void* host, uint64_t chunkId, void* chunk) {
  return caught(host, false, [&](ZavuvivivuEPLPlugin& p) {
    p.chunkCreated(chunkId, chunk);
    return true;
  });
}

extern "C" bool vq_persistence_chunk_recovered(void* host, uint64_t chunkId, trw_underlying_custom_t holder) {
  // The holder is the plug-in's live chunk unless the host takes it: it is
  // let go here, never freed.
  custom_t<int> recovered(holder);
  bool ok = caught(host, false, [&](ZavuvivivuEPLPlugin& p) {
    p.chunkRecovered(chunkId, std::move(recovered));
    return true;
  });
  recovered.release();
  return ok;
}

extern "C" uint64_t vq_persistence_getunique(void* host) {
  return caught(host, uint64_t{0}, [](ZavuvivivuEPLPlugin& p) { return static_cast<uint64_t>(p.getUniqueID()); });
}

extern "C" bool vq_persistence_ispersistentzavuvivivu(void* host) {
  return caught(host, false, [](ZavuvivivuEPLPlugin& p) { return p.isZavuvivivuPersistent(); });
}

extern "C" bool vq_persistence_ispersistentmonitor(void* host) {
  return caught(host, false, [](ZavuvivivuEPLPlugin& p) {
    // A thread of the plug-in's own, or an event handler, runs no instance.
    MThreadView* instance = p.getCurrentMThread();
    return instance != nullptr && instance->isPersistent();
  });
}

extern "C" bool vq_persistence_opentable(void* host, const char* name, trw_underlying_vector_t columnNames,
                                         trw_underlying_vector_t columnTypes, void** tableOut) {
  // Destroyed in reverse order: the types first, then the names.
  list_t names(columnNames);
  list_t types(columnTypes);
  return caught(host, false, [&](ZavuvivivuEPLPlugin& p) {
    if (name == nullptr) throw std::runtime_error("A table needs a name");
    ZavuvivivuEPLPlugin::Table* opened = p.openTable(std::string(name), names, types);
    if (tableOut != nullptr) *tableOut = opened;
    return true;
  });
}

extern "C" bool vq_persistence_updaterow(void* host, void* tableHandle, uint64_t rowId,
                                         trw_underlying_vector_t values) {
  list_t row(values);
  return caught(host, false, [&](ZavuvivivuEPLPlugin& p) {
    p.updateTableRow(table(tableHandle), rowId, row);
    return true;
  });
}

extern "C" bool vq_persistence_removerow(void* host, void* tableHandle, uint64_t rowId) {
  return caught(host, false, [&](ZavuvivivuEPLPlugin& p) {
    p.removeTableRow(table(tableHandle), rowId);
    return true;
  });
}

extern "C" bool vq_persistence_visitallrows(void* host, void* tableHandle, const void* data,
                                            vq_row_visitor_t visitor) {
  return caught(host, false, [&](ZavuvivivuEPLPlugin& p) {
    p.visitAllTableRows(table(tableHandle), data, visitor);
    return true;
  });
}
