// memprofiler::ObjectCounter: one memory profile being taken, the count and
// estimated bytes of the engine's objects by kind.
//
// Every value type reports its objects to it while the profile walks them
// (estimateSizeCount): an object owned by one holder with addObject, an
// object that several holders share (a long string's text buffer) with
// addSharedObject under a key that identifies it, so that it is counted
// once however many holders report it.
//
//   memprofiler::ObjectCounter counter;
//   sequence->estimateSizeCount(counter);
//   counter.count("sequence<integer>");   // 1
//
// Thread safety: none; one profile is taken by one thread.
#ifndef VQENGINE_HTTP_OBJECTCOUNTER_H
#define VQENGINE_HTTP_OBJECTCOUNTER_H

#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace com::veloq::zavuvivivu::memprofiler {

class ObjectCounter {
 public:
  // Counts one object of kind name with its estimated size.
  void addObject(const std::string& name, uint64_t bytes);
  // Counts the object shared under key once: a second report under the same
  // key adds nothing.
  void addSharedObject(const void* key, const std::string& name, uint64_t bytes);

  // The number of objects and their bytes counted under name (0 for none).
  uint64_t count(const std::string& name) const;
  uint64_t bytes(const std::string& name) const;

 private:
  struct Kind {
    uint64_t count = 0;
    uint64_t bytes = 0;
  };
  std::map<std::string, Kind> kinds_;
  std::set<const void*> sharedSeen_;
};

}  // namespace com::veloq::zavuvivivu::memprofiler

#endif
