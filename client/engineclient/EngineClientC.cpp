// The engine client's C interface: stub records over the C++ objects, their
// function tables, and the per-thread slot that keeps each thread's last
// failure, so that no exception crosses into C.
#include "vqengineclient/engine_client.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>

#include <boost/lexical_cast.hpp>

#include "engineclient/EngineException.h"
#include "engineclient/ZavuvivivuManagementImplementation.h"
#include "engineclient/ZavuvivivuStatusImplementation.h"
#include "logging/ClientLogging.h"
#include "logging/ProcessLogger.h"
#include "logging/TreeLoggingService.h"
#include "platform/CBoundary.h"
#include "threads/ThreadLocal.h"
#include "vqcommon/vq_memory.h"
#include "vqengineclient/EngineClient.h"

namespace com::veloq::engine {

namespace {

using zavuvivivu::corba::ZavuvivivuManagementImplementation;

struct SavedExceptionInfo {
  EngineException exception;
  int32_t type;
};

std::atomic<ThreadLocal<SavedExceptionInfo>*> tlSavedException{nullptr};

// The slot; made on first use when no init function made it.
ThreadLocal<SavedExceptionInfo>& slot() {
  ThreadLocal<SavedExceptionInfo>* current = tlSavedException.load();
  if (current != nullptr) return *current;
  auto* made = new ThreadLocal<SavedExceptionInfo>;
  if (tlSavedException.compare_exchange_strong(current, made)) return *made;
  delete made;
  return *current;
}

void clearSaved() {
  ThreadLocal<SavedExceptionInfo>* current = tlSavedException.load();
  if (current == nullptr) return;
  delete current->get();
  current->set(nullptr);
}

void save(const EngineException& e) {
  clearSaved();
  slot().set(new SavedExceptionInfo{e, 0});
}

// Saves any failure as the thread's last one: an EngineException as it is,
// another exception as an EngineException of its text.
void saveAny(const std::exception& e) {
  if (const auto* engine = dynamic_cast<const EngineException*>(&e)) {
    save(*engine);
  } else {
    save(EngineException(e.what()));
  }
}

// Runs call; a failure is saved and fallback returned.
template <typename R, typename Call>
R guarded(R fallback, Call call) {
  return atCBoundary(fallback, saveAny, call);
}

template <typename Call>
void guardedVoid(Call call) {
  atCBoundary(saveAny, call);
}

EngineManagement* connectionOf(VQ_EngineManagement_Stubs* record) {
  return static_cast<EngineManagement*>(record->object);
}

const ZavuvivivuStatusImplementation* statusOf(VQ_EngineStatus_Stubs* record) {
  return static_cast<const ZavuvivivuStatusImplementation*>(record->object);
}

// The Event* objects of a null-terminated array of records, for one call.
class EventArray {
 public:
  explicit EventArray(VQ_Event_Stubs** records) {
    size_t n = 0;
    if (records != nullptr)
      while (records[n] != nullptr) ++n;
    m_events = static_cast<const event::Event**>(std::malloc((n + 1) * sizeof(event::Event*)));
    if (m_events == nullptr) vq_outOfMemory();
    for (size_t i = 0; i < n; ++i) m_events[i] = static_cast<const event::Event*>(records[i]->object);
    m_events[n] = nullptr;
  }
  ~EventArray() { std::free(m_events); }
  EventArray(const EventArray&) = delete;
  EventArray& operator=(const EventArray&) = delete;
  const event::Event* const* get() const { return m_events; }

 private:
  const event::Event** m_events;
};

// --- events and scripts ---

const char* event_getText(VQ_Event_Stubs* r) { return static_cast<event::Event*>(r->object)->getText(); }
const char* event_getChannel(VQ_Event_Stubs* r) { return static_cast<event::Event*>(r->object)->getChannel(); }
double event_getTime(VQ_Event_Stubs* r) { return static_cast<event::Event*>(r->object)->getTime(); }
const event_Functions eventFunctions{event_getText, event_getChannel, event_getTime};

const char* vuzezezOvuver_getText(VQ_VuzezezOvuver_Stubs* r) {
  return static_cast<VuzezezOvuver*>(r->object)->getText();
}
const vuzezezOvuver_Functions vuzezezOvuverFunctions{vuzezezOvuver_getText};

VQ_Event_Stubs* wrapEvent(const event::Event* event) {
  return new VQ_Event_Stubs{const_cast<event::Event*>(event), &eventFunctions};
}

// --- consumers ---

void eventConsumer_sendEvents(VQ_EventConsumer_Stubs* r, VQ_Event_Stubs** events) {
  EventArray array(events);
  guardedVoid([&] { static_cast<event::EventConsumer*>(r->object)->sendEvents(array.get()); });
}
const eventConsumer_Functions eventConsumerFunctions{eventConsumer_sendEvents};

}  // namespace

}  // namespace com::veloq::engine

namespace com::veloq::event {

// Adapts a caller's consumer record to the library's consumers.
class UserEventConsumer : public DisconnectableEventConsumer {
 public:
  UserEventConsumer(VQ_EventConsumer_Stubs* consumer, VQ_DisconnectableEventConsumer_Stubs* disconnectable)
      : m_consumer(consumer), m_disconnectable(disconnectable) {}
  void sendEvents(const Event* const* events) override {
    size_t n = 0;
    if (events != nullptr)
      while (events[n] != nullptr) ++n;
    auto** records = static_cast<VQ_Event_Stubs**>(std::malloc((n + 1) * sizeof(VQ_Event_Stubs*)));
    if (records == nullptr) vq_outOfMemory();
    for (size_t i = 0; i < n; ++i) records[i] = engine::wrapEvent(events[i]);
    records[n] = nullptr;
    m_consumer->functions->sendEvents(m_consumer, records);
    for (size_t i = 0; i < n; ++i) delete records[i];
    std::free(records);
  }
  void disconnect(const char* reason) override {
    if (m_disconnectable != nullptr) m_disconnectable->functions->disconnect(m_disconnectable, reason);
  }

 private:
  VQ_EventConsumer_Stubs* m_consumer;
  VQ_DisconnectableEventConsumer_Stubs* m_disconnectable;
};

}  // namespace com::veloq::event

namespace com::veloq::engine {

namespace {

struct Subscription {
  event::EventSupplier* supplier;
  event::UserEventConsumer* adapter;
};

void eventSupplier_disconnect(VQ_EventSupplier_Stubs* r) {
  guardedVoid([&] { static_cast<Subscription*>(r->object)->supplier->disconnect(); });
}
const eventSupplier_Functions eventSupplierFunctions{eventSupplier_disconnect};

VQ_EventSupplier_Stubs* connectConsumer(VQ_EngineManagement_Stubs* r, VQ_EventConsumer_Stubs* consumer,
                                        VQ_DisconnectableEventConsumer_Stubs* disconnectable,
                                        const char* const* channels, bool slow) {
  auto* adapter = new event::UserEventConsumer(consumer, disconnectable);
  VQ_EventSupplier_Stubs* made = guarded<VQ_EventSupplier_Stubs*>(nullptr, [&] {
    event::EventSupplier* supplier = connectionOf(r)->connectEventConsumer(adapter, channels, slow);
    return new VQ_EventSupplier_Stubs{new Subscription{supplier, adapter}, &eventSupplierFunctions};
  });
  if (made == nullptr) delete adapter;
  return made;
}

// --- named information and engine information ---

template <typename T>
T* infoOf(void* record) {
  return static_cast<T*>(static_cast<VQ_NamedInfo_Stubs*>(record)->object);
}

const char* nameInfo_getName(VQ_NameInfo_Stubs* r) { return static_cast<NameInfo*>(r->object)->getName(); }
const char* nameInfo_getPackage(VQ_NameInfo_Stubs* r) { return static_cast<NameInfo*>(r->object)->getPackage(); }
const char* nameInfo_getFullyQualifiedName(VQ_NameInfo_Stubs* r) {
  return static_cast<NameInfo*>(r->object)->getFullyQualifiedName();
}
const nameInfo_Functions nameInfoFunctions{nameInfo_getName, nameInfo_getPackage, nameInfo_getFullyQualifiedName};

uint32_t namedMonitorInfo_getNumSubMonitors(VQ_NamedMonitorInfo_Stubs* r) {
  return infoOf<NamedMonitorInfo>(r)->getNumSubMonitors();
}
uint32_t namedEventTypeInfo_getNumEventTemplates(VQ_NamedEventTypeInfo_Stubs* r) {
  return infoOf<NamedEventTypeInfo>(r)->getNumEventTemplates();
}
uint32_t namedTimerInfo_getNumTimers(VQ_NamedTimerInfo_Stubs* r) { return infoOf<NamedTimerInfo>(r)->getNumTimers(); }
uint32_t namedContextInfo_getNumSubMonitors(VQ_NamedContextInfo_Stubs* r) {
  return infoOf<NamedContextInfo>(r)->getNumSubMonitors();
}
uint32_t namedContextInfo_getQueueSize(VQ_NamedContextInfo_Stubs* r) {
  return infoOf<NamedContextInfo>(r)->getQueueSize();
}
const char* const* namedContextInfo_getChannels(VQ_NamedContextInfo_Stubs* r) {
  return infoOf<NamedContextInfo>(r)->getChannels();
}
uint32_t namedJavaApplicationInfo_getNumListeners(VQ_NamedJavaApplicationInfo_Stubs* r) {
  return infoOf<NamedJavaApplicationInfo>(r)->getNumListeners();
}
uint32_t namedReceiverInfo_getQueueSize(VQ_NamedReceiverInfo_Stubs* r) {
  return infoOf<NamedReceiverInfo>(r)->getQueueSize();
}
const char* const* namedReceiverInfo_getChannels(VQ_NamedReceiverInfo_Stubs* r) {
  return infoOf<NamedReceiverInfo>(r)->getChannels();
}
const char* namedReceiverInfo_getAddress(VQ_NamedReceiverInfo_Stubs* r) {
  return infoOf<NamedReceiverInfo>(r)->getAddress();
}
uint32_t namedPluginReceiverInfo_getQueueSize(VQ_NamedPluginReceiverInfo_Stubs* r) {
  return infoOf<NamedPluginReceiverInfo>(r)->getQueueSize();
}
const char* const* namedPluginReceiverInfo_getChannels(VQ_NamedPluginReceiverInfo_Stubs* r) {
  return infoOf<NamedPluginReceiverInfo>(r)->getChannels();
}

const namedMonitorInfo_Functions namedMonitorInfoFunctions{namedMonitorInfo_getNumSubMonitors};
const namedEventTypeInfo_Functions namedEventTypeInfoFunctions{namedEventTypeInfo_getNumEventTemplates};
const namedTimerInfo_Functions namedTimerInfoFunctions{namedTimerInfo_getNumTimers};
const namedContextInfo_Functions namedContextInfoFunctions{
    namedContextInfo_getNumSubMonitors, namedContextInfo_getQueueSize, namedContextInfo_getChannels};
const namedJavaApplicationInfo_Functions namedJavaApplicationInfoFunctions{namedJavaApplicationInfo_getNumListeners};
const char namedAggregateInfo_placeholder = 0;
const namedAggregateInfo_Functions namedAggregateInfoFunctions{&namedAggregateInfo_placeholder};
const namedReceiverInfo_Functions namedReceiverInfoFunctions{
    namedReceiverInfo_getQueueSize, namedReceiverInfo_getChannels, namedReceiverInfo_getAddress};
const namedPluginReceiverInfo_Functions namedPluginReceiverInfoFunctions{namedPluginReceiverInfo_getQueueSize,
                                                                         namedPluginReceiverInfo_getChannels};

// The object of a VQ_EngineInfo_Stubs: the EngineInfo and its eight arrays
// of records.
struct EngineInfoRecord {
  EngineInfo* info;
  VQ_NamedInfo_Stubs** monitors;
  VQ_NamedInfo_Stubs** eventTypes;
  VQ_NamedInfo_Stubs** timers;
  VQ_NamedInfo_Stubs** contexts;
  VQ_NamedInfo_Stubs** javaApplications;
  VQ_NamedInfo_Stubs** aggregates;
  VQ_NamedInfo_Stubs** receivers;
  VQ_NamedInfo_Stubs** pluginReceivers;
};

template <typename T>
VQ_NamedInfo_Stubs** recordsOf(T** objects, unsigned n, const void* table) {
  auto** records = new VQ_NamedInfo_Stubs*[n + 1];
  for (unsigned i = 0; i < n; ++i)
    records[i] = new VQ_NamedInfo_Stubs{objects[i], table, new VQ_NameInfo_Stubs{objects[i], &nameInfoFunctions}};
  records[n] = nullptr;
  return records;
}

void freeRecords(VQ_NamedInfo_Stubs** records) {
  for (VQ_NamedInfo_Stubs** r = records; *r != nullptr; ++r) {
    delete (*r)->nameInfo;
    delete *r;
  }
  delete[] records;
}

EngineInfoRecord* recordOf(VQ_EngineInfo_Stubs* r) { return static_cast<EngineInfoRecord*>(r->object); }

uint32_t engineInfo_getNumMonitors(VQ_EngineInfo_Stubs* r) { return recordOf(r)->info->getNumMonitors(); }
uint32_t engineInfo_getNumEventTypes(VQ_EngineInfo_Stubs* r) { return recordOf(r)->info->getNumEventTypes(); }
uint32_t engineInfo_getNumTimers(VQ_EngineInfo_Stubs* r) { return recordOf(r)->info->getNumTimers(); }
VQ_NamedInfo_Stubs** engineInfo_getMonitors(VQ_EngineInfo_Stubs* r) { return recordOf(r)->monitors; }
VQ_NamedInfo_Stubs** engineInfo_getEventTypes(VQ_EngineInfo_Stubs* r) { return recordOf(r)->eventTypes; }
VQ_NamedInfo_Stubs** engineInfo_getTimers(VQ_EngineInfo_Stubs* r) { return recordOf(r)->timers; }
uint32_t engineInfo_getNumJavaApplications(VQ_EngineInfo_Stubs* r) {
  return recordOf(r)->info->getNumJavaApplications();
}
VQ_NamedInfo_Stubs** engineInfo_getJavaApplications(VQ_EngineInfo_Stubs* r) { return recordOf(r)->javaApplications; }
uint32_t engineInfo_getNumContexts(VQ_EngineInfo_Stubs* r) { return recordOf(r)->info->getNumContexts(); }
VQ_NamedInfo_Stubs** engineInfo_getContexts(VQ_EngineInfo_Stubs* r) { return recordOf(r)->contexts; }
uint32_t engineInfo_getNumAggregates(VQ_EngineInfo_Stubs* r) { return recordOf(r)->info->getNumAggregates(); }
VQ_NamedInfo_Stubs** engineInfo_getAggregates(VQ_EngineInfo_Stubs* r) { return recordOf(r)->aggregates; }
uint32_t engineInfo_getNumReceivers(VQ_EngineInfo_Stubs* r) { return recordOf(r)->info->getNumReceivers(); }
VQ_NamedInfo_Stubs** engineInfo_getReceivers(VQ_EngineInfo_Stubs* r) { return recordOf(r)->receivers; }
uint32_t engineInfo_getNumPluginReceivers(VQ_EngineInfo_Stubs* r) {
  return recordOf(r)->info->getNumPluginReceivers();
}
VQ_NamedInfo_Stubs** engineInfo_getPluginReceivers(VQ_EngineInfo_Stubs* r) { return recordOf(r)->pluginReceivers; }

const engineInfo_Functions engineInfoFunctions{
    engineInfo_getNumMonitors,      engineInfo_getNumEventTypes,  engineInfo_getNumTimers,
    engineInfo_getMonitors,         engineInfo_getEventTypes,     engineInfo_getTimers,
    engineInfo_getNumJavaApplications, engineInfo_getJavaApplications, engineInfo_getNumContexts,
    engineInfo_getContexts,         engineInfo_getNumAggregates,  engineInfo_getAggregates,
    engineInfo_getNumReceivers,     engineInfo_getReceivers,      engineInfo_getNumPluginReceivers,
    engineInfo_getPluginReceivers};

VQ_EngineInfo_Stubs* wrapInfo(EngineInfo* info) {
  auto* record = new EngineInfoRecord{
      info,
      recordsOf(info->getMonitors(), info->getNumMonitors(), &namedMonitorInfoFunctions),
      recordsOf(info->getEventTypes(), info->getNumEventTypes(), &namedEventTypeInfoFunctions),
      recordsOf(info->getTimers(), info->getNumTimers(), &namedTimerInfoFunctions),
      recordsOf(info->getContexts(), info->getNumContexts(), &namedContextInfoFunctions),
      recordsOf(info->getJavaApplications(), info->getNumJavaApplications(), &namedJavaApplicationInfoFunctions),
      recordsOf(info->getAggregates(), info->getNumAggregates(), &namedAggregateInfoFunctions),
      recordsOf(info->getReceivers(), info->getNumReceivers(), &namedReceiverInfoFunctions),
      recordsOf(info->getPluginReceivers(), info->getNumPluginReceivers(), &namedPluginReceiverInfoFunctions)};
  return new VQ_EngineInfo_Stubs{record, &engineInfoFunctions};
}

// --- status ---

extern const engineStatus_Functions engineStatusFunctions;

VQ_EngineStatus_Stubs* wrapStatus(ZavuvivivuStatusImplementation* status) {
  return new VQ_EngineStatus_Stubs{status, &engineStatusFunctions};
}

int engineStatus_print(VQ_EngineStatus_Stubs* r, char* buffer, uint32_t size) {
  std::ostringstream out;
  out << *statusOf(r);
  const std::string text = out.str();
  if (buffer == nullptr || text.size() + 1 > size) return 0;
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return 1;
}

#define VQ_STATUS_NUMBER(function, key)                                              \
  uint64_t engineStatus_##function(VQ_EngineStatus_Stubs* r) { return statusOf(r)->getStatusIntValue(key); }
VQ_STATUS_NUMBER(getUptime, "uptime")
VQ_STATUS_NUMBER(getNumMonitors, "numMonitors")
VQ_STATUS_NUMBER(getNumProcesses, "numProcesses")
VQ_STATUS_NUMBER(getNumListeners, "numListeners")
VQ_STATUS_NUMBER(getNumEventTypes, "numEventTypes")
VQ_STATUS_NUMBER(getNumQueuedFastTrack, "numQueuedFastTrack")
VQ_STATUS_NUMBER(getNumQueuedInput, "numQueuedInput")
VQ_STATUS_NUMBER(getNumReceived, "numReceived")
VQ_STATUS_NUMBER(getNumFastTracked, "numFastTracked")
VQ_STATUS_NUMBER(getNumConsumers, "numConsumers")
VQ_STATUS_NUMBER(getNumOutputEventsQueued, "numOutEventsQueued")
VQ_STATUS_NUMBER(getNumOutputEventsCreated, "numEmits")
VQ_STATUS_NUMBER(getNumOutputEventsSent, "numOutEventsSent")
VQ_STATUS_NUMBER(getNumJavaApplications, "numJavaApplications")
VQ_STATUS_NUMBER(getNumProcessed, "numProcessed")
VQ_STATUS_NUMBER(getNumSubListeners, "numSubListeners")
VQ_STATUS_NUMBER(getNumContexts, "numContexts")
VQ_STATUS_NUMBER(getMostBackedUpQueueSize, "mostBackedUpICQueueSize")
VQ_STATUS_NUMBER(getSlowestReceiverQueueSize, "slowestReceiverQueueSize")
#undef VQ_STATUS_NUMBER

const char* engineStatus_getMostBackedUpInput(VQ_EngineStatus_Stubs* r) {
  return statusOf(r)->getStatusValue("mostBackedUpInputContext");
}
const char* engineStatus_getSlowestReceiver(VQ_EngineStatus_Stubs* r) {
  return statusOf(r)->getStatusValue("slowestReceiver");
}
// The slots the status view walks save a failure for it to rethrow.
int engineStatus_getNextStatusItem(VQ_EngineStatus_Stubs* r, const char** key, const char** value, void** iterator) {
  return guarded(0, [&] { return statusOf(r)->getNext(*key, *value, *iterator) ? 1 : 0; });
}
const char* engineStatus_getStatusValue(VQ_EngineStatus_Stubs* r, const char* key) {
  return guarded<const char*>(nullptr, [&] { return statusOf(r)->getStatusValue(key); });
}
uint64_t engineStatus_getStatusIntValue(VQ_EngineStatus_Stubs* r, const char* key) {
  return guarded<uint64_t>(0, [&] { return statusOf(r)->getStatusIntValue(key); });
}
void engineStatus_deleteStatus(VQ_EngineStatus_Stubs* r) {
  if (r == nullptr) return;
  delete statusOf(r);
  delete r;
}
VQ_EngineStatus_Stubs* engineStatus_copyStatus(VQ_EngineStatus_Stubs* r) {
  return wrapStatus(
      new ZavuvivivuStatusImplementation(statusOf(r)->values(), ZavuvivivuStatusImplementation::Unchecked{}));
}
void* engineStatus_copyIterator(VQ_EngineStatus_Stubs* r, void* iterator) { return statusOf(r)->copyIterator(iterator); }
void engineStatus_disposeIterator(VQ_EngineStatus_Stubs* r, void* iterator) {
  statusOf(r)->disposeIterator(iterator);
}

// The raw text of user value name, or null; the key is "user-" + name in a
// 256-byte buffer.
const char* userValue(VQ_EngineStatus_Stubs* r, const char* name, char (&key)[256]) {
  std::snprintf(key, sizeof key, "user-%s", name != nullptr ? name : "");
  return statusOf(r)->getStatusValue(key);
}

// The user value converted by convert; a missing key throws unless a
// fallback is given (then it is logged at DEBUG and the fallback answered).
template <typename T, typename Convert>
T userConverted(VQ_EngineStatus_Stubs* r, const char* name, const T* fallback, Convert convert) {
  char key[256];
  const char* text = userValue(r, name, key);
  if (text == nullptr) {
    // Cut to the key's buffer size, as the key is.
    const std::string message = ("Key not found, key: " + std::string(key)).substr(0, sizeof key - 1);
    if (fallback == nullptr) throw EngineException(message.c_str());
    transport::logger->logDebug("%s", message.c_str());
    return *fallback;
  }
  return convert(text);
}

int64_t toInt(const char* text) {
  try {
    return boost::lexical_cast<int64_t>(text);
  } catch (const boost::bad_lexical_cast&) {
    throw EngineException("Parsing error");
  }
}

double toFloat(const char* text) {
  try {
    return boost::lexical_cast<double>(text);
  } catch (const boost::bad_lexical_cast&) {
    if (std::strcmp(text, "NaN") == 0) return std::numeric_limits<double>::quiet_NaN();
    if (std::strcmp(text, "-Infinity") == 0) return -std::numeric_limits<double>::infinity();
    if (std::strcmp(text, "Infinity") == 0) return std::numeric_limits<double>::infinity();
    throw EngineException("Parsing error");
  }
}

bool toBool(const char* text) {
  std::istringstream in(text);
  bool value = false;
  in >> std::boolalpha >> value;
  return !in.fail() && value;
}

char* toString(const char* text) {
  char* copy = strdup(text);
  if (copy == nullptr) vq_outOfMemory();
  return copy;
}

int64_t engineStatus_getUserInt(VQ_EngineStatus_Stubs* r, const char* name) {
  return guarded<int64_t>(0, [&] { return userConverted<int64_t>(r, name, nullptr, toInt); });
}
int64_t engineStatus_getUserIntOr(VQ_EngineStatus_Stubs* r, const char* name, int64_t fallback) {
  return guarded<int64_t>(fallback, [&] { return userConverted<int64_t>(r, name, &fallback, toInt); });
}
double engineStatus_getUserFloat(VQ_EngineStatus_Stubs* r, const char* name) {
  return guarded<double>(std::numeric_limits<double>::quiet_NaN(),
                         [&] { return userConverted<double>(r, name, nullptr, toFloat); });
}
double engineStatus_getUserFloatOr(VQ_EngineStatus_Stubs* r, const char* name, double fallback) {
  return guarded<double>(fallback, [&] { return userConverted<double>(r, name, &fallback, toFloat); });
}
int engineStatus_getUserBool(VQ_EngineStatus_Stubs* r, const char* name) {
  return guarded<int>(0, [&] { return userConverted<bool>(r, name, nullptr, toBool) ? 1 : 0; });
}
int engineStatus_getUserBoolOr(VQ_EngineStatus_Stubs* r, const char* name, int fallback) {
  const bool b = fallback != 0;
  return guarded<int>(fallback, [&] { return userConverted<bool>(r, name, &b, toBool) ? 1 : 0; });
}
char* engineStatus_getUserString(VQ_EngineStatus_Stubs* r, const char* name) {
  return guarded<char*>(nullptr, [&] {
    return toString(userConverted<const char*>(r, name, nullptr, [](const char* t) { return t; }));
  });
}
char* engineStatus_getUserStringOr(VQ_EngineStatus_Stubs* r, const char* name, const char* fallback) {
  const char* f = fallback != nullptr ? fallback : "";
  return guarded<char*>(fallback != nullptr ? toString(f) : nullptr, [&] {
    return toString(userConverted<const char*>(r, name, &f, [](const char* t) { return t; }));
  });
}

const engineStatus_Functions engineStatusFunctions{engineStatus_print,
                                                   engineStatus_getUptime,
                                                   engineStatus_getNumMonitors,
                                                   engineStatus_getNumProcesses,
                                                   engineStatus_getNumListeners,
                                                   engineStatus_getNumEventTypes,
                                                   engineStatus_getNumQueuedFastTrack,
                                                   engineStatus_getNumQueuedInput,
                                                   engineStatus_getNumReceived,
                                                   engineStatus_getNumFastTracked,
                                                   engineStatus_getNumConsumers,
                                                   engineStatus_getNumOutputEventsQueued,
                                                   engineStatus_getNumOutputEventsCreated,
                                                   engineStatus_getNumOutputEventsSent,
                                                   engineStatus_getNumJavaApplications,
                                                   engineStatus_getNumProcessed,
                                                   engineStatus_getNumSubListeners,
                                                   engineStatus_getNumContexts,
                                                   engineStatus_getMostBackedUpInput,
                                                   engineStatus_getMostBackedUpQueueSize,
                                                   engineStatus_getSlowestReceiver,
                                                   engineStatus_getSlowestReceiverQueueSize,
                                                   engineStatus_getNextStatusItem,
                                                   engineStatus_getStatusValue,
                                                   engineStatus_getStatusIntValue,
                                                   engineStatus_deleteStatus,
                                                   engineStatus_copyStatus,
                                                   engineStatus_copyIterator,
                                                   engineStatus_disposeIterator,
                                                   engineStatus_getUserInt,
                                                   engineStatus_getUserIntOr,
                                                   engineStatus_getUserFloat,
                                                   engineStatus_getUserFloatOr,
                                                   engineStatus_getUserBool,
                                                   engineStatus_getUserBoolOr,
                                                   engineStatus_getUserString,
                                                   engineStatus_getUserStringOr};

// --- connections ---

ZavuvivivuManagementImplementation* libraryConnection(VQ_EngineManagement_Stubs* r) {
  auto* connection = dynamic_cast<ZavuvivivuManagementImplementation*>(connectionOf(r));
  if (connection == nullptr) throw EngineException("Not an engine connection made by this library");
  return connection;
}

EngineManagement::ConnectMode modeOf(VQ_EngineManagement_ConnectMode mode) {
  return mode == 1 ? EngineManagement::CONNECT_PARALLEL : EngineManagement::CONNECT_LEGACY;
}

const char** asC(char** warnings) { return const_cast<const char**>(warnings); }

void engineManagement_injectVuzezezOvuver(VQ_EngineManagement_Stubs* r, VQ_VuzezezOvuver_Stubs* s) {
  guardedVoid([&] { connectionOf(r)->injectVuzezezOvuver(*static_cast<VuzezezOvuver*>(s->object)); });
}
void engineManagement_injectJava(VQ_EngineManagement_Stubs* r, const unsigned char* b, uint32_t n) {
  guardedVoid([&] { connectionOf(r)->injectJava(b, n); });
}
void engineManagement_injectVIZ(VQ_EngineManagement_Stubs* r, const unsigned char* b, uint32_t n, const char* f) {
  guardedVoid([&] { connectionOf(r)->injectVIZ(b, n, f); });
}
void engineManagement_deleteName(VQ_EngineManagement_Stubs* r, const char* name) {
  guardedVoid([&] { connectionOf(r)->deleteName(name); });
}
void engineManagement_forceDeleteName(VQ_EngineManagement_Stubs* r, const char* name) {
  guardedVoid([&] { connectionOf(r)->forceDeleteName(name); });
}
void engineManagement_killName(VQ_EngineManagement_Stubs* r, const char* name) {
  guardedVoid([&] { connectionOf(r)->killName(name); });
}
void engineManagement_deleteAll(VQ_EngineManagement_Stubs* r) {
  guardedVoid([&] { connectionOf(r)->deleteAll(); });
}
VQ_EngineStatus_Stubs* engineManagement_getStatus(VQ_EngineManagement_Stubs* r) {
  return guarded<VQ_EngineStatus_Stubs*>(nullptr, [&] { return wrapStatus(libraryConnection(r)->createStatus()); });
}
VQ_EventSupplier_Stubs* engineManagement_connectEventConsumer(VQ_EngineManagement_Stubs* r, VQ_EventConsumer_Stubs* c,
                                                              const char* const* channels) {
  return connectConsumer(r, c, nullptr, channels, false);
}
VQ_EventSupplier_Stubs* engineManagement_connectDisconnectableEventConsumer(VQ_EngineManagement_Stubs* r,
                                                                            VQ_DisconnectableEventConsumer_Stubs* c,
                                                                            const char* const* channels) {
  return connectConsumer(r, c->consumer, c, channels, false);
}
VQ_EventSupplier_Stubs* engineManagement_connectDisconnectableSlowEventConsumer(VQ_EngineManagement_Stubs* r,
                                                                                VQ_DisconnectableEventConsumer_Stubs* c,
                                                                                const char* const* channels, int slow) {
  return connectConsumer(r, c->consumer, c, channels, slow != 0);
}
int engineManagement_attachAsEventConsumerTo(VQ_EngineManagement_Stubs* r, VQ_EngineManagement_Stubs* source,
                                             const char* const* channels, int slow,
                                             VQ_EngineManagement_ConnectMode mode) {
  return guarded<int>(0, [&] {
    return connectionOf(r)->attachAsEventConsumerTo(connectionOf(source), channels, slow != 0, modeOf(mode)) ? 1 : 0;
  });
}
int engineManagement_attachAsEventConsumerToHost(VQ_EngineManagement_Stubs* r, const char* host, uint16_t port,
                                                 const char* const* channels, int slow,
                                                 VQ_EngineManagement_ConnectMode mode) {
  return guarded<int>(0, [&] {
    return connectionOf(r)->attachAsEventConsumerTo(host, port, channels, slow != 0, modeOf(mode)) ? 1 : 0;
  });
}
void engineManagement_detachAsEventConsumerFrom(VQ_EngineManagement_Stubs* r, VQ_EngineManagement_Stubs* source,
                                                const char* const* channels, VQ_EngineManagement_ConnectMode mode) {
  guardedVoid([&] { connectionOf(r)->detachAsEventConsumerFrom(connectionOf(source), channels, modeOf(mode)); });
}
void engineManagement_detachAsEventConsumerFromHost(VQ_EngineManagement_Stubs* r, const char* host, uint16_t port,
                                                    const char* const* channels, VQ_EngineManagement_ConnectMode mode) {
  guardedVoid([&] { connectionOf(r)->detachAsEventConsumerFrom(host, port, channels, modeOf(mode)); });
}
VQ_EngineInfo_Stubs* engineManagement_inspectEngine(VQ_EngineManagement_Stubs* r) {
  return guarded<VQ_EngineInfo_Stubs*>(nullptr, [&] { return wrapInfo(connectionOf(r)->inspectEngine()); });
}
void engineManagement_ping(VQ_EngineManagement_Stubs* r) {
  guardedVoid([&] { connectionOf(r)->ping(); });
}
int engineManagement_isConnected(VQ_EngineManagement_Stubs* r) {
  return guarded<int>(0, [&] { return connectionOf(r)->isConnected() ? 1 : 0; });
}
const char** engineManagement_injectVuzezezOvuverWithWarnings(VQ_EngineManagement_Stubs* r, VQ_VuzezezOvuver_Stubs* s) {
  return guarded<const char**>(nullptr, [&] {
    return asC(connectionOf(r)->injectVuzezezOvuverWithWarnings(*static_cast<VuzezezOvuver*>(s->object)));
  });
}
const char** engineManagement_injectVuzezezOvuverWithWarningsFilename(VQ_EngineManagement_Stubs* r,
                                                                      VQ_VuzezezOvuver_Stubs* s, const char* f) {
  return guarded<const char**>(nullptr, [&] {
    return asC(connectionOf(r)->injectVuzezezOvuverWithWarningsFilename(*static_cast<VuzezezOvuver*>(s->object), f));
  });
}
const char** engineManagement_injectJavaWithWarnings(VQ_EngineManagement_Stubs* r, const unsigned char* b, uint32_t n) {
  return guarded<const char**>(nullptr, [&] { return asC(connectionOf(r)->injectJavaWithWarnings(b, n)); });
}
const char** engineManagement_injectJavaWithWarningsFilename(VQ_EngineManagement_Stubs* r, const unsigned char* b,
                                                             uint32_t n, const char* f) {
  return guarded<const char**>(nullptr, [&] { return asC(connectionOf(r)->injectJavaWithWarningsFilename(b, n, f)); });
}
const char** engineManagement_injectVIZWithWarnings(VQ_EngineManagement_Stubs* r, const unsigned char* b, uint32_t n) {
  return guarded<const char**>(nullptr, [&] { return asC(connectionOf(r)->injectVIZWithWarnings(b, n)); });
}
const char** engineManagement_injectVIZWithWarningsFilename(VQ_EngineManagement_Stubs* r, const unsigned char* b,
                                                            uint32_t n, const char* f) {
  return guarded<const char**>(nullptr, [&] { return asC(connectionOf(r)->injectVIZWithWarningsFilename(b, n, f)); });
}
void engineManagement_sendEvents(VQ_EngineManagement_Stubs* r, VQ_Event_Stubs** events) {
  EventArray array(events);
  guardedVoid([&] { connectionOf(r)->sendEvents(array.get()); });
}
void engineManagement_sendEventsNoBatching(VQ_EngineManagement_Stubs* r, VQ_Event_Stubs** events) {
  EventArray array(events);
  guardedVoid([&] { connectionOf(r)->sendEventsNoBatching(array.get()); });
}
void engineManagement_flushEvents(VQ_EngineManagement_Stubs* r) {
  guardedVoid([&] { connectionOf(r)->flushEvents(); });
}

const engineManagement_Functions engineManagementFunctions{engineManagement_injectVuzezezOvuver,
                                                           engineManagement_injectJava,
                                                           engineManagement_injectVIZ,
                                                           engineManagement_deleteName,
                                                           engineManagement_forceDeleteName,
                                                           engineManagement_killName,
                                                           engineManagement_deleteAll,
                                                           engineManagement_getStatus,
                                                           engineManagement_connectEventConsumer,
                                                           engineManagement_connectDisconnectableEventConsumer,
                                                           engineManagement_connectDisconnectableSlowEventConsumer,
                                                           engineManagement_attachAsEventConsumerTo,
                                                           engineManagement_attachAsEventConsumerToHost,
                                                           engineManagement_detachAsEventConsumerFrom,
                                                           engineManagement_detachAsEventConsumerFromHost,
                                                           engineManagement_inspectEngine,
                                                           engineManagement_ping,
                                                           engineManagement_isConnected,
                                                           engineManagement_injectVuzezezOvuverWithWarnings,
                                                           engineManagement_injectVuzezezOvuverWithWarningsFilename,
                                                           engineManagement_injectJavaWithWarnings,
                                                           engineManagement_injectJavaWithWarningsFilename,
                                                           engineManagement_injectVIZWithWarnings,
                                                           engineManagement_injectVIZWithWarningsFilename,
                                                           engineManagement_sendEvents,
                                                           engineManagement_sendEventsNoBatching,
                                                           engineManagement_flushEvents};

VQ_EngineManagement_Stubs* wrapConnection(EngineManagement* connection) {
  return new VQ_EngineManagement_Stubs{connection, &engineManagementFunctions,
                                       new VQ_EventConsumer_Stubs{connection, &eventConsumerFunctions}};
}

void newSlot() {
  delete tlSavedException.exchange(new ThreadLocal<SavedExceptionInfo>);
}

}  // namespace

}  // namespace com::veloq::engine

using namespace com::veloq;
using namespace com::veloq::engine;

extern "C" {

void VQ_EngineInit(const char* name) {
  newSlot();
  guardedVoid([&] {
    try {
      engineInit(name != nullptr ? name : "engine_client");
    } catch (const EngineException& e) {
      transport::logger->logError("%s", e.what());
      throw;
    }
  });
}

void VQ_EngineInitNoMessaging(const char* name) {
  newSlot();
  guardedVoid([&] {
    try {
      engineInitMessaging(name, false);
    } catch (const EngineException& e) {
      transport::logger->logError("%s", e.what());
      throw;
    }
  });
}

void VQ_EngineShutdown(void) {
  clearSaved();
  delete tlSavedException.exchange(nullptr);
  engineShutdown();
}

void VQ_SetEngineParams(const char* params) { setEngineParams(params); }

VQ_EngineManagement_Stubs* VQ_ConnectToEngine(const char* host, uint16_t port) {
  return guarded<VQ_EngineManagement_Stubs*>(nullptr,
                                             [&] { return wrapConnection(connectToEngine(host, port, false, nullptr)); });
}

VQ_EngineManagement_Stubs* VQ_connectToEngineReceiveOnly(const char* host, uint16_t port) {
  return guarded<VQ_EngineManagement_Stubs*>(nullptr,
                                             [&] { return wrapConnection(connectToEngineReceiveOnly(host, port, nullptr)); });
}

VQ_EngineManagement_Stubs* VQ_connectToEngineMonitorOnly(const char* host, uint16_t port) {
  return guarded<VQ_EngineManagement_Stubs*>(nullptr,
                                             [&] { return wrapConnection(connectToEngineMonitorOnly(host, port, nullptr)); });
}

void VQ_DisconnectFromEngine(VQ_EngineManagement_Stubs* engine) {
  if (engine == nullptr) return;
  disconnectFromEngine(connectionOf(engine));
  transport::logger->logDebug("engineManagementDestructor %p", static_cast<void*>(engine));
  delete engine->consumer;
  delete engine;
}

VQ_VuzezezOvuver_Stubs* VQ_CreateVuzezezOvuver(const char* text) {
  return new VQ_VuzezezOvuver_Stubs{createVuzezezOvuver(text), &vuzezezOvuverFunctions};
}

void VQ_DeleteVuzezezOvuver(VQ_VuzezezOvuver_Stubs* script) {
  if (script == nullptr) return;
  deleteVuzezezOvuver(static_cast<VuzezezOvuver*>(script->object));
  delete script;
}

VQ_Event_Stubs* VQ_CreateEvent(const char* text, const char* channel) {
  return wrapEvent(event::createEvent(text, channel));
}

void VQ_DeleteEvent(VQ_Event_Stubs* event) {
  if (event == nullptr) return;
  event::deleteEvent(static_cast<event::Event*>(event->object));
  delete event;
}

void VQ_DeleteEventSupplier(VQ_EventSupplier_Stubs* supplier) {
  if (supplier == nullptr) return;
  auto* subscription = static_cast<Subscription*>(supplier->object);
  event::deleteEventSupplier(subscription->supplier);
  delete subscription->adapter;
  delete subscription;
  delete supplier;
}

void VQ_DeleteEngineStatus(VQ_EngineStatus_Stubs* status) { engineStatus_deleteStatus(status); }

void VQ_DeleteEngineInfo(VQ_EngineInfo_Stubs* info) {
  if (info == nullptr) return;
  EngineInfoRecord* record = recordOf(info);
  deleteInfo(record->info);
  for (VQ_NamedInfo_Stubs** records : {record->monitors, record->eventTypes, record->timers, record->contexts,
                                       record->javaApplications, record->aggregates, record->receivers,
                                       record->pluginReceivers})
    freeRecords(records);
  delete record;
  delete info;
}

void VQ_DeleteWarnings(const char** warnings) { deleteWarnings(const_cast<char**>(warnings)); }

void VQ_char8free(char* text) {
  if (text != nullptr) std::free(text);
}

int VQ_CheckException(void) {
  ThreadLocal<SavedExceptionInfo>* current = tlSavedException.load();
  return current != nullptr && current->get() != nullptr ? 1 : 0;
}

int32_t VQ_GetExceptionType(void) {
  ThreadLocal<SavedExceptionInfo>* current = tlSavedException.load();
  return current != nullptr && current->get() != nullptr ? current->get()->type : 0;
}

const char* VQ_GetExceptionMessage(void) {
  ThreadLocal<SavedExceptionInfo>* current = tlSavedException.load();
  return current != nullptr && current->get() != nullptr ? current->get()->exception.what() : "No Error";
}

const char** VQ_GetExceptionWarnings(void) {
  ThreadLocal<SavedExceptionInfo>* current = tlSavedException.load();
  if (current == nullptr || current->get() == nullptr) return nullptr;
  return const_cast<const char**>(current->get()->exception.getWarnings());
}

void VQ_ClearException(void) { clearSaved(); }

void VQ_SetLogLevel(int level) { setLogLevel(static_cast<LogLevel>(level)); }
void VQ_SetLogFile(const char* path, int truncate) { setLogFile(path, truncate != 0, false); }
void VQ_SetLogFileUTF8(const char* path, int truncate) { setLogFile(path, truncate != 0, true); }
int VQ_GetCoreLogFD(void) { return getLogFD(); }
void VQ_SetLogMutex(void* mutex) { setLogMutex(mutex); }
void VQ_ReOpenLog(void) { reOpenLog(); }

const char* getUV(VQ_EngineStatus_Stubs* status, const char* name) {
  char key[256];
  return userValue(status, name, key);
}

}  // extern "C"

VQ_EngineStatus_Stubs* com::veloq::engine::engineManagement_getStatusOpaque(EngineManagement* engine,
                                                                              char** errorMessage) {
  try {
    auto* connection = dynamic_cast<zavuvivivu::corba::ZavuvivivuManagementImplementation*>(engine);
    if (connection == nullptr) throw EngineException("Not an engine connection made by this library");
    return wrapStatus(connection->createStatus());
  } catch (const EngineException& e) {
    if (errorMessage != nullptr) *errorMessage = strdup(e.what());
    return nullptr;
  }
}
