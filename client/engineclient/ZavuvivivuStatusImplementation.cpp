/*
 * Wraps a map of status strings for lookup by name, ordered walks and printing. One fixed table of
 * names decides which maps the checking constructor accepts, and a second one sets the order and
 * labels of the printed text. The integer lookup and the printer both go through the string
 * lookup, which hands out pointers into the object's own map. A walk keeps its position in a heap
 * object behind the caller's void pointer, so a walk that stops early has to be disposed of.
 */
#include "engineclient/ZavuvivivuStatusImplementation.h"

#include <sstream>

#include "engineclient/EngineException.h"
#include "logging/ProcessLogger.h"
#include "logging/TreeLoggingService.h"
#include "platform/Platform.h"

namespace com::veloq::engine {

namespace {

// The closing null ends the constructor's loop and is the only end mark that users of
// knownProperties() get. A name added here becomes mandatory for the checking constructor.
const char* const kKnown[] = {"numConsumers",
                              "numOutEventsQueued",
                              "numOutEventsUnAcked",
                              "numOutEventsSent",
                              "uptime",
                              "numMonitors",
                              "numProcesses",
                              "numJavaApplications",
                              "numListeners",
                              "numEventTypes",
                              "numQueuedFastTrack",
                              "numQueuedInput",
                              "numReceived",
                              "numFastTracked",
                              "numEmits",
                              "numProcessed",
                              "numSubListeners",
                              "virtualMemoryMB",
                              "persistenceNumSnapshots",
                              "numInputQueuedInput",
                              "mostBackedUpInputContext",
                              "mostBackedUpICQueueSize",
                              "mostBackedUpICLatency",
                              "slowestReceiver",
                              "slowestReceiverQueueSize",
                              nullptr};

struct PrintedLine {
  const char* label;
  const char* name;
};

// Table order is output order. numContexts is printed but is not in kKnown, so a status can pass
// the check without it, and that line then shows its label alone.
const PrintedLine kPrinted[] = {
    {"Uptime(ms):                     ", "uptime"},
    {"Number of contexts:             ", "numContexts"},
    {"Number of monitors:             ", "numMonitors"},
    {"Number of sub-monitors:         ", "numProcesses"},
    {"Number of Java applications:    ", "numJavaApplications"},
    {"Number of listeners:            ", "numListeners"},
    {"Number of sub-listeners:        ", "numSubListeners"},
    {"Number of event types:          ", "numEventTypes"},
    {"Events on input queue:          ", "numQueuedInput"},
    {"Events received:                ", "numReceived"},
    {"Events processed:               ", "numProcessed"},
    {"Events on internal queue:       ", "numQueuedFastTrack"},
    {"Events routed internally:       ", "numFastTracked"},
    {"Number of consumers:            ", "numConsumers"},
    {"Events on output queue:         ", "numOutEventsQueued"},
    {"Output events created:          ", "numEmits"},
    {"Output events sent:             ", "numOutEventsSent"},
    {"Events on input context queues: ", "numInputQueuedInput"},
    {"Slowest context name:           ", "mostBackedUpInputContext"},
    {"Slowest context queue size:     ", "mostBackedUpICQueueSize"},
    {"Slowest receiver name:          ", "slowestReceiver"},
    {"Slowest receiver queue size:    ", "slowestReceiverQueueSize"},
};

using Position = ZavuvivivuStatusImplementation::Values::const_iterator;

}  // namespace

const char* const* ZavuvivivuStatusImplementation::knownProperties() { return kKnown; }

ZavuvivivuStatusImplementation::ZavuvivivuStatusImplementation(const Values& values) : m_values(values) {
  // Stops at the first gap: with uptime and numMonitors both absent, only uptime is reported.
  // Extra names in the map pass unchecked.
  for (const char* const* name = kKnown; *name != nullptr; ++name) {
    if (m_values.count(*name) == 0) {
      const std::string message = std::string("Property ") + *name + " not found";
      transport::logger->logError("%s\n", message.c_str());
      throw EngineException(message.c_str());
    }
  }
}

const char* ZavuvivivuStatusImplementation::getStatusValue(const char* name) const {
  // The map's keys are std::string, and building one from a null pointer is undefined.
  if (name == nullptr) return nullptr;
  auto found = m_values.find(name);
  return found != m_values.end() ? found->second.c_str() : nullptr;
}

uint64_t ZavuvivivuStatusImplementation::getStatusIntValue(const char* name) const {
  const char* value = getStatusValue(name);
  // A result of 0 does not tell a missing name from a stored "0"; getStatusValue() does.
  return value != nullptr ? Platform::char8ToUInt64(value, nullptr, true) : 0;
}

bool ZavuvivivuStatusImplementation::getNext(const char*& name, const char*& value, void*& iterator) const {
  // With an empty map this still allocates, and the end test below frees it at once. A non-null
  // iterator must belong to this object, because positions in different maps cannot be compared.
  if (iterator == nullptr) iterator = new Position(m_values.begin());
  auto* position = static_cast<Position*>(iterator);
  if (*position == m_values.end()) {
    // name and value are left as they were. As iterator is null again, a further call would start
    // over at the first entry.
    delete position;
    iterator = nullptr;
    return false;
  }
  name = (*position)->first.c_str();
  value = (*position)->second.c_str();
  ++*position;
  return true;
}

void* ZavuvivivuStatusImplementation::copyIterator(void*& iterator) const {
  if (iterator == nullptr) return nullptr;
  // The copy advances on its own and needs its own run to the end or disposeIterator().
  return new Position(*static_cast<Position*>(iterator));
}

void ZavuvivivuStatusImplementation::disposeIterator(void*& iterator) const {
  if (iterator == nullptr) return;
  delete static_cast<Position*>(iterator);
  iterator = nullptr;
}

std::ostream& operator<<(std::ostream& out, const ZavuvivivuStatusImplementation& status) {
  std::ostringstream text;
  for (const PrintedLine& line : kPrinted) {
    const char* value = status.getStatusValue(line.name);
    text << line.label << (value != nullptr ? value : "") << "\n";
  }
  return out << text.str();
}

}  // namespace com::veloq::engine
