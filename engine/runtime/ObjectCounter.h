// memprofiler::ObjectCounter: one memory profile being taken, the count and
// estimated bytes of the engine's objects by kind.
//
// Every value type reports its objects to it while the profile walks them
// (estimateSizeCount): an object owned by one holder with addObject, an
// object that several holders share (a long string's text buffer) with
// addSharedObject under its address, so that it is counted once per kind
// however many holders report it. The report builders
// (MemoryProfileReports.h) merge the counters of many instances and total
// them per kind, kinds that differ only in letter case in one row.
//
//   memprofiler::ObjectCounter counter;
//   sequence->estimateSizeCount(counter);
//   counter.count("sequence<integer>");   // 1
//
// Thread safety: none; one profile is taken by one thread.
#ifndef VQENGINE_RUNTIME_OBJECTCOUNTER_H
#define VQENGINE_RUNTIME_OBJECTCOUNTER_H

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>

namespace com::veloq::zavuvivivu::memprofiler {

// A strict order of texts that ignores letter case: characters compared
// after upper-casing them in the global locale, a prefix first. Texts that
// differ only in case are equal under it.
struct caseInsensitive {
  bool operator()(const std::string& a, const std::string& b) const;
};

class ObjectCounter {
 public:
  struct SizeCount {
    uint64_t bytes = 0;
    uint64_t count = 0;
  };

  // Counts one object of kind with its estimated size. Inline: a profile
  // makes millions of these calls.
  void addObject(const std::string& kind, uint64_t bytes) {
    auto found = perKind_.find(kind);
    if (found == perKind_.end()) found = perKind_.emplace(kind, SizeCount()).first;
    ++found->second.count;
    found->second.bytes += bytes;
  }
  // Counts the object at address once per kind: a second report of the
  // same address and kind adds nothing (the first size stays).
  void addSharedObject(const void* address, const std::string& kind, uint64_t bytes);
  // Adds other's objects; shared addresses this counter holds already stay
  // as they are.
  void merge(const ObjectCounter& other);

  // The totals per kind in caseInsensitive order: the kinds counted one by
  // one, then the shared ones as rows named kind + " (shared)". Kinds that
  // differ only in case share the row of the one first in byte order.
  std::map<std::string, SizeCount, caseInsensitive> totalPerType() const;
  uint64_t totalBytes() const;
  uint64_t totalCount() const;

  // The objects of exactly kind, one by one and shared (0 for none).
  uint64_t count(const std::string& kind) const;
  uint64_t bytes(const std::string& kind) const;

 private:
  // Heterogeneous look-up, so that a report names its kind without a copy.
  struct Hash {
    using is_transparent = void;
    size_t operator()(const std::string& s) const { return std::hash<std::string>()(s); }
  };
  using Shared = std::unordered_map<const void*, uint64_t>;

  // Hash maps for the reports, which come by the million; the totals put
  // the kinds in byte order where order matters.
  std::unordered_map<std::string, SizeCount, Hash, std::equal_to<>> perKind_;
  std::unordered_map<std::string, Shared, Hash, std::equal_to<>> shared_;
};

}  // namespace com::veloq::zavuvivivu::memprofiler

#endif
