// esq::StreamQueryDefinition: one compiled stream query of a type dependent,
// numbered by a 16-bit index in its owner's table.
//
// The code generator fills the description: the name, one Input per query
// input (its window and the actions of its clauses), the join kind, the
// result stream type, the where, group-key and select actions and the
// projection kind. Every clause is an action of the owner, which owns and
// deletes it; the definition only points at it.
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
#include <string>

namespace com::veloq::zavuvivivu {

class MThread;
class ZavuvivivuAction;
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

  // --- the description the code generator fills ---
  // One input of the query: its window and the actions of its clauses
  // (null for a clause the query does not have).
  struct Input {
    enum WindowKind : uint8_t { kNoWindow = 0, kUnbounded = 1, kRetainFirst = 2, kWithinFirst = 3 };
    uint8_t windowKind = kNoWindow;
    ZavuvivivuAction* equiJoinKeyAction = nullptr;
    ZavuvivivuAction* retainAction = nullptr;
    ZavuvivivuAction* withinAction = nullptr;
    ZavuvivivuAction* everyAction = nullptr;
    ZavuvivivuAction* partitionKeyAction = nullptr;
    ZavuvivivuAction* uniqueKeyAction = nullptr;
    // The item type of the input's stream.
    ZavuvivivuType* elementType = nullptr;
  };
  enum JoinKind : uint8_t { kSingleInput = 0, kEquiJoin = 1, kCrossJoin = 2 };
  enum ProjectionKind : uint8_t { kSelect = 0, kRStreamSelect = 1, kAggregateProjection = 2 };
  // A query reads one stream or joins two.
  static constexpr unsigned kMaxInputs = 2;

  std::string name;
  // The first inputCount entries are the query's inputs in source order.
  Input inputs[kMaxInputs];
  uint8_t joinKind = kSingleInput;
  ZavuvivivuAction* whereAction = nullptr;
  ZavuvivivuAction* groupKeyAction = nullptr;
  uint8_t projectionKind = kSelect;
  ZavuvivivuAction* selectAction = nullptr;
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
