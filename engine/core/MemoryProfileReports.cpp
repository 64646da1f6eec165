#include "core/MemoryProfileReports.h"

#include <netdb.h>

#include <vector>

#include "execution/Context.h"
#include "execution/MThread.h"
#include "net/SocketConnectionDispatcher.h"
#include "platform/Pile.h"
#include "platform/Platform.h"
#include "transport/MessageTransfer.h"
#include "types/Monitor.h"

namespace com::veloq::zavuvivivu::memprofiler {

namespace {

const char* flag(bool value) { return value ? "true" : "false"; }

// The free bytes of every chunk of an instance's piles.
uint64_t pileFreeBytes(MThread* instance) {
  const Pile* pile = instance->getPile();
  return pile == nullptr ? 0 : pile->bytesAllocated() - pile->bytesInUse();
}

// One row per kind of counter, each after prefix and before the count and
// the bytes; middle goes between the kind and the count.
void appendKindRows(std::string& rows, const std::string& prefix, const ObjectCounter& counter,
                    const std::string& middle) {
  for (const auto& [kind, figures] : counter.totalPerType()) {
    rows += '\n';
    rows += prefix;
    rows += RequestAccumulator::escapeName(kind);
    rows += middle;
    rows += ',';
    rows += std::to_string(static_cast<int64_t>(figures.count));
    rows += ',';
    rows += std::to_string(figures.bytes);
  }
}

}  // namespace

std::string RequestAccumulator::escapeName(const std::string& name) {
  if (name.find(',') == std::string::npos) return name;
  return '"' + name + '"';
}

std::string RequestAccumulator::printHeaderInfo() const {
  std::vector<char> buffer;
  const hostent* host = Platform::getLocalhostAddrinfo(buffer);
  std::string header = "\"Version:";
  header.append(VQ_ENGINE_VERSION)
      .append(", Snapshot time:")
      .append(std::to_string(Platform::sysTime()))
      .append(", Component ID:")
      .append(std::to_string(message::GetComponentPhysicalID()))
      .append(", Host:")
      .append(host != nullptr && host->h_name != nullptr ? host->h_name : "")
      .append(", Port:")
      .append(std::to_string(SocketConnectionDispatcher::getListeningPort()))
      .append(", ROZ memory:")
      .append(std::to_string(total.totalBytes()))
      .append(1, '"');
  return header;
}

ObjectCounter RequestAccumulator::countInstance(MThread* instance) {
  ObjectCounter counter;
  instance->eplMemoryProfileMonitorDetails(counter);
  return counter;
}

std::string RequestAccumulator::render(const char* heading, const std::string& rows) const {
  return heading + printHeaderInfo() + rows;
}

void Overview::addMThread(MThread* instance) {
  ObjectCounter counter = countInstance(instance);
  Value& row = perMonitor[instance->getMonitor()->getFullName()];
  row.instances += 1;
  row.listeners += instance->listenerCount() + instance->getStreamEventListenerCount();
  row.countedListeners += instance->listenerCount();
  row.overheadBytes += pileFreeBytes(instance) + kInstanceOverheadBytes;
  row.objects.merge(counter);
  total.merge(counter);
}

std::string Overview::printDetails() {
  std::string rows;
  for (const auto& [monitor, value] : perMonitor) {
    rows += '\n' + monitor + ',' + std::to_string(static_cast<int64_t>(value.instances)) + ',' +
            std::to_string(value.objects.totalCount() - value.countedListeners) + ',' +
            std::to_string(static_cast<int64_t>(value.listeners)) + ',' + std::to_string(value.objects.totalBytes()) +
            ',' + std::to_string(value.overheadBytes);
  }
  return render("Monitor, Monitor instances, ROZ objects, Listeners, Bytes, Overhead bytes,", rows);
}

void MonitorDetail::addMThread(MThread* instance) {
  ObjectCounter counter = countInstance(instance);
  // An entry whose name equals this one ignoring case keeps its own flag.
  entries[Key{instance->getMonitor()->getFullName(), instance->isPersistent()}].merge(counter);
  total.merge(counter);
}

std::string MonitorDetail::printDetails() {
  std::string rows;
  for (const auto& [key, counter] : entries) {
    appendKindRows(rows, key.monitor + ',' + flag(key.persistent) + ',', counter, "");
  }
  return render("Monitor, Persistent, ROZ type, ROZ objects, Bytes,", rows);
}

bool MonitorInstanceDetail::KeyOrder::operator()(const Key& a, const Key& b) const {
  const caseInsensitive before;
  if (before(a.monitor, b.monitor)) return true;
  if (before(b.monitor, a.monitor)) return false;
  return a.instanceId < b.instanceId;
}

void MonitorInstanceDetail::addMThread(MThread* instance) {
  ObjectCounter counter = countInstance(instance);
  Context* context = instance->getContext();
  Key key{instance->getMonitor()->getFullName(), instance->isPersistent(),
          context != nullptr ? context->getName() : std::string(), context != nullptr ? context->getContextId() : 0,
          instance->getId()};
  entries[key].merge(counter);
  total.merge(counter);
}

std::string MonitorInstanceDetail::printDetails() {
  std::string rows;
  for (const auto& [key, counter] : entries) {
    appendKindRows(rows, key.monitor + ',' + flag(key.persistent) + ',', counter,
                   ',' + key.context + ',' + std::to_string(key.contextId) + ',' + std::to_string(key.instanceId));
  }
  return render("Monitor, Persistent, ROZ type, Context name, Context ID, Monitor instance ID, ROZ objects, Bytes,",
                rows);
}

}  // namespace com::veloq::zavuvivivu::memprofiler
