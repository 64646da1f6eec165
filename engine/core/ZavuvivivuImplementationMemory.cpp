// Memory statistics and the memory profiler's reports, which walk monitor
// instances (run with every context stopped), and heap profiles of a heap
// profiler loaded into the process.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <set>
#include <utility>

#include "core/DiagnosticsDirectory.h"
#include "core/ZavuvivivuImplementation.h"
#include "execution/Context.h"
#include "execution/MThread.h"
#include "types/Monitor.h"
#include "core/MemoryProfileReports.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuObjectBaseGS.h"
#include "types/ZavuvivivuStringShared.h"
#include "runtime/RequestRefusal.h"

namespace com::veloq::zavuvivivu {

namespace {

// Case-insensitive order of monitor names: upper-cased characters compared
// as signed bytes, a prefix first.
bool caseInsensitiveBefore(const std::string& a, const std::string& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    auto x = static_cast<signed char>(std::toupper(static_cast<unsigned char>(a[i])));
    auto y = static_cast<signed char>(std::toupper(static_cast<unsigned char>(b[i])));
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

// The monitor of that name that the name store knows (visible objects
// only), or null; the caller holds the name store's read lock.
Monitor* knownMonitor(const std::string& name) {
  return dynamic_cast<Monitor*>(NameStore::lookupLocked(name.c_str(), false));
}

std::string memoryStatsMThreadsStopped(std::vector<Context::ContextRef>& contexts, std::vector<std::string>& names,
                                       const std::vector<std::string>& /*args*/) {
  std::sort(names.begin(), names.end(), caseInsensitiveBefore);
  std::string out = std::string("Context name,Context ID,monitor name,mThreadID,") + MThread::gcInfoHeader() + "\n";
  for (const std::string& name : names) {
    if (knownMonitor(name) == nullptr) continue;
    std::vector<std::pair<MThread*, Context*>> instances;
    for (const Context::ContextRef& context : contexts) {
      if (const auto* mine = context->mthreadsLocked().instancesOf(name)) {
        for (const auto& [id, instance] : *mine) instances.emplace_back(instance, context.get());
      }
    }
    std::sort(instances.begin(), instances.end(),
              [](const auto& a, const auto& b) { return a.first->getId() < b.first->getId(); });
    for (const auto& [instance, context] : instances) {
      out += context->getName() + "," + std::to_string(context->getContextId()) + "," + name + "," +
             std::to_string(instance->getId()) + "," + instance->gcInfo() + "\n";
    }
  }

  out += "\nContext name,Context ID,Type,Count,Size\n";
  std::set<SharedStringBuffer*> sharedStrings;
  for (const Context::ContextRef& context : contexts) {
    std::set<ZavuvivivuObjectBaseGS*> held;
    for (const std::string& name : names) {
      if (knownMonitor(name) == nullptr) continue;
      const auto* mine = context->mthreadsLocked().instancesOf(name);
      if (mine == nullptr) continue;
      for (const auto& [id, instance] : *mine) {
        const auto& objects = instance->sharedObjects();
        for (unsigned long i = 0; i < objects.count(); ++i) held.insert(objects[i]);
      }
    }
    uint64_t size = 0;
    for (ZavuvivivuObjectBaseGS* object : held) {
      size += object->allocatedSize();
      if (auto* text = dynamic_cast<ZavuvivivuStringShared*>(object); text != nullptr && text->getBuffer() != nullptr)
        sharedStrings.insert(text->getBuffer());
    }
    out += context->getName() + "," + std::to_string(context->getContextId()) + ",Global objects," +
           std::to_string(held.size()) + "," + std::to_string(size) + "\n";
  }
  uint64_t stringsSize = 0;
  for (SharedStringBuffer* text : sharedStrings) stringsSize += text->knownSize();
  out += "Global,-1,Shared strings," + std::to_string(sharedStrings.size()) + "," + std::to_string(stringsSize) + "\n";
  return out;
}

// Hands every instance of the monitors the name store knows to builder,
// context by context in id order, names in the given order; with a filter,
// only the monitor of that full name.
void addInstances(memprofiler::RequestAccumulator& builder, std::vector<Context::ContextRef>& contexts,
                  const std::vector<std::string>& names, const Monitor* filter) {
  for (const Context::ContextRef& context : contexts) {
    for (const std::string& name : names) {
      Monitor* monitor = knownMonitor(name);
      if (monitor == nullptr || (filter != nullptr && monitor->getFullName() != filter->getFullName())) continue;
      const auto* mine = context->mthreadsLocked().instancesOf(name);
      if (mine == nullptr) continue;
      for (const auto& [id, instance] : *mine) builder.addMThread(instance);
    }
  }
}

std::string memoryProfileOverviewStopped(std::vector<Context::ContextRef>& contexts, std::vector<std::string>& names,
                                         const std::vector<std::string>& /*args*/) {
  memprofiler::Overview overview;
  addInstances(overview, contexts, names, nullptr);
  return overview.printDetails();
}

// args[0] is a monitor's full name or "all".
template <typename Builder>
std::string memoryProfileDetailStopped(std::vector<Context::ContextRef>& contexts, std::vector<std::string>& names,
                                       const std::vector<std::string>& args) {
  const Monitor* filter = nullptr;
  if (args[0] != "all") {
    filter = knownMonitor(args[0]);
    if (filter == nullptr) throw RequestRefusal("Monitor called " + args[0] + " does not exist.");
  }
  Builder builder;
  addInstances(builder, contexts, names, filter);
  return builder.printDetails();
}

// Dump files of this process: corr-heap.0, corr-heap.1, ...
unsigned heapid = 0;

}  // namespace

std::string ZavuvivivuImplementation::memoryStatsMThreads(const std::vector<std::string>& args) {
  return stopTheWorldRequest(memoryStatsMThreadsStopped, args, "CorrImpl::memoryStatsMThreads",
                             "memoryStatsMThreads operation");
}

std::string ZavuvivivuImplementation::eplMemoryProfileOverview(const std::vector<std::string>& args) {
  return stopTheWorldRequest(memoryProfileOverviewStopped, args, "CorrImpl::eplMemoryProfileOverview",
                             "eplMemoryProfileOverview operation");
}

std::string ZavuvivivuImplementation::eplMemoryProfileMonitorDetail(const std::vector<std::string>& args) {
  if (args.empty()) {
    throw RequestRefusal(
        "Unknown eplMemoryProfileMonitorDetail command. Usage: eplMemoryProfileMonitorDetail <monitor name>");
  }
  return stopTheWorldRequest(memoryProfileDetailStopped<memprofiler::MonitorDetail>, args,
                             "CorrImpl::eplMemoryProfileMonitorDetail", "eplMemoryProfileMonitorDetail operation");
}

std::string ZavuvivivuImplementation::eplMemoryProfileMonitorInstanceDetail(const std::vector<std::string>& args) {
  if (args.empty()) {
    throw RequestRefusal(
        "Unknown eplMemoryProfileMonitorInstanceDetail command. Usage: eplMemoryProfileMonitorInstanceDetail "
        "<monitor name>");
  }
  return stopTheWorldRequest(memoryProfileDetailStopped<memprofiler::MonitorInstanceDetail>, args,
                             "CorrImpl::eplMemoryProfileMonitorInstanceDetail",
                             "eplMemoryProfileMonitorInstanceDetail operation");
}

std::string ZavuvivivuImplementation::googleDump(const std::vector<std::string>& /*args*/) {
  using HeapProfileFunction = char* (*)();
  auto profile = reinterpret_cast<HeapProfileFunction>(dlsym(RTLD_DEFAULT, "GetHeapProfile"));
  if (profile == nullptr) throw RequestRefusal("Google performance tools not loaded");
  char* text = profile();
  std::string name = "corr-heap." + std::to_string(heapid++);
  int fd = DiagnosticsDirectory::open(name, O_TRUNC);
  if (fd < 0) {
    free(text);
    throw RequestRefusal(DiagnosticsDirectory::openFailure(name));
  }
  auto writeAll = [fd](const char* data, size_t n) {
    while (n > 0) {
      ssize_t written = ::write(fd, data, n);
      if (written <= 0) return;
      data += written;
      n -= static_cast<size_t>(written);
    }
  };
  if (text != nullptr) writeAll(text, strlen(text));
  writeAll("\nMAPPED_LIBRARIES:\n", 19);
  int maps = ::open(("/proc/" + std::to_string(getpid()) + "/maps").c_str(), O_RDONLY | O_CLOEXEC);
  if (maps >= 0) {
    char block[4095];
    for (ssize_t n; (n = ::read(maps, block, sizeof block)) > 0;) writeAll(block, static_cast<size_t>(n));
    ::close(maps);
  }
  ::close(fd);
  free(text);
  return "";
}

}  // namespace com::veloq::zavuvivivu
