// esq::nodestate: the walks of a node's own state made from one list of
// the members that hold it, so that a node class states what it holds once
// and every object walk of the network treats it alike.
//
//   class RetainWindow : public NodeOfKind<RetainWindow, Node::kRetainWindow, ValueInterest> {
//    public:
//     static constexpr auto walkedState() {
//       return std::make_tuple(nodestate::walked(&RetainWindow::sizeAction_),
//                              nodestate::expiries(&RetainWindow::buffer_, &RetainWindow::slots_));
//     }
//     ...
//   };
//
// A node class with a walkedState() list has NodeScaffold's usual handler
// walk it after the usual visit (owner, output flow), member by member in
// the order listed: the object walks (Mark, SetIndexRecursively,
// EstimateSizeCount, ObjectRecovery, ReachesViaAny) reach what the members
// hold, Persist writes the cells into the node's row and Recover reads
// them back, in that order; the dump and the listener count take nothing
// from it. A class that does more under a walk (a size of its own, a
// report, rows of its items) keeps a handler for it that calls the usual
// one first. The kinds of member:
//   walked(m)       a member with visit(visitor), such as a StreamAction:
//                   its parameter storage once per walk
//   storage(m)      a Params::Storage* (may be null): its slots once per
//                   walk by the storage's own mark
//   expiry(m)       an Expiry* slot (may be null): Mark points it at the
//                   record's copy, the other walks hand themselves to the
//                   record once per walk (Expiry::applyVisitor)
//   expiries(p, n)  an array p of n Expiry* slots, each as expiry()
//   windowSize(n)   a window's count of items held: Mark reports it as a
//                   container size, "Stream window at <place>"
//   window(h)       a list of held elements from h on (each with next and
//                   expiry): each expiry as expiry()
//   windowLength(h) the length of such a list, reported as windowSize()
//   values(h, t)    a list of elements from h on (each with next and
//                   value): each value of type t (visitValue)
//   values(v, f)    a vector v of values: each of the type (node.*f)()
//   cell(name, m)   an int64_t or double member that is one cell of the
//                   node's row, named name; cell(name, get, set): one
//                   computed by get() and taken back by set(value, walk).
//                   wakeup(name, get): the node's wake-up time, taken
//                   back by rescheduling the node (recoverWakeup).
//                   The cells' columns come from the same list
//                   (declareNodeCells): an integer as node state, a
//                   double as a float of the node.
//   cells({names}, get, set)  integer cells that are read back together:
//                   get() answers them all, set(values, walk) takes them
//                   all back at once (a window's range of ordinals), each
//                   declared as node state
//   slotCells(s, t, n)  the values of the span (node.*s)(), one cell
//                   each, persisted as they are and recovered held to
//                   the type (node.*t)(i) of each (a damaged reference
//                   refused, named (node.*n)(i)); their columns are
//                   declared by the node's kind (an aggregate's type)
// The per-item kinds (a window's item rows, an interest's cells, what a
// recovery gathered) are in ItemState.h.
// A kind of its own (the joins' sides, JoinSides.h) is any value with
// walk(node, visitor) for the object walks; one with kEveryWalk gets the
// dump and the listener count as well (a keyed node's sub-networks).
//
// Thread safety: as the walk's.
#ifndef VQENGINE_STREAMS_NODESTATE_H
#define VQENGINE_STREAMS_NODESTATE_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <tuple>
#include <type_traits>

#include "runtime/RecoveredSlot.h"
#include "streams/network/Expiry.h"
#include "streams/network/Owner.h"
#include "streams/network/Params.h"
#include "streams/network/ValueVisits.h"
#include "streams/network/Visitors.h"

namespace com::veloq::zavuvivivu::esq {

class Node;

namespace nodestate {

// The walks that reach a node's own state.
template <class Visitor>
inline constexpr bool kObjectWalk =
    std::is_same_v<Visitor, visitors::Mark<>> || std::is_same_v<Visitor, visitors::SetIndexRecursively> ||
    std::is_same_v<Visitor, visitors::EstimateSizeCount> || std::is_same_v<Visitor, visitors::ObjectRecovery> ||
    std::is_same_v<Visitor, visitors::ReachesViaAny>;

// An expiry record's slot under an object walk.
template <class Visitor>
void visitExpiry(Visitor& visitor, Expiry*& slot) {
  if constexpr (std::is_same_v<Visitor, visitors::Mark<>>) {
    Expiry::visit(slot, visitor);
  } else {
    if (slot != nullptr) slot->applyVisitor(visitor);
  }
}

template <class Impl, class M>
struct Walked {
  M Impl::*member;
  template <class Visitor>
  void walk(Impl& node, Visitor& visitor) const {
    (node.*member).visit(visitor);
  }
};

template <class Impl>
struct Storage {
  Params::Storage* Impl::*member;
  template <class Visitor>
  void walk(Impl& node, Visitor& visitor) const {
    Params::Storage* storage = node.*member;
    if (storage != nullptr && enterWalkWord(storage->mark, visitor)) {
      storage->visitStateParams(visitor, Params::AllBitSet());
    }
  }
};

template <class Impl>
struct ExpirySlot {
  Expiry* Impl::*member;
  template <class Visitor>
  void walk(Impl& node, Visitor& visitor) const {
    visitExpiry(visitor, node.*member);
  }
};

template <class Impl, class N>
struct ExpiryArray {
  Expiry** Impl::*slots;
  N Impl::*count;
  template <class Visitor>
  void walk(Impl& node, Visitor& visitor) const {
    Expiry** held = node.*slots;
    const N n = node.*count;
    for (N i = 0; i < n; ++i) visitExpiry(visitor, held[i]);
  }
};

// Appends value to a Persist walk's row cells (nothing outside a row).
void putCell(visitors::Persist& visitor, ZavuvivivuValue value);
// Reads the next cell of a Recover walk's row into value and moves past
// it; false, value untouched, outside a row or without an instance.
bool takeCell(visitors::Recover& visitor, ZavuvivivuValue& value);
// The same, a reference held to slot's type: a damaged one is refused
// naming slot.
bool takeCell(visitors::Recover& visitor, ZavuvivivuValue& value, const persistence::RecoveredSlot& slot);

// One cell of the node's row. Get answers the value persisted; Set takes
// the value recovered (with the walk).
template <class Impl, class Value, class Get, class Set>
struct Cell {
  const char* name;
  Get get;
  Set set;
  void persist(Impl& node, visitors::Persist& visitor) const {
    if (visitor.cells == nullptr) return;
    const Value value = get(node);
    if constexpr (std::is_same_v<Value, double>) {
      putCell(visitor, ZavuvivivuValue::fromFloat(value));
    } else {
      putCell(visitor, ZavuvivivuValue::fromInt(value));
    }
  }
  void recover(Impl& node, visitors::Recover& visitor) const {
    ZavuvivivuValue cell;
    if (!takeCell(visitor, cell)) return;
    if constexpr (std::is_same_v<Value, double>) {
      set(node, cell.f, visitor);
    } else {
      set(node, cell.i, visitor);
    }
  }
  template <class Visitor>
  void walk(Impl& /*node*/, Visitor& /*visitor*/) const {}
  // Declares the cell's column (DefinitionTables): an integer of node
  // state, a float of the node.
  template <class Schemata>
  void declare(Schemata& schemata) const {
    if constexpr (std::is_same_v<Value, double>) {
      schemata.floatCell(name);
    } else {
      schemata.nodeState(name);
    }
  }
};

// Integer cells read back together: get(node) answers them, set(node,
// values, walk) takes them back once all were read.
template <class Impl, size_t N, class Get, class Set>
struct CellGroup {
  std::array<const char*, N> names;
  Get get;
  Set set;
  void persist(Impl& node, visitors::Persist& visitor) const {
    if (visitor.cells == nullptr) return;
    for (const int64_t value : get(node)) putCell(visitor, ZavuvivivuValue::fromInt(value));
  }
  void recover(Impl& node, visitors::Recover& visitor) const {
    std::array<int64_t, N> values{};
    for (int64_t& value : values) {
      ZavuvivivuValue cell;
      if (!takeCell(visitor, cell)) return;
      value = cell.i;
    }
    set(node, values, visitor);
  }
  template <class Visitor>
  void walk(Impl& /*node*/, Visitor& /*visitor*/) const {}
  template <class Schemata>
  void declare(Schemata& schemata) const {
    for (const char* name : names) schemata.nodeState(name);
  }
};

// The values of a span of the node's, one cell each; slot i is declared
// of type (node.*typeOf)(i) and named by (node.*nameOf)(i).
template <class Impl>
struct SlotCells {
  std::span<ZavuvivivuValue> (Impl::*slots)() const;
  ZavuvivivuType* (Impl::*typeOf)(size_t) const;
  std::string (Impl::*nameOf)(size_t) const;
  void persist(Impl& node, visitors::Persist& visitor) const {
    if (visitor.cells == nullptr) return;
    for (const ZavuvivivuValue value : (node.*slots)()) putCell(visitor, value);
  }
  void recover(Impl& node, visitors::Recover& visitor) const {
    const std::span<ZavuvivivuValue> values = (node.*slots)();
    for (size_t i = 0; i < values.size(); ++i) {
      // The slot borrows its namer, which must outlive it.
      const auto name = [&] { return (node.*nameOf)(i); };
      const persistence::RecoveredSlot slot((node.*typeOf)(i), name);
      if (!takeCell(visitor, values[i], slot)) return;
    }
  }
  template <class Visitor>
  void walk(Impl& /*node*/, Visitor& /*visitor*/) const {}
};

// Takes a recovered wake-up time back (0: none): a node not already due
// then is rescheduled for it.
void recoverWakeup(Node& node, double due, visitors::Recover& visitor);

// Under Mark: a window's count of items held, reported as a container
// size (GCState::updateContainerSize) named "Stream window at <place>".
void reportWindowSize(visitors::Mark<>& visitor, Owner* owner, uint64_t held);

template <class Impl, class N>
struct WindowSize {
  N Impl::*count;
  template <class Visitor>
  void walk(Impl& node, Visitor& visitor) const {
    if constexpr (std::is_same_v<Visitor, visitors::Mark<>>) reportWindowSize(visitor, node.owner(), node.*count);
  }
};

template <class Impl, class Element>
struct ExpiryList {
  Element* Impl::*head;
  template <class Visitor>
  void walk(Impl& node, Visitor& visitor) const {
    for (Element* element = node.*head; element != nullptr; element = element->next) {
      visitExpiry(visitor, element->expiry);
    }
  }
};

template <class Impl, class Element>
struct ListLength {
  Element* Impl::*head;
  template <class Visitor>
  void walk(Impl& node, Visitor& visitor) const {
    if constexpr (std::is_same_v<Visitor, visitors::Mark<>>) {
      uint64_t held = 0;
      for (const Element* element = node.*head; element != nullptr; element = element->next) ++held;
      reportWindowSize(visitor, node.owner(), held);
    }
  }
};

template <class Impl, class Element>
struct ValueList {
  Element* Impl::*head;
  ZavuvivivuType* Impl::*type;
  template <class Visitor>
  void walk(Impl& node, Visitor& visitor) const {
    for (Element* element = node.*head; element != nullptr; element = element->next) {
      visitValue(visitor, node.*type, element->value);
    }
  }
};

template <class Impl, class Vector>
struct ValueVector {
  Vector Impl::*member;
  ZavuvivivuType* (Impl::*type)() const;
  template <class Visitor>
  void walk(Impl& node, Visitor& visitor) const {
    ZavuvivivuType* valueType = (node.*type)();
    for (ZavuvivivuValue& value : node.*member) visitValue(visitor, valueType, value);
  }
};

template <class Impl, class M>
constexpr Walked<Impl, M> walked(M Impl::*member) {
  return {member};
}
// A member that is one cell, persisted and recovered as it is.
template <class Impl, class Value>
constexpr auto cell(const char* name, Value Impl::*member) {
  auto get = [member](Impl& node) { return node.*member; };
  auto set = [member](Impl& node, auto value, visitors::Recover&) { node.*member = static_cast<Value>(value); };
  return Cell<Impl, Value, decltype(get), decltype(set)>{name, get, set};
}
// The cell of a node's wake-up time: get() answers it (0: none), and a
// recovered one reschedules the node (recoverWakeup).
template <class Impl>
constexpr auto wakeup(const char* name, double (Impl::*get)() const) {
  auto read = [get](Impl& node) { return (node.*get)(); };
  auto write = [](Impl& node, auto due, visitors::Recover& visitor) {
    recoverWakeup(node, static_cast<double>(due), visitor);
  };
  return Cell<Impl, double, decltype(read), decltype(write)>{name, read, write};
}
// A cell computed from the node: get() answers it, set(value, visitor)
// takes it back.
template <class Impl, class Value>
constexpr auto cell(const char* name, Value (Impl::*get)() const, void (Impl::*set)(Value, visitors::Recover&)) {
  auto read = [get](Impl& node) { return (node.*get)(); };
  auto write = [set](Impl& node, auto value, visitors::Recover& visitor) {
    (node.*set)(static_cast<Value>(value), visitor);
  };
  return Cell<Impl, Value, decltype(read), decltype(write)>{name, read, write};
}
template <class Impl, size_t N>
constexpr auto cells(const char* const (&names)[N], std::array<int64_t, N> (Impl::*get)() const,
                     void (Impl::*set)(const std::array<int64_t, N>&, visitors::Recover&)) {
  auto read = [get](Impl& node) { return (node.*get)(); };
  auto write = [set](Impl& node, const std::array<int64_t, N>& values, visitors::Recover& visitor) {
    (node.*set)(values, visitor);
  };
  return CellGroup<Impl, N, decltype(read), decltype(write)>{std::to_array(names), read, write};
}
template <class Impl>
constexpr SlotCells<Impl> slotCells(std::span<ZavuvivivuValue> (Impl::*slots)() const,
                                    ZavuvivivuType* (Impl::*typeOf)(size_t) const,
                                    std::string (Impl::*nameOf)(size_t) const) {
  return {slots, typeOf, nameOf};
}
template <class Impl>
constexpr Storage<Impl> storage(Params::Storage* Impl::*member) {
  return {member};
}
template <class Impl>
constexpr ExpirySlot<Impl> expiry(Expiry* Impl::*member) {
  return {member};
}
template <class Impl, class N>
constexpr ExpiryArray<Impl, N> expiries(Expiry** Impl::*slots, N Impl::*count) {
  return {slots, count};
}

template <class Impl, class N>
constexpr WindowSize<Impl, N> windowSize(N Impl::*count) {
  return {count};
}
template <class Impl, class Element>
constexpr ExpiryList<Impl, Element> window(Element* Impl::*head) {
  return {head};
}
template <class Impl, class Element>
constexpr ListLength<Impl, Element> windowLength(Element* Impl::*head) {
  return {head};
}
template <class Impl, class Element>
constexpr ValueList<Impl, Element> values(Element* Impl::*head, ZavuvivivuType* Impl::*type) {
  return {head, type};
}
template <class Impl, class Vector>
constexpr ValueVector<Impl, Vector> values(Vector Impl::*member, ZavuvivivuType* (Impl::*type)() const) {
  return {member, type};
}

}  // namespace nodestate

// Whether Impl lists its state.
template <class Impl>
concept DeclaresNodeState = requires { Impl::walkedState(); };

namespace nodestate {

template <class Member, class Impl, class Visitor>
void walkMember(const Member& member, Impl& node, Visitor& visitor) {
  if constexpr (kObjectWalk<Visitor>) {
    member.walk(node, visitor);
  } else if constexpr (std::is_same_v<Visitor, visitors::Persist>) {
    if constexpr (requires { member.persist(node, visitor); }) member.persist(node, visitor);
  } else if constexpr (std::is_same_v<Visitor, visitors::Recover>) {
    if constexpr (requires { member.recover(node, visitor); }) member.recover(node, visitor);
  } else if constexpr (std::is_same_v<Visitor, RecoverInterest>) {
    if constexpr (requires { member.recoverItem(node, visitor); }) member.recoverItem(node, visitor);
  } else if constexpr (requires { Member::kEveryWalk; }) {
    member.walk(node, visitor);
  }
}

}  // namespace nodestate

// Walks node's listed state under visitor, member by member (nothing for
// the walks that take nothing from it); under RecoverInterest, the members
// that read an item's cells (ItemState.h).
template <class Impl, class Visitor>
void walkNodeState(Impl& node, Visitor& visitor) {
  std::apply([&](const auto&... member) { (nodestate::walkMember(member, node, visitor), ...); }, Impl::walkedState());
}

// Walks the state node's list gives one of its interests under visitor:
// Persist writes the interest's cells, the memory estimate counts its
// record (ItemState.h); the other walks take nothing from it.
template <class Impl, class Interest, class Visitor>
void walkInterestState(Impl& node, Interest& interest, Visitor& visitor) {
  auto each = [&](const auto& member) {
    if constexpr (std::is_same_v<Visitor, visitors::Persist>) {
      if constexpr (requires { member.persistInterest(node, interest, visitor); }) {
        member.persistInterest(node, interest, visitor);
      }
    } else if constexpr (std::is_same_v<Visitor, visitors::EstimateSizeCount>) {
      if constexpr (requires { member.countInterest(node, interest, visitor); }) {
        member.countInterest(node, interest, visitor);
      }
    }
  };
  std::apply([&](const auto&... member) { (each(member), ...); }, Impl::walkedState());
}

// Declares the columns of Impl's cells to schemata, in the order listed
// (DefinitionTables).
template <class Impl, class Schemata>
void declareNodeCells(Schemata& schemata) {
  std::apply(
      [&](const auto&... member) {
        auto declare = [&](const auto& each) {
          if constexpr (requires { each.declare(schemata); }) each.declare(schemata);
        };
        (declare(member), ...);
      },
      Impl::walkedState());
}

}  // namespace com::veloq::zavuvivivu::esq

#endif
