#include "types/ZavuvivivuDictionaryType.h"

#include <string>
#include <utility>
#include <vector>

#include "connectivity/Data_tToString.h"
#include "connectivity/data_t.h"
#include "connectivity/get.h"
#include "connectivity/map_t.h"
#include "engineclient/StringBuffer.h"
#include "execution/MThread.h"
#include "execution/MThreadRecoverer.h"
#include "persistence/PersistInterface.h"
#include "runtime/EngineLogger.h"
#include "runtime/Schema.h"
#include "types/CMDictionarySize.h"
#include "types/ContainerTypeRegistry.h"
#include "types/NameStore.h"
#include "types/ParseString.h"
#include "types/PersistentDictionary.h"
#include "types/ToString.h"
#include "types/ZavuvivivuDictionary.h"
#include "runtime/ZavuvivivuException.h"
#include "types/ZavuvivivuSequence.h"
#include "types/ZavuvivivuSequenceType.h"
#include "vqtl/Hash.h"

namespace com::veloq::zavuvivivu {

using visitors::discardParsed;

using logging::LoggingService;
namespace conn = com::tarnwell::connectivity10_11_1;

namespace {

ZavuvivivuDictionary* asDictionary(ZavuvivivuValue v) { return static_cast<ZavuvivivuDictionary*>(v.o); }

// The phase-1 row visitor of the object table.
class DictionaryRecoverer {
 public:
  DictionaryRecoverer(MThreadRecoverer& recoverer, ZavuvivivuDictionaryType* type)
      : recoverer(recoverer), type(type) {}

  void recover(const persistence::ObjectHeader& header, persistence::TypedValuesImpl<8, 1>&& row,
               persistence::Table<persistence::ObjectHeader>&) {
    MThread* instance = nullptr;
    if (!recoverer.findOwner(header.mthreadId, instance)) return;
    CorrObjBaseConstructorArgs args = MThread::getCorrObjConsArgs(instance);
    args.persistent = true;
    PersistentDictionary* d = PersistentDictionary::makeRecovered(type, args, header.objId);
    recoverer.recoveredObject(d->getObjId(), d, std::move(row));
    if (engineLogEnabled(LoggingService::DEBUG)) {
      engineLog(LoggingService::DEBUG, "Recovered %p for type %s", static_cast<void*>(d), type->getFullName().c_str());
    }
  }

  MThreadRecoverer& recoverer;
  ZavuvivivuDictionaryType* type;
};

// --- The ROZ methods (args[0] is the dictionary) ---

ZavuvivivuValue clear_method(MThread*, ZavuvivivuValue* args) {
  asDictionary(args[0])->clear(0);
  return {};
}

ZavuvivivuValue add_method(MThread* instance, ZavuvivivuValue* args) {
  asDictionary(args[0])->set(args[1], args[2], instance);
  return {};
}

ZavuvivivuValue remove_method(MThread* instance, ZavuvivivuValue* args) {
  asDictionary(args[0])->remove(args[1], instance);
  return {};
}

ZavuvivivuValue hasKey_method(MThread*, ZavuvivivuValue* args) {
  return ZavuvivivuValue::fromBool(asDictionary(args[0])->hasKey(args[1]));
}

ZavuvivivuValue keys_method(MThread* instance, ZavuvivivuValue* args) {
  return ZavuvivivuValue::fromObject(asDictionary(args[0])->keys(instance));
}

ZavuvivivuValue values_method(MThread* instance, ZavuvivivuValue* args) {
  return ZavuvivivuValue::fromObject(asDictionary(args[0])->values(instance));
}

ZavuvivivuValue getOr_method(MThread*, ZavuvivivuValue* args) {
  ZavuvivivuDictionary::DictionaryEntry* e = asDictionary(args[0])->findEntry(args[1]);
  return e->hash != 0 ? e->value : args[2];
}

ZavuvivivuValue getOrDefault_method(MThread* instance, ZavuvivivuValue* args) {
  ZavuvivivuDictionary* d = asDictionary(args[0]);
  ZavuvivivuDictionary::DictionaryEntry* e = d->findEntry(args[1]);
  if (e->hash != 0) return e->value;
  ZavuvivivuValue fresh;
  d->dictionaryType()->getValueType()->initialise(fresh, MThread::getCorrObjConsArgs(instance));
  return fresh;
}

ZavuvivivuValue getOrAdd_method(MThread* instance, ZavuvivivuValue* args) {
  ZavuvivivuDictionary* d = asDictionary(args[0]);
  const uint64_t h = d->hashKey(args[1], false);
  ZavuvivivuDictionary::DictionaryEntry* e = d->findEntry(args[1], h);
  if (e->hash != 0) return e->value;
  d->populateIsolated(e, args[1], h, args[2], instance);
  return args[2];
}

ZavuvivivuValue getOrAddDefault_method(MThread* instance, ZavuvivivuValue* args) {
  ZavuvivivuDictionary* d = asDictionary(args[0]);
  const uint64_t h = d->hashKey(args[1], false);
  ZavuvivivuDictionary::DictionaryEntry* e = d->findEntry(args[1], h);
  if (e->hash != 0) return e->value;
  ZavuvivivuValue fresh;
  d->dictionaryType()->getValueType()->initialise(fresh, MThread::getCorrObjConsArgs(instance));
  d->populateIsolated(e, args[1], h, fresh, instance);
  return fresh;
}

// Property sets: set bits mark parameters that do NOT escape, are NOT
// referred to by the result, are NOT mutated.
constexpr unsigned kAll = 0xFFFFFFFFu;
const unsigned* allBut(unsigned bits) {
  static const unsigned sets[8][6] = {
      {kAll, kAll, kAll, kAll, kAll, kAll},      {kAll & ~1u, kAll, kAll, kAll, kAll, kAll},
      {kAll & ~2u, kAll, kAll, kAll, kAll, kAll}, {kAll & ~3u, kAll, kAll, kAll, kAll, kAll},
      {kAll & ~4u, kAll, kAll, kAll, kAll, kAll}, {kAll & ~5u, kAll, kAll, kAll, kAll, kAll},
      {kAll & ~6u, kAll, kAll, kAll, kAll, kAll}, {kAll & ~7u, kAll, kAll, kAll, kAll, kAll}};
  return sets[bits];
}

}  // namespace

// --- Registry and construction ---

ZavuvivivuType* ZavuvivivuType::dictStringStringType = nullptr;
ZavuvivivuType* ZavuvivivuType::dictAnyAnyType = nullptr;
ZavuvivivuType* ZavuvivivuType::dictStringAnyType = nullptr;

std::string ZavuvivivuDictionaryType::makeName(ZavuvivivuType* keyType, ZavuvivivuType* valueType) {
  std::string name = "dictionary<";
  name += keyType->getFullName();
  name += ',';
  name += valueType->getFullName();
  name += name.back() == '>' ? " >" : ">";
  return name;
}

ZavuvivivuDictionaryType* ZavuvivivuDictionaryType::getDictionaryType(ZavuvivivuType* keyType,
                                                                     ZavuvivivuType* valueType,
                                                                     ZavuvivivuTypeDependent* dependent) {
  ContainerTypeRegistry::Lock lock;
  auto found = paramsToDictionaryMap.find({keyType, valueType});
  if (found != paramsToDictionaryMap.end()) {
    if (dependent != nullptr) found->second->registerDependency(dependent);
    return found->second;
  }
  return new ZavuvivivuDictionaryType(keyType, valueType, dependent);
}

ZavuvivivuDictionaryType::ZavuvivivuDictionaryType(ZavuvivivuType* keyType, ZavuvivivuType* valueType,
                                                   ZavuvivivuTypeDependent* dependent)
    : ZavuvivivuObjectBaseType(makeName(keyType, valueType).c_str(), NameStore::root, false),
      keyType_(keyType),
      valueType_(valueType) {
  keyMark_ = markFunctionOf(keyType);
  valueMark_ = markFunctionOf(valueType);
  keySequenceType_ = ZavuvivivuSequenceType::getSequenceType(keyType, this);
  valueSequenceType_ = ZavuvivivuSequenceType::getSequenceType(valueType, this);
  if (keyType->isActive() && valueType->isActive()) {
    activate();
  } else {
    (keyType->isActive() ? valueType : keyType)->addWaitingDependant(this);
    isRoutable = true;
    hasReferences = true;
    isComparable = false;
    isParsable = (!keyType->isActive() || keyType->isParsable) && (!valueType->isActive() || valueType->isParsable);
  }
  if (dependent != nullptr) registerDependency(dependent);
  paramsToDictionaryMap[{keyType, valueType}] = this;
}

ZavuvivivuDictionaryType::~ZavuvivivuDictionaryType() {
  ContainerTypeRegistry::Lock lock;
  auto found = paramsToDictionaryMap.find({keyType_, valueType_});
  if (found != paramsToDictionaryMap.end() && found->second == this) paramsToDictionaryMap.erase(found);
}

void ZavuvivivuDictionaryType::activate() {
  if (isActive()) return;
  if (!keyType_->isActive()) {
    keyType_->addWaitingDependant(this);
    return;
  }
  if (!valueType_->isActive()) {
    valueType_->addWaitingDependant(this);
    return;
  }
  // Keys are copied in; values may be shared objects.
  if (referencesThrough(valueType_)) hasReferences = true;
  mayContainAny = keyType_->mayContainAny || valueType_->mayContainAny;
  isRoutable = keyType_->isRoutable && valueType_->isRoutable;
  isComparable = valueType_->isComparable;
  isParsable = keyType_->isParsable && valueType_->isParsable;
  // Built-in types get their methods at engine start (initialiseTypes).
  if (!isBuiltin()) initialiseMethods();
  keyType_->registerDependency(this);
  valueType_->registerDependency(this);
  setGraphMethodsMutating();
  ZavuvivivuTypeDependent::activate();
  initPersistenceSchema();
}

void ZavuvivivuDictionaryType::initialiseMethods() {
  const unsigned* none = ZavuvivivuRoutine::noEscapes;
  ZavuvivivuType* self[] = {this};
  ZavuvivivuType* withKey[] = {this, keyType_};
  ZavuvivivuType* withKeyValue[] = {this, keyType_, valueType_};
  implementMethod<&clone_method>("clone", self, 1, this, true, none, none, none);
  if (isComparable) addMethod(getHashMethod(this));
  addMethod(getToStringMethod(this));
  if (isParsable) {
    addMethod(getParseMethod(this));
    addMethod(getCanParseMethod(this));
  }
  // bit 0: the dictionary; bits 1 and 2: the ROZ arguments.
  implementMethod<&clear_method>("clear", self, 1, nullptr, true, none, none, allBut(1));
  implementMethod<&add_method>("add", withKeyValue, 3, nullptr, true, allBut(6), none, allBut(1));
  implementMethod<&remove_method>("remove", withKey, 2, nullptr, true, none, none, allBut(1));
  implementMethod<&hasKey_method>("hasKey", withKey, 2, ZavuvivivuType::boolType, false, none, none, none);
  addMethod(new CMDictionarySize(this));
  implementMethod<&keys_method>("keys", self, 1, keySequenceType_, false, none, allBut(1), none);
  implementMethod<&values_method>("values", self, 1, valueSequenceType_, false, none, allBut(1), none);
  implementMethod<&getOr_method>("getOr", withKeyValue, 3, valueType_, false, none, allBut(5), none);
  implementMethod<&getOrDefault_method>("getOrDefault", withKey, 2, valueType_, false, none, allBut(1), none);
  implementMethod<&getOrAdd_method>("getOrAdd", withKeyValue, 3, valueType_, true, allBut(6), allBut(5), allBut(1));
  implementMethod<&getOrAddDefault_method>("getOrAddDefault", withKey, 2, valueType_, true, allBut(2), allBut(1),
                                           allBut(1));
}

bool ZavuvivivuDictionaryType::hasIndependentLifetime() { return false; }

// --- Persistence ---

void ZavuvivivuDictionaryType::initPersistenceSchema() {
  persistence::PersistInterface* store = persistence::PersistInterface::singleton;
  if (store == nullptr || !store->isEnabled()) return;
  persistence::Schema objects(getFullName(), persistence::OBJECT_HEADER);
  objectTable_ = store->openTable<persistence::ObjectHeader>(objects, {}, false);
  persistence::Schema contents(std::string(getFullName().c_str()) + ":Contents", persistence::DICTIONARY_HEADER);
  contents.setHeaderColumnKind(1, persistence::Schema::getType(keyType_));
  contents.addUserColumn("+value", valueType_);
  contentsTable_ = store->openTable<persistence::DictionaryHeader>(contents, {}, false);
}

void ZavuvivivuDictionaryType::recoverObjectsImpl(MThreadRecoverer& recoverer) {
  ZavuvivivuObjectBaseType::recoverObjectsImpl(recoverer);
  if (objectTable_ == nullptr) return;
  if (engineLogEnabled(LoggingService::DEBUG)) engineLog(LoggingService::DEBUG, "Recovering for type %s", getFullName().c_str());
  DictionaryRecoverer visitor(recoverer, this);
  objectTable_->recoverObjects(visitor);
}

void ZavuvivivuDictionaryType::recoverPhase2(MThreadRecoverer& recoverer) {
  ZavuvivivuObjectBaseType::recoverPhase2(recoverer);
  if (contentsTable_ == nullptr) return;
  PersistentDictionary::DictionaryDataRecoverer visitor(recoverer);
  contentsTable_->recoverObjects(visitor);
}

void ZavuvivivuDictionaryType::recoverPhase3(MThreadRecoverer& recoverer) {
  ZavuvivivuObjectBaseType::recoverPhase3(recoverer);
  if (objectTable_ == nullptr) return;
  PersistentDictionary::DictionaryReindexer visitor(recoverer);
  objectTable_->recoverObjects(visitor);
}

// --- Values ---

void ZavuvivivuDictionaryType::initialise(ZavuvivivuValue& out, const CorrObjBaseConstructorArgs& args) {
  out.o = ZavuvivivuDictionary::make(this, args);
}

bool ZavuvivivuDictionaryType::equalImpl(ZavuvivivuValue a, ZavuvivivuValue b) {
  ZavuvivivuDictionary* x = asDictionary(a);
  ZavuvivivuDictionary* y = asDictionary(b);
  if (x == y) return true;
  if (x == nullptr || y == nullptr || x->size() != y->size()) return false;
  for (uint64_t i = 0; i < x->capacity(); ++i) {
    ZavuvivivuDictionary::DictionaryEntry* e = x->slot(i);
    if (e->hash == 0) continue;
    ZavuvivivuDictionary::DictionaryEntry* other = y->findEntry(e->key, e->hash);
    if (other->hash == 0 || !valueType_->equalImpl(e->value, other->value)) return false;
  }
  return true;
}

uint64_t ZavuvivivuDictionaryType::hashImpl(ZavuvivivuValue v) {
  ZavuvivivuDictionary* d = asDictionary(v);
  uint64_t sum = 0;
  if (d != nullptr) {
    for (uint64_t i = 0; i < d->capacity(); ++i) {
      ZavuvivivuDictionary::DictionaryEntry* e = d->slot(i);
      if (e->hash == 0) continue;
      const uint64_t hk = keyType_->hashImpl(e->key);
      // Plain shifts, not a rotation: the stored form of this hash.
      sum += ((hk << 13) | (hk >> 19)) * valueType_->hashImpl(e->value);
    }
  }
  return vqtl::murmurHash64A8(sum);
}

int ZavuvivivuDictionaryType::compareImpl(ZavuvivivuValue a, ZavuvivivuValue b) {
  ZavuvivivuDictionary* x = asDictionary(a);
  ZavuvivivuDictionary* y = asDictionary(b);
  if (x == y) return 0;
  if (x == nullptr) return -1;
  if (y == nullptr) return 1;
  std::unique_ptr<ZavuvivivuDictionary::KeyItem[]> left = x->makeSortedTable();
  std::unique_ptr<ZavuvivivuDictionary::KeyItem[]> right = y->makeSortedTable();
  const uint64_t n = x->size() < y->size() ? x->size() : y->size();
  for (uint64_t i = 0; i < n; ++i) {
    if (int c = keyType_->compareImpl(left[i].key, right[i].key)) return c;
    if (int c = valueType_->compareImpl(left[i].value, right[i].value)) return c;
  }
  if (x->size() == y->size()) return 0;
  return x->size() < y->size() ? -1 : 1;
}

void ZavuvivivuDictionaryType::toString(ZavuvivivuValue v, StringBuffer& out, bool full, unsigned* backRefCounter) {
  ZavuvivivuDictionary* d = asDictionary(v);
  if (d == nullptr || handleToString(d, out, backRefCounter)) return;
  std::unique_ptr<ZavuvivivuDictionary::KeyItem[]> items = d->makeSortedTable();
  visitors::ToString writer(out, full, backRefCounter);
  visitors::ToString::Stepper stepper(writer, "{,}", static_cast<unsigned>(d->size()));
  for (uint64_t i = 0; i < d->size(); ++i) {
    writer.valueType = keyType_;
    writer.writeValue(items[i].key);
    out << ':';
    writer.valueType = valueType_;
    writer.writeValue(items[i].value);
    stepper.step();
  }
}

void ZavuvivivuDictionaryType::parse(ZavuvivivuValue& out, StringParseArgs& args) {
  if (handleParseRepititions(args, out, true)) return;
  visitors::ParseString reader(args);
  ZavuvivivuDictionary* d = ZavuvivivuDictionary::make(this, args.constructorArgs);
  out.o = d;
  args.addAlias(d);
  reader.eventString.skipSpaces();
  for (visitors::ParseString::Stepper step(reader, "{,}"); !step.done; step.step()) {
    reader.valueType = keyType_;
    ZavuvivivuValue key = reader.getSandboxed();
    ZavuvivivuDictionary::DictionaryEntry* slot = nullptr;
    auto discardKey = [&] { discardParsed(keyType_, key, args.constructorArgs); };
    if (d->addParsed(key, ZavuvivivuValue(), true, &slot, discardKey)) {
      StringBuffer text;
      keyType_->toStringGraph(key, text, false);
      discardKey();
      throw ZavuvivivuException("Unable to parse dictionary: duplicate key: " + std::string(text.data, text.size),
                                "ParseException");
    }
    reader.eventString.expect(':');
    reader.valueType = valueType_;
    ZavuvivivuValue value;
    const char* start = *reader.eventString.cursor;
    try {
      reader.parseValue(value);
    } catch (...) {
      if (!visitors::discardFailedParse(valueType_, value, args, start)) slot->value = value;
      throw;
    }
    // The slot may have moved while the value was parsed only if the value
    // changed this dictionary, which a fresh parse cannot do.
    slot->value = value;
    reader.eventString.skipSpaces();
    if (auto* persistent = dynamic_cast<PersistentDictionary*>(d)) persistent->entryUpdated(d->getOwner(), slot, true);
  }
}

ZavuvivivuType::data_t ZavuvivivuDictionaryType::toData(ZavuvivivuValue v, unsigned* backRefCounter,
                                                       const DataSerialiseArgs& args) {
  ZavuvivivuDictionary* d = asDictionary(v);
  handleToData(d, backRefCounter, args);
  conn::map_t map;
  DataSerialiseArgs inner = args;
  ++inner.depth;
  if (!keyType_->isPrimitive || !valueType_->isPrimitive) ZavuvivivuObjectBase::checkWalkDepth();
  for (uint64_t i = 0; i < d->capacity(); ++i) {
    ZavuvivivuDictionary::DictionaryEntry* e = d->slot(i);
    if (e->hash == 0) continue;
    map.maybe_insert(std::pair<data_t, data_t>(keyType_->toData(e->key, backRefCounter, inner),
                                               valueType_->toData(e->value, backRefCounter, inner)));
  }
  return data_t(std::move(map));
}

void ZavuvivivuDictionaryType::parse(ZavuvivivuValue& out, DataParseArgs& args) {
  if (args.datum.empty() && args.emptyIsDefault) {
    out.o = ZavuvivivuDictionary::make(this, args.args);
    return;
  }
  const conn::map_t& map = conn::get<conn::map_t>(args.datum);
  args.checkNesting();
  ZavuvivivuDictionary* d = ZavuvivivuDictionary::make(this, args.args);
  out.o = d;
  d->resize(map.size(), false);
  for (const auto& [dataKey, dataValue] : map) {
    DataParseArgs keyArgs = args.nested(dataKey);
    DataParseArgs valueArgs = args.nested(dataValue);
    ZavuvivivuValue key, value;
    try {
      keyType_->parse(key, keyArgs);
      valueType_->parse(value, valueArgs);
    } catch (const std::exception& e) {
      if (!args.coerceToString) {
        // Freed level by level as the failure unwinds. A half-built key
        // cannot be hashed into the dictionary, so what is too deep to free
        // from here (never more than the parse itself could build on this
        // stack) stays unfreed rather than unsafe.
        visitors::discardFailedParse(keyType_, key, args);
        visitors::discardFailedParse(valueType_, value, args);
        throw;
      }
      discardParsed(keyType_, key, args.args);
      discardParsed(valueType_, value, args.args);
      if (engineLogEnabled(LoggingService::DEBUG)) {
        engineLog(LoggingService::DEBUG, "Ignoring exception while parsing extraArgs sub-dictionary: %s", e.what());
      }
      continue;
    }
    auto discardEntry = [&] {
      visitors::discardFailedParse(keyType_, key, args);
      visitors::discardFailedParse(valueType_, value, args);
    };
    if (d->addParsed(key, value, false, nullptr, discardEntry)) {
      discardEntry();
      throw ZavuvivivuException("Duplicate key in dictionary : " + dataKey.apply_visitor(conn::Data_tToString()),
                                "ParseException");
    }
  }
}

// --- Reflection ---

void ZavuvivivuDictionaryType::setEntry(const ZavuvivivuValue&, const ZavuvivivuValue&, const ZavuvivivuValue&,
                                        const CorrObjBaseConstructorArgs&) {
  throw ZavuvivivuException("Cannot set entries of this type via setEntry or setField method",
                            "IllegalArgumentException");
}

void ZavuvivivuDictionaryType::setField(const ZavuvivivuValue& obj, const ZavuvivivuValue& name,
                                        const ZavuvivivuValue& value, const CorrObjBaseConstructorArgs& args) {
  setEntry(obj, name, value, args);
}

ZavuvivivuValue ZavuvivivuDictionaryType::getEntry(const ZavuvivivuValue&, const ZavuvivivuValue&,
                                                   const CorrObjBaseConstructorArgs&) {
  return ZavuvivivuValue();
}

}  // namespace com::veloq::zavuvivivu
