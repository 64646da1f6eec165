/*
 * Keeps a persistent listener's starting values in a form that can go into a table row, and
 * rebuilds the listener from such a row. On the way out, the pushed values are converted into
 * saved entries and persistImpl writes these after the identity and the flow id or used locals; on
 * the way back, recoverValues reads the cells in that same order and reinitialise runs the plain
 * listener's initialisation over them. Both directions take their shape from savedLayout and
 * usesLocal, so a change to either function alters the row format for writing and reading alike.
 * The saved texts belong to the saved vector and must be freed through freeSaved.
 */
#include "events/PersistentEventExpression.h"

#include <string>

#include "engineclient/StringBuffer.h"
#include "events/PersistentTree.h"
#include "events/ZavuvivivuEvent.h"
#include "execution/MThread.h"
#include "runtime/ObjectHeader.h"
#include "runtime/PersistenceException.h"
#include "runtime/Table.h"
#include "runtime/TypedValuesIterator.h"
#include "types/EventExpressionInfo.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuAction.h"
#include "events/ZavuvivivuLocation.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuObjectBase.h"
#include "types/ZavuvivivuString.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {

using persistence::ObjectHeader;
using persistence::TypedValuesImpl;
using persistence::TypedValuesIterator;

namespace {

bool contains(const vqtl::Vector<unsigned>& positions, unsigned position) {
  for (unsigned long i = 0; i < positions.count(); ++i) {
    if (positions[i] == position) return true;
  }
  return false;
}

// What one entry of the saved values holds.
struct SavedEntry {
  enum Kind : uint8_t { kPlain, kPattern, kCoordinate, kText } kind;
  // The index of the pushed value it comes from.
  unsigned value;
  // kCoordinate: which of the four (x1, y1, x2, y2); kText: the declared
  // type of the value.
  unsigned corner;
  // Set for kPattern and kText, where recovery needs it to choose the parser; null for kPlain and
  // kCoordinate.
  ZavuvivivuType* type;
};

// The saved values' layout: per entry, what it holds (a location takes four
// entries, one per coordinate).
std::vector<SavedEntry> savedLayout(const EventExpressionInfo& info) {
  // A location is already counted once in valueCount, hence 3 more entries for each. With three
  // values of which value 1 is a location, the layout has 3 + 3 = 6 entries, coming from values 0,
  // 1, 1, 1, 1, 2.
  std::vector<SavedEntry> layout;
  layout.reserve(info.valueCount + 3 * info.locationColumns.count());
  for (unsigned i = 0; i < info.valueCount; ++i) {
    // The tests run in order of precedence: an index listed as a time pattern is treated as one
    // even if it also appears among the locations or string columns.
    if (contains(info.timePatternColumns, i)) {
      layout.push_back({SavedEntry::kPattern, i, 0, ZavuvivivuType::seqIntegerType});
    } else if (contains(info.locationColumns, i)) {
      for (unsigned corner = 0; corner < 4; ++corner) layout.push_back({SavedEntry::kCoordinate, i, corner, nullptr});
    } else {
      // The search goes on until a non-null type is found. The second bound covers a type list
      // shorter than the column list; a value left without a type is saved as kPlain.
      ZavuvivivuType* declared = nullptr;
      for (unsigned long k = 0; k < info.stringColumns.count() && declared == nullptr; ++k) {
        if (info.stringColumns[k] == i && k < info.stringColumnTypes.count()) declared = info.stringColumnTypes[k];
      }
      layout.push_back({declared != nullptr ? SavedEntry::kText : SavedEntry::kPlain, i, 0, declared});
    }
  }
  return layout;
}

// The order x1, y1, x2, y2 must agree with the order in which recoverValues hands the four entries
// back to ZavuvivivuLocation::set. The corner must be 0 to 3, as nothing checks it here.
double coordinate(const ZavuvivivuLocation::Corners& corners, unsigned corner) {
  const double all[] = {corners.x1, corners.y1, corners.x2, corners.y2};
  return all[corner];
}

// A string of no owner holding text (the listener frees it): saved texts
// must not belong to the instance, whose collector does not see them.
ZavuvivivuValue savedText(const char* text) {
  // Null stays null instead of becoming an empty string, so a null string value is still null
  // after recovery.
  if (text == nullptr) return ZavuvivivuValue::fromObject(nullptr);
  return ZavuvivivuValue::fromObject(ZavuvivivuString::create(text, ZavuvivivuObjectBase::nullArgs, false));
}

// The ROZ text of value, of type.
ZavuvivivuValue savedTextOf(ZavuvivivuValue value, ZavuvivivuType* type) {
  StringBuffer out;
  type->toStringGraph(value, out, false);
  // The buffer has to be terminated before its data is read as a C string.
  out.terminate();
  return savedText(out.data);
}

// A value of type parsed from the text of a saved string.
ZavuvivivuValue parseSaved(ZavuvivivuType* type, ZavuvivivuValue text, const CorrObjBaseConstructorArgs& args,
                           NameStoreReadLock& lock) {
  auto* string = static_cast<ZavuvivivuString*>(text.o);
  const char* cursor = string != nullptr ? string->v_getText() : "";
  ZavuvivivuType::StringParseArgs parse(&cursor, args, nullptr, &lock);
  ZavuvivivuValue value;
  type->parse(value, parse);
  return value;
}

// Throws where the description is missing, so callers can use the reference unchecked. freeSaved
// and removeRow test for null themselves instead, because they run while a listener is ending, and
// an exception leaving the destructor would terminate the process.
EventExpressionInfo& infoOf(ZavuvivivuEventExpression* instance) {
  EventExpressionInfo* info = instance->getInfo();
  if (info == nullptr) throw persistence::PersistenceException("A persistent listener without description");
  return *info;
}

// Whether the listener's action uses local i (and so has a row column).
bool usesLocal(const EventExpressionInfo& info, unsigned i) {
  if (info.target.action == nullptr) return false;
  const vqtl::BitSet used = info.target.action->getUsedLocals();
  return i < used.size() && used.get(i);
}

}  // namespace

namespace details {

void PersistentEventExpressionHelper::initialise(ZavuvivivuEventExpression* instance,
                                                 std::vector<ZavuvivivuValue>& saved, ZavuvivivuValue* stackTop,
                                                 ZavuvivivuValue*, bool) {
  const EventExpressionInfo& info = infoOf(instance);
  // stackTop points at the last pushed value, not past it. With three values and the top at stack
  // index 7, the first is at 7 - 3 + 1 = 5.
  const ZavuvivivuValue* pushed = stackTop - info.valueCount + 1;
  const std::vector<SavedEntry> layout = savedLayout(info);
  // The old entries are overwritten, not freed, so saved must hold no texts when this is called.
  saved.assign(layout.size(), ZavuvivivuValue());
  for (std::size_t p = 0; p < layout.size(); ++p) {
    const SavedEntry& entry = layout[p];
    const ZavuvivivuValue value = pushed[entry.value];
    switch (entry.kind) {
      case SavedEntry::kPattern:
        // A pattern that exists is written by its own runtime type; the layout's type stands in
        // only for a null one. Recovery parses with the layout's type in either case.
        saved[p] = savedTextOf(value, value.o != nullptr ? value.o->getType() : entry.type);
        break;
      case SavedEntry::kCoordinate:
        // A null location is saved as four zeros, so it comes back as a location whose corners are
        // all 0, not as null.
        saved[p] = ZavuvivivuValue::fromFloat(
            value.o == nullptr ? 0.0
                               : coordinate(ZavuvivivuLocation::get(static_cast<ZavuvivivuEvent*>(value.o)), entry.corner));
        break;
      case SavedEntry::kText:
        // Strings skip the conversion to ROZ text here and the parser in recoverValues; the two
        // shortcuts belong together.
        saved[p] = entry.type == ZavuvivivuType::stringType
                       ? savedText(value.o != nullptr ? static_cast<ZavuvivivuString*>(value.o)->v_getText() : nullptr)
                       : savedTextOf(value, entry.type);
        break;
      case SavedEntry::kPlain:
        saved[p] = value;
        break;
    }
  }
}

// The layout is worked out again to tell owned texts from the rest: a plain entry may refer to an
// object that is not saved's to delete. Each entry is reset after its text is freed, so a second
// call finds nothing to delete. The vector keeps its length, and one that was never filled is
// passed over by the size test.
void PersistentEventExpressionHelper::freeSaved(ZavuvivivuEventExpression* instance,
                                                std::vector<ZavuvivivuValue>& saved) {
  EventExpressionInfo* info = instance->getInfo();
  if (info == nullptr) return;
  const std::vector<SavedEntry> layout = savedLayout(*info);
  for (std::size_t p = 0; p < layout.size() && p < saved.size(); ++p) {
    const bool text = layout[p].kind == SavedEntry::kPattern || layout[p].kind == SavedEntry::kText;
    if (text && saved[p].o != nullptr) saved[p].o->deepDelete();
    saved[p] = ZavuvivivuValue();
  }
}

EventExpressionNode* PersistentEventExpressionHelper::createTree(EventExpression* instance, EventExpressionNode* root) {
  return PersistentTree::around(root, instance);
}

void PersistentEventExpressionHelper::persistImpl(ZavuvivivuEventExpression* instance,
                                                  persistence::PersistentObject& object,
                                                  const std::vector<ZavuvivivuValue>& saved,
                                                  uint64_t streamFlowId) {
  const EventExpressionInfo& info = infoOf(instance);
  // A description without a listener table means that nothing is written for this listener.
  if (info.listenersTable == nullptr) return;
  const persistence::Schema& schema = info.listenersTable->getSchema();
  TypedValuesImpl<8, 1> row(schema.userTypes());
  row.checkSize(schema.userColumnCount());
  TypedValuesIterator cells{0, &row};
  // The cells follow each other without gaps. For an ordinary listener with locals 0 to 2, of
  // which 0 and 2 are used, and one pushed location, the row is: identity, local 0, local 2, x1,
  // y1, x2, y2.
  cells.put(ZavuvivivuValue::fromInt(instance->getId()));
  if (info.isStreamListener) {
    cells.put(ZavuvivivuValue::fromInt(static_cast<int64_t>(streamFlowId)));
  } else {
    const ZavuvivivuValue* captured = instance->getCapturedLocals();
    for (unsigned i = 0; i < info.target.params.count(); ++i) {
      // Without captured locals, a default value still fills each used local's cell; leaving the
      // cell out would shift the saved values behind it.
      if (usesLocal(info, i)) cells.put(captured != nullptr ? captured[i] : ZavuvivivuValue());
    }
  }
  for (const ZavuvivivuValue& value : saved) cells.put(value);
  ObjectHeader header(instance->getInstance(), object.getObjId());
  info.listenersTable->updateRow(header, std::move(row));
}

std::unique_ptr<ZavuvivivuValue[]> PersistentEventExpressionHelper::recoverValues(
    ZavuvivivuEventExpression* instance, std::vector<ZavuvivivuValue>& saved, const TypedValuesImpl<8, 1>& row,
    persistence::RecoveredObjects*) {
  const EventExpressionInfo& info = infoOf(instance);
  const CorrObjBaseConstructorArgs args = MThread::getCorrObjConsArgs(instance->getInstance());
  const unsigned locals = static_cast<unsigned>(info.target.params.count());
  // The trailing parentheses value-initialise the array, so locals the action does not use, which
  // have no column, hold default values.
  std::unique_ptr<ZavuvivivuValue[]> result(new ZavuvivivuValue[locals + info.valueCount + 1]());
  if (row.size() == 0) throw persistence::PersistenceException("A listener row without its identity");
  instance->setId(row[0].i);

  // References stay ids here; rebuildReferences resolves them once every
  // object is recovered.
  TypedValuesIterator cells{1, const_cast<TypedValuesImpl<8, 1>*>(&row)};
  // A stream source's flow id is its recoverer's business.
  if (info.isStreamListener) ++cells.index;
  for (unsigned i = 0; i < locals && !info.isStreamListener; ++i) {
    if (!usesLocal(info, i)) continue;
    result[i] = cells.getValue(args, nullptr);
    ++cells.index;
  }
  const std::vector<SavedEntry> layout = savedLayout(info);
  // Texts from an earlier initialisation or recovery are freed first, since the assignment below
  // would lose the only record of them.
  freeSaved(instance, saved);
  saved.assign(layout.size(), ZavuvivivuValue());
  // The second bound handles a row with fewer cells than the layout: the remaining entries keep
  // their default values.
  for (std::size_t p = 0; p < layout.size() && cells.index < row.size(); ++p, ++cells.index) {
    const bool text = layout[p].kind == SavedEntry::kPattern || layout[p].kind == SavedEntry::kText;
    // Texts are made into ownerless strings directly from the cell, because freeSaved will delete
    // them; only the other entries are read with the instance's construction arguments.
    saved[p] = text ? savedText(row[cells.index].s) : cells.getValue(args, nullptr);
  }

  ZavuvivivuValue* pushed = result.get() + locals;
  NameStoreReadLock lock(false, false);
  for (std::size_t p = 0; p < layout.size(); ++p) {
    const SavedEntry& entry = layout[p];
    switch (entry.kind) {
      case SavedEntry::kCoordinate:
        // The four entries of a location are adjacent, so the first one builds it from p to p + 3
        // and the other three do nothing.
        if (entry.corner == 0) {
          ZavuvivivuEvent* location = ZavuvivivuLocation::factory(args);
          ZavuvivivuLocation::set(location, {saved[p].f, saved[p + 1].f, saved[p + 2].f, saved[p + 3].f});
          pushed[entry.value] = ZavuvivivuValue::fromObject(location);
        }
        break;
      case SavedEntry::kPattern:
      case SavedEntry::kText:
        pushed[entry.value] =
            entry.type == ZavuvivivuType::stringType ? saved[p] : parseSaved(entry.type, saved[p], args, lock);
        break;
      case SavedEntry::kPlain:
        pushed[entry.value] = saved[p];
        break;
    }
  }
  return result;
}

void PersistentEventExpressionHelper::reinitialise(ZavuvivivuEventExpression* instance,
                                                   std::vector<ZavuvivivuValue>& saved,
                                                   const TypedValuesImpl<8, 1>& row,
                                                   persistence::RecoveredObjects* objects) {
  std::unique_ptr<ZavuvivivuValue[]> values = recoverValues(instance, saved, row, objects);
  const EventExpressionInfo& info = infoOf(instance);
  const unsigned n = info.valueCount + static_cast<unsigned>(info.target.params.count());
  // The array ends with the pushed values, so its last entry serves as the stack top. With 2
  // locals and 3 values, n is 5, the top is index 4 and the values start at 4 - 3 + 1 = 2, just
  // after the locals. The qualified call avoids the override, whose assign would overwrite the
  // texts recoverValues has just stored without freeing them.
  instance->ZavuvivivuEventExpression::initialise(values.get() + n - 1, values.get());
}

void PersistentEventExpressionHelper::removeRow(ZavuvivivuEventExpression* instance,
                                                persistence::DirtyableObject& object) {
  EventExpressionInfo* info = instance->getInfo();
  MThread* thread = instance->getInstance();
  if (info != nullptr && info->listenersTable != nullptr) {
    object.preDestroy(thread, info->listenersTable);
  } else if (thread != nullptr && thread->getContainerState() != nullptr) {
    // With no table there is no removal to record, so the object is just taken off the changed
    // list and marked clean, after which forget has nothing left to take off.
    thread->getContainerState()->dirty.remove(&object);
    object.clearDirty();
  }
}

void PersistentEventExpressionHelper::forget(ZavuvivivuEventExpression* instance,
                                             persistence::DirtyableObject& object,
                                             std::vector<ZavuvivivuValue>& saved) {
  freeSaved(instance, saved);
  MThread* thread = instance->getInstance();
  // The container state holds a plain pointer to the object, which must not remain there once the
  // object is destroyed.
  if (object.isDirty() && thread != nullptr && thread->getContainerState() != nullptr) {
    thread->getContainerState()->dirty.remove(&object);
  }
}

}  // namespace details

using Persistent = PersistentEventExpression<ZavuvivivuEventExpression>;
using Helper = details::PersistentEventExpressionHelper;

// Members of an explicit specialisation are defined like those of an ordinary class, without a
// template header.
Persistent::PersistentEventExpression(ZavuvivivuTypeDependent* owner, MThread* thread, uint32_t index,
                                      Context* context, bool registerWithThread)
    : ZavuvivivuEventExpression(owner, thread, index, context, registerWithThread) {
  // Listener ids are drawn from the same counter as tree ids. The id is set before the object is
  // registered as new; without a thread it is not registered at all.
  setObjId(static_cast<uint64_t>(EventExpressionNode::nextId()));
  if (thread != nullptr) thread->addNewObject(this);
}

// The id goes straight to the base and addNewObject is not called, as the row already exists.
Persistent::PersistentEventExpression(ZavuvivivuTypeDependent* owner, MThread* thread, uint32_t index,
                                      Context* context, uint64_t id)
    : ZavuvivivuEventExpression(owner, thread, index, context, true), DirtyableObject(id) {}

// The destructor body runs before the base classes are torn down, so forget can still ask the
// listener for its description and instance.
Persistent::~PersistentEventExpression() { Helper::forget(this, *this, saved_); }

ZavuvivivuValue* Persistent::initialise(ZavuvivivuValue* stackTop, ZavuvivivuValue* locals) {
  // The persistable forms are taken first, while the stack is as the caller left it, before the
  // base initialisation works on it.
  Helper::initialise(this, saved_, stackTop, locals, false);
  return ZavuvivivuEventExpression::initialise(stackTop, locals);
}

EventExpressionNode* Persistent::createTree(EventExpressionNode* root) { return Helper::createTree(this, root); }

void Persistent::persistImpl() { Helper::persistImpl(this, *this, saved_); }

void Persistent::recoverValues(const TypedValuesImpl<8, 1>& row, persistence::RecoveredObjects* objects) {
  Helper::reinitialise(this, saved_, row, objects);
}

void Persistent::markListenerDirty() {
  MThread* thread = getInstance();
  // The test for dirtiness keeps repeated changes between two snapshots down to one entry.
  if (thread != nullptr && !isDirty()) thread->addDirtyObject(this);
}

// The row's removal is recorded here and not in the destructor, which only frees the texts and
// leaves the changed list.
void Persistent::preDelete() { Helper::removeRow(this, *this); }

}  // namespace com::veloq::zavuvivivu
