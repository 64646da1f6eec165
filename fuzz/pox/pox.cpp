// POX documents, as management clients send and engines answer them,
// through the POX reader, the walk a reader of the answer makes over every
// map and list, and the check of a management answer.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "FuzzLog.h"
#include "http/POXNamedObject.h"
#include "http/POXReader.h"
#include "http/POXReaderException.h"

using namespace com::veloq;

namespace {

// Reads every element as a reader of an answer would, by the accessors'
// names and indexes, iteratively (documents may nest 1024 deep).
void walk(const POXNamedObject* root) {
  std::vector<const POXNamedObject*> pending{root};
  while (!pending.empty()) {
    const POXNamedObject* node = pending.back();
    pending.pop_back();
    if (const auto* map = dynamic_cast<const POXMap*>(node)) {
      map->getPropertyMap();
      for (const auto& [name, child] : map->children()) {
        if (map->getChild(name.c_str()) != child.get()) __builtin_trap();
        pending.push_back(child.get());
      }
    } else if (const auto* list = dynamic_cast<const POXList*>(node)) {
      for (size_t k = 0; k < list->size(); ++k) pending.push_back(list->at(k));
    }
  }
}

}  // namespace

// The process logger writes everything the input makes it log, to /dev/null.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  com::veloq::fuzz::fuzzLog();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    POXReader reader(text.c_str());
    walk(reader.getRoot());
    reader.checkResponse<POXMap, POXReaderException>("Wrong root element");
  } catch (const std::exception&) {
    // A clear error is the expected answer to a bad document.
  }
  return 0;
}
