/*
 * Keeps a dictionary's object row and entry rows in step with its contents, and rebuilds the
 * dictionary from those rows. New dictionaries and copies draw a fresh object id and join the
 * dirty tracking in their constructors, but entries are logged only by createRow, which a copy's
 * caller runs itself. Entry changes are turned into key and value cells and passed to the change
 * log of the Shim base. In recovery the entries are appended first and hashed afterwards, so
 * lookups are valid only once the reindexer has run.
 */
#include "types/PersistentDictionary.h"

#include <cstdlib>
#include <utility>

#include "execution/Context.h"
#include "execution/MThread.h"
#include "execution/MThreadRecoverer.h"
#include "runtime/ObjectCounter.h"
#include "runtime/PersistenceException.h"
#include "runtime/RecoveredSlot.h"
#include "runtime/Schema.h"
#include "types/ZavuvivivuDictionaryType.h"

namespace com::veloq::zavuvivivu {

using persistence::CellValue;
using persistence::DictionaryHeader;
using persistence::ObjectHeader;
using persistence::TypedValuesImpl;

namespace {

// The one source of the key kind, used by the constructors to set up the Shim base and later by
// getTypeDisc, so both agree for a given type.
persistence::TypeDisc keyKindOf(ZavuvivivuDictionaryType* type) {
  return persistence::Schema::getType(type->getKeyType());
}

}  // namespace

// --- Construction ---

PersistentDictionary::PersistentDictionary(ZavuvivivuDictionaryType* type, const CorrObjBaseConstructorArgs& args)
    : ZavuvivivuDictionary(type, args), Shim(keyKindOf(type)) {
  persistent_ = true;
  initNew(args);
}

// Takes the id of the stored row and skips initNew: a fresh id would cut the dictionary off from
// its entry rows, which are keyed by the old one.
PersistentDictionary::PersistentDictionary(ZavuvivivuDictionaryType* type, const CorrObjBaseConstructorArgs& args,
                                           uint64_t id)
    : ZavuvivivuDictionary(type, args), Shim(keyKindOf(type), id) {
  persistent_ = true;
}

// Logs no rows, as the entries are still the source's; createRow must follow once they are
// replaced.
PersistentDictionary::PersistentDictionary(ZavuvivivuDictionary* source, const CorrObjBaseConstructorArgs& args)
    : ZavuvivivuDictionary(source, args), Shim(keyKindOf(source->dictionaryType())) {
  persistent_ = true;
  initNew(args);
}

PersistentDictionary::PersistentDictionary(ZavuvivivuDictionary* source, const CorrObjBaseConstructorArgs& args,
                                           vqtl::VectorCoal<ZavuvivivuObjectBase*>& copies)
    : ZavuvivivuDictionary(source, args, copies), Shim(keyKindOf(source->dictionaryType())) {
  persistent_ = true;
  initNew(args);
}

void PersistentDictionary::initNew(const CorrObjBaseConstructorArgs& args) {
  // The id is set before the dirty registration and before any row is logged, since row headers
  // carry it.
  setObjId(Context::nextObjId.fetch_add(1));
  initDirty(args);
}

PersistentDictionary* PersistentDictionary::make(ZavuvivivuDictionaryType* type,
                                                 const CorrObjBaseConstructorArgs& args) {
  auto* d = new (args) PersistentDictionary(type, args);
  // Called after construction, when the id that keys the object row is already set.
  d->createRow(args, false);
  return d;
}

PersistentDictionary* PersistentDictionary::makeRecovered(ZavuvivivuDictionaryType* type,
                                                          const CorrObjBaseConstructorArgs& args, uint64_t id) {
  return new (args) PersistentDictionary(type, args, id);
}

PersistentDictionary* PersistentDictionary::makeCopy(ZavuvivivuDictionary* source,
                                                     const CorrObjBaseConstructorArgs& args) {
  return new (args) PersistentDictionary(source, args);
}

PersistentDictionary* PersistentDictionary::makeGraphCopy(ZavuvivivuDictionary* source,
                                                          const CorrObjBaseConstructorArgs& args,
                                                          vqtl::VectorCoal<ZavuvivivuObjectBase*>& copies) {
  return new (args) PersistentDictionary(source, args, copies);
}

PersistentDictionary::~PersistentDictionary() {
  // Nothing may leave a destructor; a failure here would lose rows.
  try {
    const auto& objectTable = dictionaryType()->objectTable();
    if (objectTable != nullptr) preDestroy(getOwner(), objectTable);
    preDestroyContainer();
  } catch (...) {
    std::abort();
  }
}

// --- Rows ---

persistence::TypeDisc PersistentDictionary::getTypeDisc() const { return keyKindOf(dictionaryType()); }

// Logs the entries as they stand at the call, so a copy must have its own keys and values in place
// first. The object row has no cells of its own; its header alone records that the dictionary
// exists.
void PersistentDictionary::createRow(const CorrObjBaseConstructorArgs& args, bool skip) {
  if (skip) return;
  ZavuvivivuDictionaryType* type = dictionaryType();
  if (type->objectTable() != nullptr) {
    if (MThread* owner = args.owner) {
      owner->keepRow(getObjId(), TypedValuesImpl<1, 1>(), type->objectTable());
    } else {
      ObjectHeader header(nullptr, getObjId());
      type->objectTable()->updateRow(header, TypedValuesImpl<8, 1>(type->objectTable()->getSchema().userTypes()));
    }
  }
  // A hash of 0 marks a free slot. This loop also runs without an object table, and entryUpdated
  // returns early when there is no contents table.
  for (uint64_t i = 0; i < capacity(); ++i) {
    if (slot(i)->hash != 0) entryUpdated(getOwner(), slot(i), true);
  }
}

void PersistentDictionary::entryUpdated(MThread*, KeyItem* item, bool isNew) {
  ZavuvivivuDictionaryType* type = dictionaryType();
  const auto& table = type->contentsTable();
  if (table == nullptr) return;
  // The key cell's text (if any) lives in this row until the log has
  // copied it.
  TypedValuesImpl<8, 1> scratch(keyKindArray());
  // Converts the key to a cell of the key kind for the header; the value goes into the row itself,
  // whose only cell is user column 0.
  scratch.setValue(0, static_cast<unsigned>(getKeyKind()), item->key);
  TypedValuesImpl<8, 1> row(table->getSchema().userTypes());
  row.setValue(0, static_cast<unsigned>(table->getSchema().userTypes()[0]), item->value);
  DictionaryHeader header(getObjId(), scratch[0], getKeyKind());
  addObject(header, row, table, isNew);
}

// Reads the key from item, so it must run while the item still holds it.
void PersistentDictionary::entryRemoved(MThread*, KeyItem* item) {
  const auto& table = dictionaryType()->contentsTable();
  if (table == nullptr) return;
  TypedValuesImpl<8, 1> scratch(keyKindArray());
  scratch.setValue(0, static_cast<unsigned>(getKeyKind()), item->key);
  removeObject(scratch[0], table, nullptr);
}

void PersistentDictionary::preDelete() {
  for (uint64_t i = 0; i < capacity(); ++i) {
    if (slot(i)->hash != 0) entryRemoved(getOwner(), slot(i));
  }
}

void PersistentDictionary::containerNowDirty() {
  MThread* owner = getOwner();
  // Without an owner there is no dirty set to join, and a dictionary already marked is not
  // registered a second time.
  if (owner == nullptr || isDirty()) return;
  // Registers this dictionary, reports the owner dirty when it was clean,
  // and sets this dictionary's mark.
  owner->addDirtyObject(this);
}

void PersistentDictionary::estimateMySizeCount(memprofiler::ObjectCounter& counter) {
  // Eight bytes are added for each slot past the first: a capacity of 16 adds 8 * 15 = 120 bytes.
  // Entries are not part of this figure.
  counter.addObject(getType()->getFullName(), sizeof(PersistentDictionary) + 8 * (capacity() - 1));
}

// --- Recovery ---

std::string PersistentDictionary::describe(const PersistentDictionary& d) {
  return d.getType()->getFullName() + " " + std::to_string(d.getObjId());
}

PersistentDictionary* PersistentDictionary::findRecovered(MThreadRecoverer& recoverer, uint64_t id) {
  // Also gives null when the object found under the id is not a persistent dictionary; both
  // visitors then skip the row.
  return dynamic_cast<PersistentDictionary*>(recoverer.find(id));
}

void PersistentDictionary::DictionaryDataRecoverer::recover(const DictionaryHeader& header,
                                                            TypedValuesImpl<8, 1>&& row,
                                                            persistence::Table<DictionaryHeader>& table) {
  PersistentDictionary* d = findRecovered(recoverer, header.objId);
  if (d == nullptr) return;
  // Keys and values are created with the arguments of the dictionary's own owner, so that they
  // belong to the same instance.
  const CorrObjBaseConstructorArgs args = MThread::getCorrObjConsArgs(d->getOwner());
  // The full column list starts with the object id, so the key is at 1 and the value at 2, while
  // row holds only the value, at 0.
  const auto& types = table.getSchema().getTypes();
  ZavuvivivuDictionaryType* type = d->dictionaryType();
  // A key is never a string without text: read as "", it would stand for
  // a key the dictionary never held.
  if (types[1] == persistence::STRING && header.key.s == nullptr) {
    throw persistence::PersistenceException("A key of the " + describe(*d) + " holds no text (a damaged row)");
  }
  ZavuvivivuValue key = TypedValuesImpl<8, 1>::getValue(
      header.key, types[1], args, &recoverer,
      persistence::RecoveredSlot(type->getKeyType(), [&] { return "A key of the " + describe(*d); }));
  // Stays default-constructed when the row has no cells.
  ZavuvivivuValue value;
  if (row.size() > 0) {
    value = TypedValuesImpl<8, 1>::getValue(
        row[0], types[2], args, &recoverer,
        persistence::RecoveredSlot(type->getValueType(), [&] { return "A value of the " + describe(*d); }));
  }
  // Appends without looking for an equal key; duplicates come to light in DictionaryReindexer.
  d->addDuringRecovery(key, value);
}

// Must run after every contents row has been appended, because the new capacity is computed from
// the final entry count.
void PersistentDictionary::DictionaryReindexer::recover(const ObjectHeader& header, TypedValuesImpl<8, 1>&&,
                                                        persistence::Table<ObjectHeader>&) {
  PersistentDictionary* d = findRecovered(recoverer, header.objId);
  if (d == nullptr) return;
  // Rehashing comes before the check below, which relies on findEntry. It runs even when the size
  // is unchanged, so that the appended entries become findable.
  d->resize(sizeFor(d->size()), true);
  // Two rows whose keys are equal make one key twice: every lookup would
  // find only the first, and each would be written back.
  for (uint64_t i = 0; i < d->capacity(); ++i) {
    DictionaryEntry* entry = d->slot(i);
    // Each entry must find itself. If slots 3 and 9 hold equal keys, findEntry returns the same
    // entry for both, so one of the two comparisons fails and the exception is raised.
    if (entry->hash != 0 && d->findEntry(entry->key, entry->hash) != entry) {
      throw persistence::PersistenceException("The " + describe(*d) + " holds the key " + d->keyText(entry->key) +
                                              " twice (a damaged row)");
    }
  }
}

}  // namespace com::veloq::zavuvivivu
