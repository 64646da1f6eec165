/*
 * Implements the type object of sequence<T>: finding or making it by element type, its properties
 * and methods, its two stored tables, value operations and recovery after a restart.
 * getSequenceType hands out types under the registry lock, and a new type activates at once or
 * waits for its element type. Equality, hash, ordering, toData and parse each walk the elements
 * and delegate to the element type. Recovery first makes empty sequences from the object table,
 * then scans the contents table twice, once to learn each sequence's index range and once to store
 * the elements. The second scan relies on the ranges left by the first.
 */
#include "types/ZavuvivivuSequenceType.h"

#include <algorithm>
#include <exception>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "connectivity/data_t.h"
#include "connectivity/get.h"
#include "connectivity/list_t.h"
#include "connectivity/trw_data.h"
#include "execution/MThread.h"
#include "execution/MThreadRecoverer.h"
#include "persistence/PersistInterface.h"
#include "runtime/EngineLogger.h"
#include "runtime/PersistenceException.h"
#include "runtime/RecoveredSlot.h"
#include "runtime/Schema.h"
#include "types/CMSequenceMethods.h"
#include "types/CMSequenceSize.h"
#include "types/ContainerTypeRegistry.h"
#include "types/ParseString.h"
#include "types/PersistentSequence.h"
#include "runtime/ZavuvivivuException.h"
#include "types/ZavuvivivuRoutine.h"

namespace com::veloq::zavuvivivu {

namespace conn = com::tarnwell::connectivity10_11_1;
using persistence::ObjectHeader;
using persistence::ObjectIndexHeader;
using persistence::PersistInterface;
using persistence::Schema;
using persistence::Table;
using persistence::TypedValuesImpl;

namespace {

// The cast is unchecked: the caller must know that v holds a sequence. Null stays null, so callers
// test v.o before using the result.
ZavuvivivuSequence* sequenceOf(ZavuvivivuValue v) { return static_cast<ZavuvivivuSequence*>(v.o); }

// The property sets of the methods (bit i: value i; see ZavuvivivuMethod).
const unsigned kOnlyReceiver[6] = {1u, 0, 0, 0, 0, 0};
// 2u is bit 1, the first argument after the receiver; 1u above is bit 0, the receiver itself.
const unsigned kOnlyArgument1[6] = {2u, 0, 0, 0, 0, 0};

// Phase 1: one persistent sequence per object row of an instance being
// recovered, or of none (a queued event's copy holds it).
class SequenceRecoverer {
 public:
  SequenceRecoverer(MThreadRecoverer& recoverer, ZavuvivivuSequenceType* type) : recoverer_(recoverer), type_(type) {}

  void recover(const ObjectHeader& header, TypedValuesImpl<8, 1>&& row, Table<ObjectHeader>& table) {
    MThread* instance = nullptr;
    // A row whose owner is not being recovered is skipped without an object. When the call
    // succeeds, instance may still be null, for a sequence that no instance owns.
    if (!recoverer_.findOwner(header.mthreadId, instance)) return;
    // The stored object id is given to the new sequence, because the contents rows name their
    // sequence by that id in phase 2.
    visitors::RecoveryCreation creation(MThread::getCorrObjConsArgs(instance), header.objId);
    ZavuvivivuSequence* made = MakeInstance<ZavuvivivuSequence>(static_cast<ZavuvivivuType*>(type_), creation);
    PersistentSequence* sequence = made->asPersistentSequence();
    if (sequence == nullptr) {
      throw persistence::PersistenceException(table, row, "Type created during recovery was not a persistent sequence");
    }
    // The row is moved away here, so this must stay after the error path above, which still reads
    // it.
    recoverer_.recoveredObject(header.objId, sequence, std::move(row));
    if (engineLogEnabled(logging::LoggingService::DEBUG)) {
      engineLog(logging::LoggingService::DEBUG, "Recovered %p for type %s", static_cast<void*>(sequence),
                type_->getFullName().c_str());
    }
  }

 private:
  MThreadRecoverer& recoverer_;
  ZavuvivivuSequenceType* type_;
};

// What phase 2 learns of one recovered sequence from the contents table.
struct StoredRange {
  int64_t low;
  int64_t high;
  // How many rows the sequence has: one per index from low to high.
  uint64_t rows;
  // Whether the sequence has been sized.
  bool sized;
};
using StoredRanges = std::map<PersistentSequence*, StoredRange>;

// The recovered sequence of this type with that object id, or null.
PersistentSequence* recoveredSequence(MThreadRecoverer& recoverer, ZavuvivivuSequenceType* type, uint64_t id) {
  // Null covers three cases: no object has this id, the object is no persistent sequence, or it
  // belongs to another sequence type. Both passes skip such rows by this same test, so they agree
  // on which sequences have a range.
  auto* object = recoverer.find(id);
  auto* sequence = object == nullptr ? nullptr : dynamic_cast<PersistentSequence*>(object);
  return sequence != nullptr && sequence->getType() == type ? sequence : nullptr;
}

// Phase 2, first pass: the lowest and highest stored index per sequence,
// and its count of rows.
class SequenceDataIndexRecoverer {
 public:
  SequenceDataIndexRecoverer(MThreadRecoverer& recoverer, ZavuvivivuSequenceType* type, StoredRanges& ranges)
      : recoverer_(recoverer), type_(type), ranges_(ranges) {}

  // Only the header is used; the element value is left for the second pass, when the size is
  // known.
  void recover(const ObjectIndexHeader& header, TypedValuesImpl<8, 1>&&, Table<ObjectIndexHeader>&) {
    PersistentSequence* sequence = recoveredSequence(recoverer_, type_, header.objId);
    if (sequence == nullptr) return;
    // The first row of a sequence sets both bounds to its own index, with rows at 0 so that the
    // increment below counts first and later rows alike. Rows arriving as 7, 5, 6 give low 5, high
    // 7 and rows 3, whatever their order.
    auto [entry, added] = ranges_.try_emplace(sequence, StoredRange{header.index, header.index, 0, false});
    StoredRange& range = entry->second;
    ++range.rows;
    if (!added) {
      range.low = std::min(range.low, header.index);
      range.high = std::max(range.high, header.index);
    }
    // Called for each row after low is updated, so the last call for a sequence passes its lowest
    // stored index.
    sequence->setFirstIndex(range.low);
  }

 private:
  MThreadRecoverer& recoverer_;
  ZavuvivivuSequenceType* type_;
  StoredRanges& ranges_;
};

// Phase 2, second pass: the elements. The slots of a sequence are zeroed
// when it is sized, so that the collector never meets an unset reference.
class SequenceDataRecoverer {
 public:
  SequenceDataRecoverer(MThreadRecoverer& recoverer, ZavuvivivuSequenceType* type, StoredRanges& ranges)
      : recoverer_(recoverer), type_(type), ranges_(ranges) {}

  void recover(const ObjectIndexHeader& header, TypedValuesImpl<8, 1>&& row, Table<ObjectIndexHeader>& table) {
    PersistentSequence* sequence = recoveredSequence(recoverer_, type_, header.objId);
    if (sequence == nullptr) return;
    // The entry exists because the first pass read the same table with the same filter; at() would
    // throw if the passes ever differed.
    StoredRange& range = ranges_.at(sequence);
    // Sizing happens once per sequence, at its first row in this pass. Doing it again would zero
    // elements already stored.
    if (!range.sized) {
      // Every snapshot writes the row of each index the sequence covers: an
      // index without its row (or one moved far off) is damage, not an
      // element to make up or a size to allocate.
      const uint64_t count = static_cast<uint64_t>(range.high) - static_cast<uint64_t>(range.low) + 1;
      // Indexes -2 to 1 give 1 - (-2) + 1 = 4, so four rows are needed. The subtraction is
      // unsigned so that extreme bounds cannot overflow a signed value: the full 64-bit range
      // wraps to 0, which differs from any row count here, as that is at least 1.
      if (count != range.rows) {
        throw persistence::PersistenceException(
            "The " + type_->getFullName() + " " + std::to_string(header.objId) + " has " +
            std::to_string(range.rows) + " element rows under indexes " + std::to_string(range.low) + " to " +
            std::to_string(range.high) + ", not one for each (a damaged row)");
      }
      // The uninitialised form records no change for the stored rows, which already hold these
      // elements, but it leaves the slots unset, hence the loop that follows.
      sequence->setSize(nullptr, static_cast<long>(count), true);
      for (uint64_t i = 0; i < count; ++i) (*sequence)[i].u = 0;
      range.sized = true;
    }
    // Stored indexes need not start at 0: with low -2, the row of index -2 fills slot 0 and that
    // of index 1 fills slot 3.
    const uint64_t position = static_cast<uint64_t>(header.index - range.low);
    persistence::CellValue cell;
    cell.u = 0;
    // A row without a value column yields the zero cell rather than a read past the end of the
    // row.
    if (row.size() > 0) cell = row[0];
    // The conversion gets the recoverer as well as the cell, and the owner's construction
    // arguments for anything it has to make. The lambda builds its description of the element only
    // when it is called, so ordinary rows do not pay for the text.
    ZavuvivivuValue value = TypedValuesImpl<8, 1>::getValue(
        cell, table.getSchema().userTypes()[0], MThread::getCorrObjConsArgs(sequence->getOwner()), &recoverer_,
        persistence::RecoveredSlot(type_->getElementType(), [&] {
          return "Element " + std::to_string(header.index) + " of the " + type_->getFullName() + " " +
                 std::to_string(header.objId);
        }));
    // The last argument is noPersist: storing a recovered element must not be recorded as a new
    // change.
    sequence->set(static_cast<long>(position), value, nullptr, true);
  }

 private:
  MThreadRecoverer& recoverer_;
  ZavuvivivuSequenceType* type_;
  StoredRanges& ranges_;
};

}  // namespace

// These are null until the built-in types are made, so static initialisers must not rely on them.
ZavuvivivuType* ZavuvivivuType::seqIntegerType = nullptr;
ZavuvivivuType* ZavuvivivuType::seqFloatType = nullptr;
ZavuvivivuType* ZavuvivivuType::seqDecimalType = nullptr;
ZavuvivivuType* ZavuvivivuType::seqStringType = nullptr;
ZavuvivivuType* ZavuvivivuType::seqAnyType = nullptr;
ZavuvivivuType* ZavuvivivuType::seqContextType = nullptr;
ZavuvivivuType* ZavuvivivuType::seqStackTraceElementType = nullptr;

// The element's full name is used, so nested sequences build on a name that already has its blank.
// back() is undefined on an empty string, hence the test for empty first.
std::string ZavuvivivuSequenceType::makeName(ZavuvivivuType* elementType) {
  std::string element = elementType->getFullName();
  std::string name = "sequence<" + element;
  if (!element.empty() && element.back() == '>') name += ' ';
  name += '>';
  return name;
}

ZavuvivivuSequenceType* ZavuvivivuSequenceType::getSequenceType(ZavuvivivuType* elementType,
                                                                ZavuvivivuTypeDependent* dependent) {
  // Held over both the lookup and the constructor, which adds the new type to the map itself.
  // Releasing it between the two would let two threads make a type for the same element type.
  ContainerTypeRegistry::Lock lock;
  auto found = itemToSequenceMap.find(elementType);
  if (found) {
    ZavuvivivuSequenceType* type = found.value();
    // Both paths register the dependent: here for a type already made, and in the constructor for
    // a new one.
    type->registerDependency(dependent);
    return type;
  }
  return new ZavuvivivuSequenceType(elementType, dependent);
}

ZavuvivivuSequenceType::ZavuvivivuSequenceType(ZavuvivivuType* elementType, ZavuvivivuTypeDependent* dependent)
    : TypeScaffold(makeName(elementType).c_str(), NameStore::root, false),
      elementType_(elementType),
      elementMark_(markFunctionOf(elementType)) {
  // Either the element type is ready and this type activates within its own constructor, or it
  // joins the waiting list and activate() runs later. The flags set in the other branch are what
  // other code sees until then.
  if (elementType->isActive()) {
    activate();
  } else {
    // Until the element type is active: not hashable, provisionally
    // parseable and routable, and possibly cyclic.
    isComparable = false;
    isParsable = true;
    isRoutable = true;
    // deriveProperties only ever adds to this flag, so a type that had to wait keeps it true even
    // if its elements turn out to hold no references. The three flags above are simply
    // overwritten.
    hasReferences = true;
    elementType->addWaitingDependant(this);
  }
  registerDependency(dependent);
  // Added last, so an exception during activation leaves no entry for a half-made type.
  itemToSequenceMap.add(this, elementType);
}

ZavuvivivuSequenceType::~ZavuvivivuSequenceType() {
  {
    ContainerTypeRegistry::Lock lock;
    auto found = itemToSequenceMap.find(elementType_);
    // The entry is removed only if it is this type's own, so destroying a type cannot drop another
    // one registered for the same element type. The block ends the lock before the tables are
    // released.
    if (found && found.value() == this) itemToSequenceMap.remove(elementType_);
  }
  contentsTable_.reset();
  table.reset();
}

void ZavuvivivuSequenceType::deriveProperties() {
  isComparable = elementType_->isComparable;
  isParsable = elementType_->isParsable;
  isRoutable = elementType_->isRoutable;
  isSendable = elementType_->isSendable;
  // Elements that are shared objects are written, read and copied as a
  // graph; once set that stays.
  hasReferences = hasReferences || referencesThrough(elementType_);
  // Like hasReferences, this only goes from false to true, while the four flags copied first
  // follow the element type exactly.
  mayContainAny = mayContainAny || elementType_->mayContainAny;
}

void ZavuvivivuSequenceType::activate() {
  // Makes a repeated call harmless; otherwise the methods would be registered twice.
  if (isActive()) return;
  deriveProperties();
  if (!isBuiltin()) initialiseMethods();
  elementType_->registerDependency(this);
  ZavuvivivuObjectBaseType::activate();
  initPersistenceSchema();
}

// Which methods exist depends on the element type's flags at the moment of the call, so the
// element type must be active by then. The argument arrays start with the receiver and the counts
// include it: insert has 3, being the sequence, the element and the index.
void ZavuvivivuSequenceType::initialiseMethods() {
  ZavuvivivuType* self = this;
  ZavuvivivuType* integer = ZavuvivivuType::integerType;
  ZavuvivivuType* one[] = {self};
  ZavuvivivuType* withElement[] = {self, elementType_};
  ZavuvivivuType* withSequence[] = {self, self};
  ZavuvivivuType* withElementAndIndex[] = {self, elementType_, integer};
  ZavuvivivuType* withInteger[] = {self, integer};
  const unsigned* none = ZavuvivivuRoutine::noEscapes;

  implementMethod<&MethodImplementor<ZavuvivivuSequence>::clone_method>("clone", one, 1, self, true, none, none, none);
  addMethod(getToStringMethod(this));
  if (elementType_->isComparable) addMethod(getHashMethod(this));
  if (elementType_->isParsable) {
    addMethod(getParseMethod(this));
    addMethod(getCanParseMethod(this));
  }
  implementMethod<&CMSequenceMethods::clear>("clear", one, 1, nullptr, true, none, none, nullptr);
  implementMethod<&CMSequenceMethods::append>("append", withElement, 2, nullptr, true, kOnlyReceiver, none,
                                              kOnlyArgument1);
  implementMethod<&CMSequenceMethods::appendSequence>("appendSequence", withSequence, 2, nullptr, true,
                                                      kOnlyReceiver, none, kOnlyArgument1);
  implementMethod<&CMSequenceMethods::insert>("insert", withElementAndIndex, 3, nullptr, true, kOnlyReceiver, none,
                                              kOnlyArgument1);
  implementMethod<&CMSequenceMethods::remove>("remove", withInteger, 2, nullptr, true, none, none, kOnlyArgument1);
  if (elementType_->isComparable) {
    implementMethod<&CMSequenceMethods::indexOf>("indexOf", withElement, 2, integer, false, none, none, none);
  }
  addMethod(new CMSequenceSize(this));
  implementMethod<&CMSequenceMethods::setSize>("setSize", withInteger, 2, nullptr, true, none, none, nullptr);
  implementMethod<&CMSequenceMethods::setCapacity>("setCapacity", withInteger, 2, nullptr, true, none, none, nullptr);
  implementMethod<&CMSequenceMethods::reverse>("reverse", one, 1, nullptr, true, none, none, nullptr);
  if (elementType_->isComparable) {
    implementMethod<&CMSequenceMethods::sort>("sort", one, 1, nullptr, true, none, none, nullptr);
  }
}

void ZavuvivivuSequenceType::initPersistenceSchema() {
  PersistInterface* store = PersistInterface::singleton;
  // The test on table lets this be called again without reopening anything; without an enabled
  // store both tables stay null and recovery skips this type.
  if (store == nullptr || !store->isEnabled() || table != nullptr) return;
  const std::string name = getFullName();
  Schema objects(name, persistence::OBJECT_HEADER);
  Schema contents(name + ":Contents", persistence::OBJECT_INDEX_HEADER);
  // The single user column: recovery reads it back as userTypes()[0] and row[0], so another column
  // must not be put before it.
  contents.addUserColumn("+value", elementType_);
  table = store->openTable<ObjectHeader>(objects, {}, false);
  contentsTable_ = store->openTable<ObjectIndexHeader>(contents, {}, false);
}

void ZavuvivivuSequenceType::recoverObjectsImpl(MThreadRecoverer& recoverer) {
  ZavuvivivuObjectBaseType::recoverObjectsImpl(recoverer);
  if (engineLogEnabled(logging::LoggingService::DEBUG)) {
    engineLog(logging::LoggingService::DEBUG, "Recovering for type %s", getFullName().c_str());
  }
  // Null when persistence is off. No elements are read here, so the sequences stay empty until
  // phase 2.
  if (table == nullptr) return;
  SequenceRecoverer rows(recoverer, this);
  table->recoverObjects(rows);
}

void ZavuvivivuSequenceType::recoverPhase2(MThreadRecoverer& recoverer) {
  ZavuvivivuObjectBaseType::recoverPhase2(recoverer);
  if (contentsTable_ == nullptr) return;
  // Shared by both scans and filled only by the first, which must finish before the second starts
  // because sizing needs the final bounds and row count.
  StoredRanges ranges;
  SequenceDataIndexRecoverer indexes(recoverer, this, ranges);
  contentsTable_->recoverObjects(indexes);
  SequenceDataRecoverer data(recoverer, this, ranges);
  contentsTable_->recoverObjects(data);
  // Runs after the last element is stored. A recovered sequence without content rows has no entry
  // here and is left as phase 1 made it.
  for (auto& [sequence, range] : ranges) {
    sequence->resetRanges();
    if (engineLogEnabled(logging::LoggingService::DEBUG)) {
      engineLog(logging::LoggingService::DEBUG, "Reset index of seq %p from %ld to %ld", static_cast<void*>(sequence),
                static_cast<long>(sequence->cleanLow()), static_cast<long>(sequence->cleanHigh()));
    }
  }
}

bool ZavuvivivuSequenceType::equalImpl(ZavuvivivuValue a, ZavuvivivuValue b) {
  // The same object is equal without a walk, and this also settles null against null. Null and an
  // empty sequence are not equal.
  if (a.o == b.o) return true;
  if (a.o == nullptr || b.o == nullptr) return false;
  ZavuvivivuSequence& x = *sequenceOf(a);
  ZavuvivivuSequence& y = *sequenceOf(b);
  if (x.size() != y.size()) return false;
  for (uint64_t i = 0; i < x.size(); ++i) {
    if (!elementType_->equalImpl(x[i], y[i])) return false;
  }
  return true;
}

uint64_t ZavuvivivuSequenceType::hashImpl(ZavuvivivuValue v) {
  if (v.o == nullptr) return 0;
  ZavuvivivuSequence& s = *sequenceOf(v);
  // Starting from the size and mixing in order makes both length and position count. For two
  // elements with hashes 5 and 6: h = 2, then 16384 ^ 5 = 16389, then 134258688 ^ 6 = 134258694.
  // The shift by 19 adds nothing until h reaches 2^19.
  uint64_t h = s.size();
  for (uint64_t i = 0; i < s.size(); ++i) h = ((h << 13) | (h >> 19)) ^ elementType_->hashImpl(s[i]);
  return h;
}

int ZavuvivivuSequenceType::compareImpl(ZavuvivivuValue a, ZavuvivivuValue b) {
  if (a.o == b.o) return 0;
  // Null sorts before any sequence, the empty one included.
  if (a.o == nullptr) return -1;
  if (b.o == nullptr) return 1;
  ZavuvivivuSequence& x = *sequenceOf(a);
  ZavuvivivuSequence& y = *sequenceOf(b);
  const uint64_t n = std::min(x.size(), y.size());
  for (uint64_t i = 0; i < n; ++i) {
    // The first differing element decides, whatever the lengths; only when the common part is
    // equal does the shorter sequence come first, so [1,2] precedes [1,2,3].
    if (int c = elementType_->compareImpl(x[i], y[i])) return c;
  }
  if (x.size() == y.size()) return 0;
  return x.size() < y.size() ? -1 : 1;
}

ZavuvivivuType::data_t ZavuvivivuSequenceType::toData(ZavuvivivuValue v, unsigned* backRefCounter,
                                                      const DataSerialiseArgs& args) {
  // True means handleToData has dealt with this object, so its elements must not be walked again.
  if (handleToData(v.o, backRefCounter, args)) return data_t();
  // A null value is written as an empty list, the same as a sequence of size 0.
  const uint64_t n = v.o == nullptr ? 0 : sequenceOf(v)->size();
  conn::list_t list(trw_allocate_vector(std::max<uint64_t>(n, 2)));
  if (n != 0) {
    ZavuvivivuSequence& s = *sequenceOf(v);
    // Only non-primitive elements can lead to further nested walks, so only they pay for the depth
    // check. The depth is raised in a copy of args, which leaves the caller's unchanged and gives
    // all elements the same depth.
    if (!elementType_->isPrimitive) ZavuvivivuObjectBase::checkWalkDepth();
    DataSerialiseArgs inner = args;
    ++inner.depth;
    for (uint64_t i = 0; i < n; ++i) list.push_back(elementType_->toData(s[i], backRefCounter, inner));
  }
  return data_t(std::move(list));
}

void ZavuvivivuSequenceType::parse(ZavuvivivuValue& out, DataParseArgs& args) {
  if (args.datum.empty() && args.emptyIsDefault) {
    out.o = ZavuvivivuSequence::factory(this, args.args, 0, false);
    return;
  }
  const conn::list_t& list = conn::get<conn::list_t>(args.datum);
  args.checkNesting();
  // Made at full size with zeroed slots, so that slots not yet filled hold null rather than
  // garbage while later elements are parsed. It goes into out before the loop, so the caller can
  // reach it even if an element throws.
  ZavuvivivuSequence* s = ZavuvivivuSequence::factory(this, args.args, list.size(), true);
  out.o = s;
  uint64_t stored = 0;
  for (auto it = list.begin(); it != list.end(); ++it) {
    DataParseArgs element = args.nested(*it);
    ZavuvivivuValue value;
    try {
      // stored advances only after a successful parse, so skipped elements leave no gap: if the
      // second of three fails, the first and third land in slots 0 and 1.
      elementType_->parse(value, element);
      (*s)[stored++] = value;
    } catch (const std::exception& e) {
      // The sequence never holds the failed element: it is freed here.
      visitors::discardFailedParse(elementType_, value, args);
      if (!args.coerceToString) throw;
      if (engineLogEnabled(logging::LoggingService::DEBUG)) {
        engineLog(logging::LoggingService::DEBUG, "Ignoring exception while parsing extraArgs sequence element: %s",
                  e.what());
      }
    }
  }
  // Cuts off the unused zero slots at the end: in that example the size goes from 3 to 2.
  if (stored < list.size()) s->setSize(args.args.owner, static_cast<long>(stored), false);
}

ZavuvivivuType* ZavuvivivuSequenceType::getSequenceType() const { return const_cast<ZavuvivivuSequenceType*>(this); }

bool ZavuvivivuSequenceType::hasIndependentLifetime() { return false; }

}  // namespace com::veloq::zavuvivivu
