// The visitors that walk a monitor instance's stream-query network, one
// type per walk. A node receives each through Node::applyVisitor and passes
// it on downstream; the node's mark word makes one walk reach a node once
// (NodeScaffold).
//
//   network.estimateSizeCount(counter);   // every node, once
//
// Each visitor carries what its walk needs of the object model's hooks:
//   Mark<>                a collection (GCState): the node's values are marked
//   SetIndexRecursively   stores index in every mark word (0 puts them at rest)
//   EstimateSizeCount     the memory profile being taken
//   StreamListenerCounter counts the stream listener nodes met
//   ObjectRecovery        gathers the recovered objects (deepRecoverObjects)
//   ToStringAll           collects the network's dump, query by query
//   Persist, Recover      a persistent query's row being written or read
//   ReachesViaAny         whether a value of type can be reached through `any`
//   RecoverInterest       one recovered item of query travelling downstream
//
// Thread safety: none; a walk runs on the thread of its monitor instance.
#ifndef VQENGINE_STREAMS_VISITORS_H
#define VQENGINE_STREAMS_VISITORS_H

#include <cstdint>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

namespace com::veloq {
class Pile;
class StringBuffer;
}  // namespace com::veloq

namespace com::veloq::zavuvivivu {
class GCState;
class MThread;
class ZavuvivivuObjectBase;
class ZavuvivivuType;
union ZavuvivivuValue;
namespace memprofiler {
class ObjectCounter;
}  // namespace memprofiler
namespace persistence {
class RecoveredObjects;
struct TypedValuesIterator;
}  // namespace persistence
struct CorrObjBaseConstructorArgs;
}  // namespace com::veloq::zavuvivivu

namespace com::veloq::zavuvivivu::esq {

class Expiry;
class MScriptElement;
class Node;
class Query;
class StreamEventExpression;

namespace visitors {

template <class = void>
struct Mark {
  GCState& state;
};

// Where a node's copy made during mark goes: the collection's new pile, or
// the owner's own one when the mark promotes (a state without a pile).
Pile& copyPile(const Mark<>& mark);

struct SetIndexRecursively {
  uint64_t index;
};

struct EstimateSizeCount {
  memprofiler::ObjectCounter& counter;
};

struct ObjectRecovery {
  std::vector<ZavuvivivuValue>& objects;
  const std::string& context;
};

// The row cells a node appends its columns to (Persist) or reads them back
// from (Recover), each moving the cursor past its own; null outside a row.
struct Persist {
  MThread* instance;
  persistence::TypedValuesIterator* cells = nullptr;
};

struct Recover {
  MThread* instance;
  persistence::TypedValuesIterator* cells = nullptr;
  // The recovery under way (its objects and the nodes' scratch values);
  // null outside one.
  persistence::RecoveredObjects* recovered = nullptr;
};

struct ReachesViaAny {
  ZavuvivivuType* type;
  bool reached = false;
};

}  // namespace visitors

struct StreamListenerCounter {
  uint64_t count = 0;
};

// One recovered item row travelling from its input's entry downstream;
// each node that takes part reads its columns from cells on (and moves the
// cursor past them) and hangs its interest on expiry.
struct RecoverInterest {
  // The query whose item is being recovered: nodes of other queries ignore
  // it.
  Query* query;
  persistence::TypedValuesIterator* cells = nullptr;
  // For the object values of the row: made for the query's instance.
  const CorrObjBaseConstructorArgs* args = nullptr;
  persistence::RecoveredObjects* recovered = nullptr;
  // The item's new expiry record (null for an item of a batch table).
  Expiry* expiry = nullptr;
  // The input the item came in by, and its ordinal in the query.
  unsigned input = 0;
  uint64_t itemId = 0;
  // The query's recovered expiries by item ordinal, shared by all its item
  // rows (a join finds its sides' records there).
  std::map<uint64_t, Expiry*>* expiries = nullptr;
};

// The dump walk: what the network's nodes are, gathered into a Context that
// then writes the network's section of a state dump. The stream sources and
// listener elements enter themselves; every node with an owner enters its
// query (NodeScaffold), and an aggregate projection adds its aggregate
// instances to its query's entry.
struct ToStringAll {
  class Context {
   public:
    struct Entry {
      // The smallest ordinal and the earliest wake-up of the query's nodes.
      uint64_t lowestOrdinal;
      double earliestWakeup;
      // The objects listed under the query (aggregate instances), in the
      // order they were added.
      std::vector<ZavuvivivuObjectBase*> instances;
    };

    // The entry of node's query (node must have an owner), its ordinal and
    // wake-up time lowered to node's where those are smaller.
    Entry& addQueryNode(const Node* node);
    // Appends the section (each list in ordinal order):
    //   "\t\t\tStreams:\n"
    //   "\t\t\t\tStream event expression at <file> line <n>\n"     per source
    //   "\t\t\t\tQuery at <file> line <n>"                         per query,
    //     then " (waiting on timer)" while a node of it waits on a wake-up,
    //     ":" when it lists instances, "\n"; per instance
    //     "\t\t\t\t\tInstance of <type>" then " (builtin)\n", or ":\n" and
    //     "\t\t\t\t\t\t<member> = <value>\n" per member, or " (no members)\n"
    //   each listener's own text (MScriptElement::toStringAll)
    //   "\n"
    void output(StringBuffer& out) const;

    std::vector<const StreamEventExpression*> eventSources;
    std::map<const Query*, Entry> queries;
    std::vector<const MScriptElement*> listeners;
  };

  Context& context;
};

// The once-per-walk rule of every mark word (of nodes, owners, flows,
// expiries, parameter storage): whether its object is visited now, the
// word set if so. SetIndexRecursively visits unless the word holds its
// index and stores the index; ObjectRecovery visits unless the word is 1;
// the other walks visit a word of 0 and set it to 1 (so they need a reset
// to 0 after them, Network::resetMarks).
template <class Visitor>
bool enterWalkWord(uint64_t& word, const Visitor& visitor) {
  uint64_t mark = 1;
  if constexpr (std::is_same_v<Visitor, visitors::SetIndexRecursively>) {
    mark = visitor.index;
    if (word == mark) return false;
  } else if constexpr (std::is_same_v<Visitor, visitors::ObjectRecovery>) {
    if (word == 1) return false;
  } else {
    if (word != 0) return false;
  }
  word = mark;
  return true;
}

// The same for an object with markWord and setMarkWord.
template <class Object, class Visitor>
bool enterWalk(Object& object, const Visitor& visitor) {
  uint64_t word = object.markWord();
  if (!enterWalkWord(word, visitor)) return false;
  object.setMarkWord(word);
  return true;
}

}  // namespace com::veloq::zavuvivivu::esq

#endif
