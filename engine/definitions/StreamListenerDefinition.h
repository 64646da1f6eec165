// esq::StreamListenerDefinition: one compiled stream listener of a type
// dependent, numbered by a 16-bit index in its owner's table.
//
// The code generator fills the coassignments (one per input: where the
// stream's items go), the mode, the body action and the name. A
// coassignment targets a monitor variable (its member index in the monitor
// type) or a slot of the block (its parameter index); a transient target is
// a local that the optimisation analysis found neither escaping nor
// mutated, so items need not be copied into it.
//
// The owner initialises the given definition (init: with persistence
// enabled, the stream runtime defines and opens its table), copies it into its table and
// sets the copy's owner. Copies share the table. When the owner is deleted
// with persistence enabled, deletePersistData removes what the listener
// persisted.
//
// Thread safety: filled by the compiler under the name store's change locks,
// read afterwards without locks.
#ifndef VQENGINE_DEFINITIONS_STREAMLISTENERDEFINITION_H
#define VQENGINE_DEFINITIONS_STREAMLISTENERDEFINITION_H

#include <cstdint>
#include <memory>
#include <string>

#include "types/AssignVector.h"
#include "vqtl/Vector.h"

namespace com::veloq::zavuvivivu {

class MThreadRecoverer;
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
  enum Mode : uint8_t {
    // Each item in turn.
    kPerItem = 0,
    // A sequence of the items delivered together.
    kPerLot = 1,
  };

  // Where one input's items go.
  struct CoassignmentTo {
    // A member index of the monitor type (isMember), else a parameter
    // index of the block.
    uint32_t index = 0;
    uint8_t isMember = 0;
    uint8_t isTransient = 0;
  };

  StreamListenerDefinition() = default;
  StreamListenerDefinition(const StreamListenerDefinition& other) { *this = other; }
  StreamListenerDefinition& operator=(const StreamListenerDefinition& other) {
    if (this == &other) return *this;
    assignVector(coassignments, other.coassignments);
    mode = other.mode;
    action = other.action;
    name = other.name;
    valueCount = other.valueCount;
    table = other.table;
    parent_ = other.parent_;
    initialised_ = other.initialised_;
    return *this;
  }

  vqtl::Vector<CoassignmentTo> coassignments;
  uint8_t mode = kPerItem;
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
  // Rebuilds the listener nodes of type's recovered monitor instances from
  // the table's rows (rows of instances not recovered are skipped); each
  // node joins the recoverer's objects under its row's object id.
  void recoverListeners(MThreadRecoverer& recoverer, ZavuvivivuTypeDependent& type) const;
  bool valid() const { return true; }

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
