// EventExpressionInfo: one compiled event expression (an `on` statement, or
// an event expression feeding a stream query) of a type dependent, known to
// generated code and to its listener instances by its index in the owner's
// table.
//
// The code generator fills the record; ZavuvivivuTypeDependent::
// addEventExpression then derives the action target's parameter data
// (init), builds the persisted listener tables of a persistent owner and
// keeps a copy. Listener instances hold only the owner and the index and
// read everything else here: the node tree, the layout of the values the
// construction code produces (expressionAction's leading kind bytes) and
// the action target.
//
// Column positions count the numbered value columns of the listeners table
// from 0 (the index of the value among the construction values):
// stringColumns (values kept as text, with their ROZ types in
// stringColumnTypes), timePatternColumns and locationColumns (the first of
// the four columns of a location) name such positions.
//
// Copies are deep (the vectors and the name) and share the two tables; the
// node tree and the actions are not owned by the record. A tree the code
// generator built (ownsRoot) belongs to the owner's registered copy and
// is deleted with the owner.
//
// Thread safety: filled by the compiler under the name store's change locks,
// read afterwards without locks.
#ifndef VQENGINE_TYPES_EVENTEXPRESSIONINFO_H
#define VQENGINE_TYPES_EVENTEXPRESSIONINFO_H

#include <cstdint>
#include <memory>
#include <string>

#include "types/ActionTarget.h"
#include "vqtl/BitSet.h"
#include "vqtl/Vector.h"

namespace com::veloq::zavuvivivu {

namespace persistence {
class ObjectHeader;
template <typename Header>
class Table;
}  // namespace persistence

class EventExpressionNode;
class MThreadRecoverer;
class ZavuvivivuTypeDependent;
class ZavuvivivuAction;
class ZavuvivivuEventType;
class ZavuvivivuType;

class EventExpressionInfo {
 public:
  using ActionTarget = com::veloq::zavuvivivu::ActionTarget;
  using ListenerTable = std::shared_ptr<persistence::Table<persistence::ObjectHeader>>;

  EventExpressionInfo();
  EventExpressionInfo(const EventExpressionInfo& other);
  EventExpressionInfo& operator=(const EventExpressionInfo& other);
  ~EventExpressionInfo();

  // Derives target's params, markedParams, markFunctions and
  // coassignedParams from the listener action and the coassignments:
  // params (when still empty, and not for a stream listener) are the
  // action's parameters; the used ones of a non-primitive type are marked;
  // a position coassigned to a parameter that is also flagged captured
  // makes that parameter coassigned. Positions whose slot is not a
  // parameter of the action (kNoSlot among them) are ignored.
  void init();
  bool valid() const { return true; }

  // Recovery of a persistent owner's listeners of this definition (index
  // in the owner's table): the first phase walks the listeners table, then
  // the sub-listeners table (ListenerRecoverer, SubListenerRecoverer); the
  // second reconnects their references (ListenerRefRecoverer, not for a
  // stream listener, then SubListenerRefRecoverer). A table that is not
  // open is skipped. Both are in events/EventExpressionInfoRecovery.cpp.
  void recoverListeners(MThreadRecoverer& recoverer, ZavuvivivuTypeDependent* owner, uint32_t index);
  void rebuildReferences(MThreadRecoverer& recoverer, ZavuvivivuTypeDependent* owner);

  // Unique within the owner; begins with ":".
  std::string name;
  EventExpressionNode* root = nullptr;
  // Filled by the code generator for the listener instances; only copied
  // here.
  vqtl::Vector<vqtl::BitSet> bitSets;
  // The construction code; its code bytes begin with the value layout.
  ZavuvivivuAction* expressionAction = nullptr;
  // Per event template; null for a template over `any`.
  vqtl::Vector<ZavuvivivuEventType*> templateTypes;
  uint32_t valueCount = 0;
  uint32_t timerCount = 0;
  // Each time pattern has six elements.
  uint32_t timePatternCount = 0;
  uint32_t line = 0;
  vqtl::Vector<unsigned> stringColumns;
  vqtl::Vector<ZavuvivivuType*> stringColumnTypes;
  vqtl::Vector<unsigned> timePatternColumns;
  // Filled by the code generator for the listener instances; only copied
  // here.
  vqtl::Vector<unsigned> counts;
  ActionTarget target;
  bool isStreamListener = false;
  bool hasAnyTemplate = false;
  // root is deleted with the owner that registered this definition.
  bool ownsRoot = false;
  vqtl::Vector<unsigned> locationColumns;
  // ":Listeners" and ":SubListeners" tables; null unless the owner persists.
  ListenerTable listenersTable;
  ListenerTable subListenersTable;
};

}  // namespace com::veloq::zavuvivivu

#endif
