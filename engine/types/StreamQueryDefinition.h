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

class MThread;
class ZavuvivivuType;
class ZavuvivivuTypeDependent;
union ZavuvivivuValue;

namespace esq {

class Flow;

class StreamQueryDefinition {
 public:
  // --- what the QUERY instruction runs (the stream-query runtime fills it) ---
  // Builds the query's node network over its inputs (the first at inputs,
  // the others after it) for instance and returns the network's output
  // flow.
  using NetworkBuilder = Flow* (*)(MThread* instance, const StreamQueryDefinition& definition,
                                   ZavuvivivuValue* inputs, ZavuvivivuValue* locals);
  unsigned inputCount = 1;
  // The type of the stream value the query gives.
  ZavuvivivuType* resultType = nullptr;
  NetworkBuilder networkBuilder = nullptr;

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
