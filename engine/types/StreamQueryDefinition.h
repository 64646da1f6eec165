// esq::StreamQueryDefinition: one compiled stream query of a type dependent,
// numbered by a 16-bit index in its owner's table.
//
// The owner copies a definition into its table, then tells the copy its owner
// and index (fixupParent) and initialises it (init). When the owner is
// deleted with persistence enabled, deletePersistData removes what the query
// persisted.
//
// Thread safety: filled by the compiler under the name store's change locks,
// read afterwards without locks.
#ifndef VQENGINE_TYPES_STREAMQUERYDEFINITION_H
#define VQENGINE_TYPES_STREAMQUERYDEFINITION_H

#include <cstdint>

namespace com::veloq::zavuvivivu {

class ZavuvivivuTypeDependent;

namespace esq {

class StreamQueryDefinition {
 public:
  void fixupParent(ZavuvivivuTypeDependent* parent, uint16_t index) {
    parent_ = parent;
    index_ = index;
  }
  void init() { initialised_ = true; }
  void deletePersistData() {}

  ZavuvivivuTypeDependent* getParent() const { return parent_; }
  uint16_t getIndex() const { return index_; }
  bool isInitialised() const { return initialised_; }

 private:
  ZavuvivivuTypeDependent* parent_ = nullptr;
  uint16_t index_ = 0;
  bool initialised_ = false;
};

}  // namespace esq
}  // namespace com::veloq::zavuvivivu

#endif
