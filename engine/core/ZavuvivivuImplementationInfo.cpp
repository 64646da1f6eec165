// The listing of the engine's named objects, contexts and receivers for the
// information page, and the log settings of the ROZ packages.
#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "execution/EventReceiver.h"
#include "core/ZavuvivivuImplementation.h"
#include "events/TimerBaseNode.h"
#include "execution/Context.h"
#include "execution/NamedContextInfo.h"
#include "execution/StreamRuntime.h"
#include "types/NamedObject.h"
#include "types/NameStore.h"
#include "types/NameStoreInfo.h"
#include "types/ZavuvivivuTypeDependent.h"
#include "vqtl/Sort.h"

namespace com::veloq::zavuvivivu {

namespace {

// The bytes of a record's package (empty when none) and name run together.
class SortKey {
 public:
  explicit SortKey(const NamedObjectInfo& info)
      : first_(info.packageName != nullptr ? info.packageName : ""), second_(info.name != nullptr ? info.name : "") {}
  // The next byte, or -1 at the end.
  int next() {
    if (*first_ != '\0') return static_cast<unsigned char>(*first_++);
    if (*second_ != '\0') return static_cast<unsigned char>(*second_++);
    return -1;
  }

 private:
  const char* first_;
  const char* second_;
};

// Byte by byte over the run-together keys: a prefix sorts first.
struct ByPackageAndName {
  bool less(const NamedObjectInfo& a, const NamedObjectInfo& b) const {
    SortKey left(a), right(b);
    for (;;) {
      int l = left.next(), r = right.next();
      if (l != r) return l < r;
      if (l < 0) return false;
    }
  }
};

template <typename T>
void sortList(vqtl::Vector<T>& list) {
  vqtl::sortImpl<T>(list, list.count(), ByPackageAndName{});
}

template <typename T>
void freeNames(vqtl::Vector<T>& list) {
  for (unsigned long i = 0; i < list.count(); ++i) {
    std::free(list[i].packageName);
    std::free(list[i].name);
    list[i].packageName = nullptr;
    list[i].name = nullptr;
  }
}

}  // namespace

void ZavuvivivuImplementation::getInfo(NameStoreInfo& names, std::vector<NamedContextInfo>& contexts,
                                       std::vector<ReceiverInfo>& receivers,
                                       std::vector<ReceiverInfo>& pluginReceivers) {
  NameStoreReadLock read(false);
  NameStore::root->listContents(names);
  TimerBaseNode::listContents(names);
  streamRuntime().listTimers(names);
  sortList(names.eventTypes);
  sortList(names.timers);
  sortList(names.monitors);
  sortList(names.javaApplications);
  sortList(names.aggregates);
  Context::listContexts(contexts);
  EventReceiver::listReceivers(receivers, true);
  EventReceiver::listReceivers(pluginReceivers, false);
}

void ZavuvivivuImplementation::cleanupInfo(NameStoreInfo& names, std::vector<NamedContextInfo>& /*contexts*/) {
  // The context records own their texts.
  freeNames(names.eventTypes);
  freeNames(names.timers);
  freeNames(names.monitors);
  freeNames(names.javaApplications);
  freeNames(names.aggregates);
}

void ZavuvivivuImplementation::getApplicationLogSettings(
    std::vector<std::tuple<std::string, std::string, int>>& settings) {
  ZavuvivivuTypeDependent::getLogSettings(settings);
}

}  // namespace com::veloq::zavuvivivu
