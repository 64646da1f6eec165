// esq::StreamListenerDefinition: one compiled stream listener of a type
// dependent, numbered by a 16-bit index in its owner's table.
//
// The code generator fills the co-assignment targets, the kind, the body
// action and the name. A target is one 64-bit descriptor: the variable's
// slot in bits 0 to 31 (its local slot, or its member slot for a monitor
// variable), bit 32 set for a monitor variable, bits 40 to 47 the
// transient flag of a local that the optimisation analysis found neither
// escaping nor mutated.
//
// The owner initialises the given definition (init: with persistence
// enabled, its table is defined and opened), copies it into its table and
// sets the copy's owner. Copies share the table. When the owner is deleted
// with persistence enabled, deletePersistData removes what the listener
// persisted.
//
// Thread safety: filled by the compiler under the name store's change locks,
// read afterwards without locks.
#ifndef VQENGINE_STREAMS_STREAMLISTENERDEFINITION_H
#define VQENGINE_STREAMS_STREAMLISTENERDEFINITION_H

#include <cstdint>
#include <memory>
#include <string>

#include "types/AssignVector.h"
#include "vqtl/Vector.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuAction;
class ZavuvivivuTypeDependent;

namespace persistence {
class ObjectHeader;
template <typename Header>
class Table;
}  // namespace persistence

namespace esq {

class StreamListenerDefinition {
 public:
  // How the target receives what the stream delivers.
  enum Kind : uint8_t {
    // Each item in turn.
    kPerItem = 0,
    // A sequence of the items delivered together.
    kPerBatch = 1,
  };
  static constexpr uint64_t kNotLocal = uint64_t{1} << 32;
  static constexpr unsigned kTransientShift = 40;

  // The descriptor of a target.
  static uint64_t targetDescriptor(uint32_t slot, bool local, bool transient) {
    return uint64_t{slot} | (local ? 0 : kNotLocal) | (transient ? uint64_t{1} << kTransientShift : 0);
  }

  StreamListenerDefinition() = default;
  StreamListenerDefinition(const StreamListenerDefinition& other) { *this = other; }
  StreamListenerDefinition& operator=(const StreamListenerDefinition& other) {
    if (this == &other) return *this;
    assignVector(targets, other.targets);
    kind = other.kind;
    action = other.action;
    name = other.name;
    valueCount = other.valueCount;
    table = other.table;
    parent_ = other.parent_;
    initialised_ = other.initialised_;
    return *this;
  }

  vqtl::Vector<uint64_t> targets;
  Kind kind = kPerItem;
  ZavuvivivuAction* action = nullptr;
  std::string name;

  // The table of one row per live listener (null without persistence).
  std::shared_ptr<persistence::Table<persistence::ObjectHeader>> table;

  // Opens the table when persistence is enabled (errors of the store
  // propagate), then marks the definition initialised.
  void init();
  void setParent(ZavuvivivuTypeDependent* parent) { parent_ = parent; }
  // Has the store drop the listener's table; nothing without one or store.
  void deletePersistData();

  ZavuvivivuTypeDependent* getParent() const { return parent_; }
  bool isInitialised() const { return initialised_; }

  // --- stack-usage analysis (interpreter/StackUsage.cpp) ---
  // The values a FROM over this definition takes off the stack.
  uint32_t valueCount = 0;

 private:
  ZavuvivivuTypeDependent* parent_ = nullptr;
  bool initialised_ = false;
};

}  // namespace esq
}  // namespace com::veloq::zavuvivivu

#endif
