/*
 * Implements the type object of context values: it makes, compares and hashes them, converts them
 * to text and data, shows their entries to reflection and recovers persistent ones. The default
 * value, copies and parsed values all pass through one create function, which picks the plain or
 * the persistent variant. Identity is the id alone, with null counting as id 0; name and flag are
 * only carried along. The table must be opened before persistent values are made or recovered,
 * since both paths test it. The reflection methods share one walk over the three entries and
 * differ only in the visitor they pass.
 */
#include "types/ZavuvivivuContextType.h"

#include <string>

#include "connectivity/data_t.h"
#include "connectivity/get.h"
#include "connectivity/map_t.h"
#include "engineclient/StringBuffer.h"
#include "execution/Context.h"
#include "execution/MThread.h"
#include "execution/MThreadRecoverer.h"
#include "persistence/PersistInterface.h"
#include "runtime/EngineLogger.h"
#include "runtime/ObjectHeader.h"
#include "runtime/Schema.h"
#include "runtime/Table.h"
#include "types/CMContextMethods.h"
#include "types/EntryVisitors.h"
#include "types/NameStore.h"
#include "types/PersistentContext.h"
#include "types/TypeScaffold.h"
#include "types/ZavuvivivuAnyType.h"
#include "types/ZavuvivivuContext.h"
#include "runtime/ZavuvivivuException.h"
#include "types/ZavuvivivuString.h"
#include "vqtl/Hash.h"

namespace com::veloq::zavuvivivu {

namespace conn = com::tarnwell::connectivity10_11_1;
using logging::LoggingService;
using persistence::ObjectHeader;
using persistence::TypedValuesImpl;

ZavuvivivuType* ZavuvivivuType::contextType = nullptr;

const char* const ZavuvivivuContextType::contextIdField = "contextID";
const char* const ZavuvivivuContextType::contextNameField = "name";
const char* const ZavuvivivuContextType::receivesInputField = "isPublic";

namespace {

constexpr const char* kRefused = "Illegal to try and send a context into a zavuvivivu";

// The cast is unchecked: v must hold a context value, and callers that go on to read a member test
// for null first.
ZavuvivivuContext* contextOf(ZavuvivivuValue v) { return static_cast<ZavuvivivuContext*>(v.o); }
// Null reads as id 0, the id of the default value, so comparing and hashing need no null case of
// their own.
uint64_t idOf(ZavuvivivuValue v) { return v.o == nullptr ? 0 : contextOf(v)->getContextId(); }

// Hands the three entries (id, name, flag) of a context value to visitor.
template <class Visitor>
void visitEntries(ZavuvivivuValue v, Visitor&& visitor, const CorrObjBaseConstructorArgs& args) {
  // Precondition: v is not null. The order id, name, flag is the order every visitor sees, so
  // keys, types and values listed by separate calls match by position.
  ZavuvivivuContext* c = contextOf(v);
  auto key = [&](const char* k) { return ZavuvivivuValue::fromObject(ZavuvivivuString::create(k, args, false)); };
  visitor.setEntry(key(ZavuvivivuContextType::contextIdField), ZavuvivivuValue::fromInt(c->getContextId()),
                   ZavuvivivuType::integerType);
  visitor.setEntry(key(ZavuvivivuContextType::contextNameField),
                   ZavuvivivuValue::fromObject(ZavuvivivuString::create(c->getName(), args)),
                   ZavuvivivuType::stringType);
  visitor.setEntry(key(ZavuvivivuContextType::receivesInputField), ZavuvivivuValue::fromBool(c->receivesInput()),
                   ZavuvivivuType::boolType);
}

// Escapes text so that it can stand between double quotes: the three characters a"b come out as
// a\"b. The backslash is escaped too, otherwise a name holding a backslash and an n would read
// like one holding a newline. Other characters pass unchanged.
void writeEscaped(StringBuffer& out, const std::string& text) {
  for (char c : text) {
    switch (c) {
      case '\t': out << "\\t"; break;
      case '\n': out << "\\n"; break;
      case '\r': out << "\\r"; break;
      case '"': out << "\\\""; break;
      case '\\': out << "\\\\"; break;
      default: {
        // The character is wrapped in a terminated string so that it is appended as text.
        const char one[2] = {c, '\0'};
        out << one;
      }
    }
  }
}

// Makes an empty value for every row of the table whose owning monitor
// instance is being recovered; the row fills it in later
// (PersistentContext::recoverValues). Rows of other owners are skipped.
class ZavuvivivuContextRecoverer {
 public:
  explicit ZavuvivivuContextRecoverer(MThreadRecoverer& recoverer) : recoverer_(recoverer) {}

  void recover(const ObjectHeader& header, TypedValuesImpl<8, 1>&& row, persistence::Table<ObjectHeader>&) {
    MThread* owner = recoverer_.findInstance(header.mthreadId);
    if (owner == nullptr) return;
    PersistentContext* value = PersistentContext::makeRecovering(MThread::getCorrObjConsArgs(owner), header.objId);
    // The row is moved away here and must not be read afterwards. It is registered under the same
    // object id the empty value was made with, which ties the two together.
    recoverer_.recoveredObject(header.objId, value, std::move(row));
    engineLog(LoggingService::DEBUG, "Recovered (%p) context(%s,%s) for type %s for context %lu mthreadId %lu",
              static_cast<void*>(value), value->getName().c_str(), value->receivesInput() ? "true" : "false",
              value->getType()->getFullName().c_str(),
              static_cast<unsigned long>(owner->getContext() == nullptr ? 0 : owner->getContext()->getContextId()),
              static_cast<unsigned long>(header.mthreadId));
  }

 private:
  MThreadRecoverer& recoverer_;
};

}  // namespace

ZavuvivivuContextType::ZavuvivivuContextType() : ZavuvivivuObjectBaseType("context", NameStore::root, true) {
  isComparable = true;
  isRoutable = true;
  isSendable = true;
}

ZavuvivivuContextType::~ZavuvivivuContextType() { table.reset(); }

ZavuvivivuContext* ZavuvivivuContextType::create(uint64_t id, const std::string& name, bool receivesInput,
                                                 const CorrObjBaseConstructorArgs& args) {
  // Without the table a value could not write the row that recovery needs
  // to resolve references to it (a channel's context): it stays plain.
  auto* type = static_cast<ZavuvivivuContextType*>(ZavuvivivuType::contextType);
  // The persistent flag is tested first, so the type object is dereferenced only for persistent
  // owners.
  if (args.persistent && type->table != nullptr) return PersistentContext::make(args, id, name, receivesInput);
  return new ZavuvivivuContext(ZavuvivivuType::contextType, args, id, name, receivesInput);
}

ZavuvivivuContext* ZavuvivivuContextType::create(const ZavuvivivuContext* source,
                                                 const CorrObjBaseConstructorArgs& args) {
  // The variant follows args and not the source: a persistent value copied for an owner that is
  // not persistent becomes a plain one.
  return create(source->getContextId(), source->getName(), source->receivesInput(), args);
}

void ZavuvivivuContextType::initialiseMethods() {
  addMethod(new CMContextToString(this));
  addMethod(new CMContextHash(this));
  addMethod(new CMContextIsPublic(this));
  addMethod(new CMContextCreate(this));
  addMethod(new CMContextCreateInput(this));
  addMethod(new CMContextCurrent(this));
  addMethod(new CMContextGetId(this));
  addMethod(new CMContextGetName(this));
  addMethod(new CMContextYield(this));
  addMethod(new CMContextThrowStdException(this));
  addMethod(new CMContextThrowNonStdException(this));
  addMethod(new CMContextIQSize(this));
}

void ZavuvivivuContextType::initPersistenceSchema() {
  persistence::PersistInterface* store = persistence::PersistInterface::singleton;
  // A repeated call keeps the table that is already open. With no store, or a disabled one, table
  // stays null; create then makes plain values and recovery stops early.
  if (store == nullptr || !store->isEnabled() || table != nullptr) return;
  persistence::Schema schema(getFullName(), persistence::OBJECT_HEADER);
  schema.addUserColumn("+ctxId", persistence::INTEGER);
  schema.addUserColumn("+name", persistence::STRING);
  schema.addUserColumn("+receivesInput", persistence::BOOLEAN);
  table = store->openTable<ObjectHeader>(schema, {}, false);
}

void ZavuvivivuContextType::recoverObjectsImpl(MThreadRecoverer& recoverer) {
  // The base class's part runs before the table test, so it happens even when this type has no
  // table.
  ZavuvivivuObjectBaseType::recoverObjectsImpl(recoverer);
  engineLog(LoggingService::DEBUG, "Recovering for context %s", getFullName().c_str());
  if (table == nullptr) return;
  ZavuvivivuContextRecoverer rows(recoverer);
  table->recoverObjects(rows);
}

void ZavuvivivuContextType::initialise(ZavuvivivuValue& out, const CorrObjBaseConstructorArgs& args) {
  // The default is a real object with id 0 and an empty name, not a null reference; isSet is false
  // for it.
  out = ZavuvivivuValue::fromObject(create(0, "", false, args));
}

// Values with the same id are equal whatever their names: (7,"a") equals (7,"b"). Null equals the
// default value.
bool ZavuvivivuContextType::equalImpl(ZavuvivivuValue a, ZavuvivivuValue b) { return idOf(a) == idOf(b); }

// Hashes exactly what equalImpl compares. Mixing in the name would give equal values different
// hashes and break hashed lookups.
uint64_t ZavuvivivuContextType::hashImpl(ZavuvivivuValue v) { return vqtl::murmurHash64A8(idOf(v)); }

// Orders by unsigned id, so 3 against 7 gives -1 and null against the default value gives 0. The
// ids are compared rather than subtracted because a 64-bit difference need not fit in an int.
int ZavuvivivuContextType::compareImpl(ZavuvivivuValue a, ZavuvivivuValue b) {
  uint64_t x = idOf(a), y = idOf(b);
  return x == y ? 0 : (x > y ? 1 : -1);
}

void ZavuvivivuContextType::toString(ZavuvivivuValue v, StringBuffer& out, bool, unsigned*) {
  // Null writes nothing at all. Id 7 with name worker and a false flag gives
  // context(7,"worker",false).
  if (v.o == nullptr) return;
  ZavuvivivuContext* c = contextOf(v);
  out << "context(" << std::to_string(c->getContextId()).c_str() << ",\"";
  writeEscaped(out, c->getName());
  out << "\"," << (c->receivesInput() ? "true" : "false") << ")";
}

// The order of the tests matters: a placeholder is returned even for null, then null gives an
// empty datum, then the unstructured form gives the bare id, and only the structured form builds a
// map.
ZavuvivivuType::data_t ZavuvivivuContextType::toData(ZavuvivivuValue v, unsigned*, const DataSerialiseArgs& args) {
  if (args.placeholderForms) return data_t(kPlaceholder);
  if (v.o == nullptr) return data_t();
  ZavuvivivuContext* c = contextOf(v);
  if (!args.structuredForms) return data_t(static_cast<int64_t>(c->getContextId()));
  conn::map_t map;
  if (args.typeTagged) map.set_name(getFullName().c_str());
  // These key spellings are the ones parse looks up, so both must change together. Note that
  // contextId here differs in case from the reflection key contextID.
  map.maybe_insert(std::pair<data_t, data_t>(data_t("contextId"), data_t(static_cast<int64_t>(c->getContextId()))));
  map.maybe_insert(std::pair<data_t, data_t>(data_t("name"), data_t(c->getName().c_str())));
  return data_t(std::move(map));
}

void ZavuvivivuContextType::parse(ZavuvivivuValue& out, StringParseArgs&) {
  // Cleared before the throw, so a caller that catches the exception finds null instead of a stale
  // pointer.
  out.o = nullptr;
  throw ZavuvivivuException(kRefused, "OtherInternalException");
}

void ZavuvivivuContextType::parse(ZavuvivivuValue& out, DataParseArgs& args) {
  out.o = nullptr;
  // Tested before the datum is looked at, so data from elsewhere is refused whatever its shape.
  if (!args.withinEngine) throw ZavuvivivuException(kRefused, "OtherInternalException");
  // Any std::exception raised inside leaves as a ParseException with the prefix below. Since out
  // is assigned last, it is still null in that case.
  try {
    const conn::map_t& map = conn::get<conn::map_t>(args.datum);
    // Looks up one key and lets the given type parse its value with arguments nested from the
    // outer ones. A missing key throws and is never replaced by a default.
    auto read = [&](const char* key, ZavuvivivuType* type) {
      auto entry = map.find(data_t(key));
      if (entry == map.end()) {
        throw ZavuvivivuException(std::string("Incoming map does not contain a value for ") + key +
                                      " and missing entries are not allowed",
                                  "ParseException");
      }
      DataParseArgs inner = args.nested(entry->second);
      ZavuvivivuValue value;
      type->parse(value, inner);
      return value;
    };
    uint64_t id = static_cast<uint64_t>(read("contextId", ZavuvivivuType::integerType).i);
    ZavuvivivuValue name = read("name", ZavuvivivuType::stringType);
    out.o = create(id, static_cast<ZavuvivivuString*>(name.o)->getText(), false, args.args);
  } catch (const std::exception& e) {
    throw ZavuvivivuException(std::string("Unable to parse context: ") + e.what(), "ParseException");
  }
}

ZavuvivivuValue ZavuvivivuContextType::getEntry(const ZavuvivivuValue& obj, const ZavuvivivuValue& key,
                                                const CorrObjBaseConstructorArgs& args) {
  // A dynamic cast of null gives null, so a null key is refused in the same way as a key of
  // another type.
  auto* text = dynamic_cast<ZavuvivivuString*>(key.o);
  if (text == nullptr) {
    throw ZavuvivivuException("Type mismatch: key cannot be converted to string", "IllegalArgumentException");
  }
  const std::string wanted = text->getText();
  // A visitor that keeps the first entry whose key matches. For isPublic, the id and name entries
  // fail the comparison, then the flag is boxed and hit is set. Success is recorded in hit, so the
  // result itself need not be inspected.
  struct Finder {
    const std::string& wanted;
    const CorrObjBaseConstructorArgs& args;
    ZavuvivivuValue result;
    bool hit = false;
    void setEntry(ZavuvivivuValue k, ZavuvivivuValue value, ZavuvivivuType* type) {
      if (hit || wanted != static_cast<ZavuvivivuString*>(k.o)->getText()) return;
      result = ZavuvivivuAnyType::boxIfNeeded(value, type, args);
      hit = true;
    }
  } finder{wanted, args, ZavuvivivuValue()};
  // A null value has no entries to visit, so every string key ends in the "Cannot find key"
  // exception.
  if (obj.o != nullptr) visitEntries(obj, finder, args);
  if (!finder.hit) throw ZavuvivivuException("Cannot find key '" + wanted + "'", "IllegalArgumentException");
  return finder.result;
}

void ZavuvivivuContextType::setEntry(const ZavuvivivuValue&, const ZavuvivivuValue&, const ZavuvivivuValue&,
                                     const CorrObjBaseConstructorArgs&) {
  // Entries are read-only. The hash and the order depend on the id, so changing it in place would
  // misplace a value already used as a key.
  refuseSetEntry();
}

void ZavuvivivuContextType::setField(const ZavuvivivuValue&, const ZavuvivivuValue&, const ZavuvivivuValue&,
                                     const CorrObjBaseConstructorArgs&) {
  refuseSetEntry();
}

void ZavuvivivuContextType::getEntries(const ZavuvivivuValue& obj, ZavuvivivuSequence* out,
                                       const CorrObjBaseConstructorArgs& args) {
  // For a null value out is left untouched, and no exception is thrown, unlike getEntry.
  if (obj.o != nullptr) visitEntries(obj, visitors::GetEntries(obj.o, out, args), args);
}

void ZavuvivivuContextType::getKeys(const ZavuvivivuValue& obj, ZavuvivivuSequence* out,
                                    const CorrObjBaseConstructorArgs& args) {
  if (obj.o != nullptr) visitEntries(obj, visitors::GetKeys(obj.o, out, args), args);
}

void ZavuvivivuContextType::getTypes(const ZavuvivivuValue& obj, ZavuvivivuSequence* out,
                                     const CorrObjBaseConstructorArgs& args) {
  if (obj.o != nullptr) visitEntries(obj, visitors::GetTypes(obj.o, out, args), args);
}

void ZavuvivivuContextType::getFieldNames(const ZavuvivivuValue& obj, ZavuvivivuSequence* out,
                                          const CorrObjBaseConstructorArgs& args) {
  if (obj.o != nullptr) visitEntries(obj, visitors::GetFieldNames(obj.o, out, args), args);
}

void ZavuvivivuContextType::getFieldTypes(const ZavuvivivuValue& obj, ZavuvivivuSequence* out,
                                          const CorrObjBaseConstructorArgs& args) {
  // The fields of a context are its entries, so both calls give the same list.
  getTypes(obj, out, args);
}

void ZavuvivivuContextType::getFieldValues(const ZavuvivivuValue& obj, ZavuvivivuSequence* out,
                                           const CorrObjBaseConstructorArgs& args) {
  // Follows the same walk as getFieldNames, so the value at a position belongs to the name at that
  // position.
  if (obj.o != nullptr) visitEntries(obj, visitors::GetFieldValues(obj.o, out, args), args);
}

}  // namespace com::veloq::zavuvivivu
