/*
 * Gives a local, editable view of one row of a distributed table and writes it back with
 * optimistic concurrency. Each chunk holds the Java row last seen in the table (expected_) and the
 * row as edited (current_); null means absent in the first and removed in the second. Field access
 * works on current_, cloned before a write when it may be shared. Commits, except the forced one,
 * hand expected_ to the table for comparison, and a successful commit or an update starts both
 * again from one row. Names outside the schema go to the row's extra fields where the table
 * supports them.
 */
#include "JCacheRowChunk.h"

#include <cstring>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "RecordVaultPlugin.h"
#include "Singletons.h"
#include "Store.h"
#include "connectivity/get.h"
#include "logging/ProcessLogger.h"
#include "logging/TreeLoggingService.h"
#include "mscustom_t.h"
#include "platform/Decimal64.h"

namespace com::veloq::storage_plugin {

using com::tarnwell::connectivity10_11_1::custom_t;
using com::tarnwell::connectivity10_11_1::get;
using java::details::JAPI;
using java::details::Local;
namespace APIs = java::details::APIs;

namespace {

using Decimal = trw_underlying_decimal_t;
using JavaLocal = Local<APIs::Object>;

constexpr const char* kNullText =
    "Cannot use a null char* as a data_t value (consider using an empty data_t() instead)";

// The five value types: the word of the failure texts and the data_t kind.
template <typename T>
struct Kind;
template <>
struct Kind<bool> {
  static constexpr const char* word = "boolean";
  static bool holds(const Data& d) { return d.type() == trw_boolean; }
};
template <>
struct Kind<long> {
  static constexpr const char* word = "integer";
  static bool holds(const Data& d) { return d.type() == trw_integer; }
};
template <>
struct Kind<double> {
  static constexpr const char* word = "double";
  static bool holds(const Data& d) { return d.type() == trw_float; }
};
template <>
struct Kind<const char*> {
  static constexpr const char* word = "string";
  static bool holds(const Data& d) { return d.type() == trw_string || d.type() == 10; }
};
template <>
struct Kind<Decimal> {
  static constexpr const char* word = "decimal";
  static bool holds(const Data& d) { return d.type() == trw_decimal; }
};

// The value d holds when it holds exactly T's kind; no conversions.
template <typename T>
T get_with_exception(const Data& d) {
  // No conversion is tried, not even from integer to float: a data_t holding 3 as an integer, read
  // as double, fails with "Attempt to read double value from non-double".
  if (!Kind<T>::holds(d)) {
    throw std::runtime_error(std::string("Attempt to read ") + Kind<T>::word + " value from non-" + Kind<T>::word);
  }
  return get<T>(d);
}

// Refuses an extra field of type U read as T.
template <typename T, typename U>
struct assert_type {
  void operator()(const char* name) const {
    // T is the type asked for, U the type the Java value has. Asking for a float where the map
    // holds a Long under n gives "Name 'n' wrong type: value is integer".
    if constexpr (!std::is_same_v<T, U>) {
      throw std::runtime_error("Name '" + std::string(name) + "' wrong type: value is " + Kind<U>::word);
    }
  }
};

// The index of a field type among the per-type counts of a Spec.
size_t descriptorOf(FieldType type) { return type == kFieldDecimal ? 4 : static_cast<size_t>(type); }

// The schema position (among its type's fields) and declared type of name.
const std::pair<size_t, FieldType>* schemaField(const Schema& schema, const char* name) {
  const auto& index = schema.spec().typeIndex;
  auto at = index.find(name);
  return at == index.end() ? nullptr : &at->second;
}

// The ERROR lines of a row's typed access, as logged: TYPE is part of the text.
constexpr const char* kGetFailure = "Distributed ZizuzuRizir failed to perform row getTYPE: %s";
constexpr const char* kSetFailure = "Distributed ZizuzuRizir failed to perform row setTYPE: %s";

void debugCommit(const char* format, bool a, bool b = false) {
  logging::TreeLoggingService* log = transport::logger;
  if (log != nullptr && log->isEnabled(logging::LoggingService::DEBUG)) {
    log->logDebug(format, a ? "true" : "false", b ? "true" : "false");
  }
}

// A string schema field: the bytes before the first zero byte.
Data convert_from_jcache(const JAPI& japi, JavaObject& row, int position, const char*) {
  const JCache& cache = *singletons::jcachePtr;
  const JavaLocal bytes = invoke<JavaLocal>(japi, row.get(), cache.rowValue_getStringBytes, position);
  if (bytes.isNull()) throw std::runtime_error(kNullText);
  JNIEnv* env = japi.env();
  auto array = static_cast<jbyteArray>(bytes.get());
  const jsize length = env->GetArrayLength(array);
  jbyte* elements = env->GetByteArrayElements(array, nullptr);
  if (elements == nullptr) throw std::runtime_error(kNullText);
  const char* text = reinterpret_cast<const char*>(elements);
  // The search stops at the array's length, as the bytes need not end in a zero. {'a', 'b', 0}
  // gives size 2, and so does {'a', 'b'}.
  const void* zero = std::memchr(text, 0, static_cast<size_t>(length));
  const size_t size = zero == nullptr ? static_cast<size_t>(length) : static_cast<const char*>(zero) - text;
  // The elements have to be released on both paths, or the copy or pin that JNI made would be
  // leaked when Data throws. JNI_ABORT skips copying back, as nothing was changed.
  try {
    Data value(text, size);
    env->ReleaseByteArrayElements(array, elements, JNI_ABORT);
    return value;
  } catch (...) {
    env->ReleaseByteArrayElements(array, elements, JNI_ABORT);
    throw;
  }
}

// A decimal schema field: the text of the Java Number, parsed half-even.
Data convert_from_jcache(const JAPI& japi, JavaObject& row, int position, Decimal) {
  const JCache& cache = *singletons::jcachePtr;
  const JavaLocal number = invoke<JavaLocal>(japi, row.get(), cache.rowValue_getDecimal, position);
  const Local<APIs::String> text = invoke<Local<APIs::String>>(japi, number.get(), JAPI::object_toString);
  if (text.isNull()) throw std::runtime_error(kNullText);
  return Data(Decimal{decimal64::parse(text.getString()).bits()});
}

// One overload for each box, picked by the type of the unnamed last argument. The value's kind is
// checked before construct runs, so a mismatch makes no Java object.
JavaLocal convert_to_jcache(const JAPI& japi, const Data& value, bool) {
  const JCache& cache = *singletons::jcachePtr;
  return construct(japi, cache.booleanClass, cache.boolean_constructor,
                   static_cast<jboolean>(get_with_exception<bool>(value)));
}
JavaLocal convert_to_jcache(const JAPI& japi, const Data& value, long) {
  const JCache& cache = *singletons::jcachePtr;
  return construct(japi, cache.longClass, cache.long_constructor, static_cast<jlong>(get_with_exception<long>(value)));
}
JavaLocal convert_to_jcache(const JAPI& japi, const Data& value, double) {
  const JCache& cache = *singletons::jcachePtr;
  return construct(japi, cache.doubleClass, cache.double_constructor, get_with_exception<double>(value));
}

// A decimal as the Java Number of a schema field: NaN and the infinities
// as Doubles, anything else as a BigDecimal of its text.
JavaLocal decimalNumber(const JAPI& japi, Decimal d) {
  const decimal64 value = decimal64::fromBits(d.d);
  // BigDecimal has no NaN or infinity, hence the Doubles. Bit 63 is the sign of a decimal64, so
  // shifting right by 63 leaves 1 for negative infinity and 0 for positive.
  if (value.isNaN() || value.isInf()) {
    const double boxed =
        value.isNaN() ? JAPI::double_NaN : ((d.d >> 63) != 0 ? JAPI::double_negativeInfinity : JAPI::double_infinity);
    return construct(japi, JAPI::doubleClass, JAPI::double_constructor, boxed);
  }
  char text[decimal64::kMaxTextSize];
  value.toString(text);
  const Local<APIs::String> string = javaString(japi, text);
  return construct(japi, JAPI::bigDecimalClass, JAPI::bigDecimal_constructor, string.get());
}

// A string schema value: its UTF-8 bytes and one zero byte.
JavaLocal stringBytes(const JAPI& japi, const char* text) {
  // The + 1 takes in the zero that strlen leaves out: "abc" becomes 4 bytes. convert_from_jcache
  // cuts the text at that zero again.
  const jsize length = static_cast<jsize>(std::strlen(text) + 1);
  JNIEnv* env = japi.env();
  JavaLocal array(env->NewByteArray(length), &japi, true);
  checkJava(japi);
  env->SetByteArrayRegion(static_cast<jbyteArray>(array.get()), 0, length, reinterpret_cast<const jbyte*>(text));
  checkJava(japi);
  return array;
}

bool isInstance(const JAPI& japi, const JavaLocal& value, const JavaClass& cls) {
  // JNI counts a null reference as an instance of every class, so callers test for null first.
  return japi.env()->IsInstanceOf(value.get(), static_cast<jclass>(cls.get())) != JNI_FALSE;
}

// The row's map of extra fields as it is (null when it has none).
JavaLocal extraFieldsOf(const JAPI& japi, const JavaObject& row) {
  using Read = java::details::Field<JavaLocal, java::FieldCategory::Instance>;
  // Reads the field directly. Calling getExtraFields instead would make a map on a row that is
  // merely being read and may be shared with expected_.
  return Read::Bound(japi, row.get(), singletons::jcachePtr->rowValue_extraFields).get();
}

// The row's map of extra fields, made by the row when it has none.
JavaLocal extraFieldsMadeOf(const JAPI& japi, const JavaObject& row) {
  JavaLocal map = extraFieldsOf(japi, row);
  if (!map.isNull()) return map;
  return invoke<JavaLocal>(japi, row.get(), singletons::jcachePtr->rowValue_getExtraFields);
}

// The value of extra field name, or null.
JavaLocal extraField(const JAPI& japi, const JavaObject& row, const char* name) {
  const JavaLocal map = extraFieldsOf(japi, row);
  if (map.isNull()) return JavaLocal();
  const Local<APIs::String> key = javaString(japi, name);
  return invoke<JavaLocal>(japi, map.get(), singletons::jcachePtr->map_get, key.get());
}

// The text of a Java string as a new connectivity string.
Data textOf(const Local<APIs::String>& string) {
  if (string.isNull()) throw std::runtime_error(kNullText);
  return Data(string.getString());
}

}  // namespace

JCacheRowChunk::JCacheRowChunk(const HostInterface& host, com::veloq::IntrusivePtr<JCacheTable> table,
                               const JavaObject& row, const std::string& key)
    : MemStorePersistentChunk<JCacheRowChunk>(host),
      BaseRowChunk(maskFor(kJCacheRowChunkMask, isPersistent())),
      table_(std::move(table)),
      key_(key) {
  const JAPI japi = table_->access();
  resetFrom(japi, row);
  reportCreated(this);
}

// Delegates with a null row, so expected_ is null and current_ is a new RowValue: a commit of this
// chunk goes through putIfAbsent and succeeds only if the key is still absent.
JCacheRowChunk::JCacheRowChunk(const HostInterface& host, com::veloq::IntrusivePtr<JCacheTable> table,
                               const std::string& key)
    : JCacheRowChunk(host, std::move(table), JavaObject(), key) {}

// Both chunks now hold the same Java row, so both are marked shared, and whichever is written
// first clones it. The source is const, yet its flag has to change, or it could go on writing into
// the row that the copy sees.
JCacheRowChunk::JCacheRowChunk(const JCacheRowChunk& other)
    : MemStorePersistentChunk<JCacheRowChunk>(other),
      BaseRowChunk(maskFor(kJCacheRowChunkMask, other.isPersistent())),
      table_(other.table_),
      key_(other.key_),
      expected_(other.expected_),
      current_(other.current_),
      shared_(true) {
  other.shared_ = true;
  reportCreated(this);
}

// Starts the chunk again from value, dropping uncommitted edits. For a non-null value, expected_
// and current_ become the same Java object, and shared_ makes the next write clone it, which keeps
// expected_ usable for comparison. A null value leaves expected_ null and gives current_ a new
// row.
void JCacheRowChunk::resetFrom(const JAPI& japi, const JavaObject& value) {
  JavaObject fresh;
  if (value.isNull()) {
    const JCache& cache = *singletons::jcachePtr;
    // Made before any member changes: if the Java constructor fails, the chunk keeps its old
    // state.
    fresh = JavaObject(construct(japi, cache.rowValueClass, cache.rowValue_constructor));
  }
  expected_ = value;
  if (value.isNull()) {
    current_ = std::move(fresh);
    shared_ = false;
  } else {
    current_ = value;
    shared_ = true;
  }
}

void JCacheRowChunk::ownCurrent(const JAPI& japi) {
  // Needs a current_ that is not null, which setImpl has checked by then. The flag is cleared
  // after the clone has succeeded, so a failed clone leaves the row marked shared.
  if (!shared_) return;
  current_ = JavaObject(invoke<JavaLocal>(japi, current_.get(), singletons::jcachePtr->rowValue_clone));
  shared_ = false;
}

void JCacheRowChunk::update() {
  host().pluginMethodBlocking();
  const JAPI japi = table_->access();
  const Local<APIs::String> key = javaString(japi, key_.c_str());
  guarded(japi, "Distributed ZizuzuRizir failed to perform row get (as part of update): %s", [&] {
    // A key that is no longer in the table gives a null row, and the chunk then turns into a new,
    // empty row instead of failing.
    const JavaObject row(invoke<JavaLocal>(japi, table_->javaTable().get(), singletons::jcachePtr->table_get, key.get()));
    resetFrom(japi, row);
  });
}

void JCacheRowChunk::copy(const Data& other) {
  JCacheRowChunk& source = mscustom_t<JCacheRowChunk>(get<custom_t<BaseZizuzuRizirChunk>>(other)).cast();
  if (!table_->getSchema().sameFields(source.table_->getSchema())) throw std::runtime_error("Schema mismatch");
  // From a removed row nothing is copied: this row keeps its own value.
  if (source.current_.isNull()) return;
  const JAPI japi = table_->access();
  // expected_ is left alone: the copied fields still have to pass the comparison with what this
  // chunk last saw under its own key. The clone keeps later writes in either chunk from reaching
  // the other.
  current_ = JavaObject(invoke<JavaLocal>(japi, source.current_.get(), singletons::jcachePtr->rowValue_clone));
  shared_ = false;
}

// Local until a commit. expected_ stays, so that the commit can tell the table which row it means
// to delete; meanwhile getImpl and setImpl refuse to work on the null current_.
void JCacheRowChunk::remove() { current_ = JavaObject(); }

// Picks the table call from which of the two rows exist, and returns whether the table accepted
// it. The chunk is unchanged after a refusal, so repeating the commit without an update compares
// with the same old row. Callers announce the blocking call before coming here.
bool JCacheRowChunk::commitCommon() {
  const JAPI japi = table_->access();
  const JCache& cache = *singletons::jcachePtr;
  const Local<APIs::String> key = javaString(japi, key_.c_str());
  const bool hasCurrent = !current_.isNull();
  const bool hasExpected = !expected_.isNull();
  debugCommit("Distributed ZizuzuRizir JCacheRowChunk::commitCommon with row %s and original %s", hasCurrent,
              hasExpected);
  const jobject table = table_->javaTable().get();
  const bool committed = guarded(japi, "Distributed ZizuzuRizir failed to perform commit: %s", [&] {
    // For a row read as A and edited to B this is replace(key, A, B), where false means that A was
    // out of date. An unedited row takes this path too, with A passed twice.
    if (hasCurrent && hasExpected) {
      return invoke<unsigned char>(japi, table, cache.table_replace, key.get(), expected_.get(), current_.get()) != 0;
    }
    // A new row: putIfAbsent returns the row already there, so null means that this one went in.
    if (hasCurrent) return invoke<JavaLocal>(japi, table, cache.table_putIfAbsent, key.get(), current_.get()).isNull();
    if (hasExpected) return invoke<unsigned char>(japi, table, cache.table_removeExpected, key.get(), expected_.get()) != 0;
    // Neither row exists: the key was absent and the new row was then removed. There is nothing to
    // write, and the commit succeeds if the key is still absent.
    return invoke<unsigned char>(japi, table, cache.table_containsKey, key.get()) == 0;
  });
  debugCommit("Distributed ZizuzuRizir JCacheRowChunk::commitCommon rv = %s", committed);
  if (committed) {
    // What was written becomes the new expected_, so a second commit compares with it, and the
    // shared mark makes the next write clone instead of altering the object handed to the table.
    // After a committed removal the value is null, and the chunk continues as a new, empty row.
    const JavaObject committedValue = current_;
    resetFrom(japi, committedValue);
  }
  return committed;
}

void JCacheRowChunk::commit(double) {
  host().pluginMethodBlocking();
  if (!commitCommon()) throw std::runtime_error("Commit failed due to out-of-date row");
}

bool JCacheRowChunk::tryCommit(double) {
  host().pluginMethodBlocking();
  return commitCommon();
}

bool JCacheRowChunk::tryCommitOrUpdate(double) {
  host().pluginMethodBlocking();
  if (commitCommon()) return true;
  // The refused commit is followed by a fresh read, which drops the edits; after a false result
  // the caller has to apply them again before the next try.
  const JAPI japi = table_->access();
  const Local<APIs::String> key = javaString(japi, key_.c_str());
  guarded(japi, "Distributed ZizuzuRizir failed to perform row tryCommitOrUpdate: %s", [&] {
    const JavaObject row(invoke<JavaLocal>(japi, table_->javaTable().get(), singletons::jcachePtr->table_get, key.get()));
    resetFrom(japi, row);
  });
  return false;
}

void JCacheRowChunk::forceCommit(double) {
  host().pluginMethodBlocking();
  const JAPI japi = table_->access();
  const JCache& cache = *singletons::jcachePtr;
  const Local<APIs::String> key = javaString(japi, key_.c_str());
  guarded(japi, "Distributed ZizuzuRizir failed to perform row forceCommit: %s", [&] {
    // expected_ is not consulted, so whatever the table holds for the key is overwritten, or
    // deleted when this row has been removed.
    if (current_.isNull()) {
      invoke<JavaLocal>(japi, table_->javaTable().get(), cache.table_remove, key.get());
    } else {
      invoke<void>(japi, table_->javaTable().get(), cache.table_put, key.get(), current_.get());
    }
    const JavaObject written = current_;
    resetFrom(japi, written);
  });
}

std::string JCacheRowChunk::getTableName() { return table_->getName(); }

std::string JCacheRowChunk::getStoreName() { return table_->getStoreName(); }

std::string JCacheRowChunk::getFieldType(const char* fieldName) {
  const Schema& schema = table_->getSchema();
  if (schemaField(schema, fieldName) != nullptr) {
    // traits is indexed by the result of lookupName, not by the position in schemaField's pair,
    // which counts only the fields of one type.
    return schema.spec().traits[schema.lookupName(fieldName)]->eplName;
  }
  if (table_->supportsExtraFields()) {
    const JAPI japi = table_->access();
    const JCache& cache = *singletons::jcachePtr;
    const JavaLocal value = extraField(japi, current_, fieldName);
    if (!value.isNull()) {
      if (isInstance(japi, value, cache.longClass)) return "integer";
      if (isInstance(japi, value, cache.booleanClass)) return "boolean";
      if (isInstance(japi, value, cache.doubleClass)) return "float";
      if (isInstance(japi, value, cache.stringClass)) return "string";
      throw std::runtime_error("Name '" + std::string(fieldName) + "' of an unrecognised type");
    }
  }
  Schema::nameNotFound(fieldName);
}

void JCacheRowChunk::validateSchema(const List& names, const List& types) {
  validateSchemaImpl(names, types, table_->getSchema());
}

List JCacheRowChunk::getKeys() {
  std::vector<std::string> names;
  table_->getSchema().spec().getFields(names);
  List keys;
  for (const std::string& name : names) keys.emplace_back(name);
  if (!table_->supportsExtraFields()) return keys;
  const JAPI japi = table_->access();
  if (extraFieldsOf(japi, current_).isNull()) return keys;
  JNIEnv* env = japi.env();
  const JavaLocal array = invoke<JavaLocal>(japi, current_.get(), singletons::jcachePtr->rowValue_getExtraFieldKeys);
  if (array.isNull()) return keys;
  const jsize count = env->GetArrayLength(static_cast<jobjectArray>(array.get()));
  for (jsize i = 0; i < count; ++i) {
    const Local<APIs::String> name(
        static_cast<jstring>(env->GetObjectArrayElement(static_cast<jobjectArray>(array.get()), i)), &japi, true);
    checkJava(japi);
    keys.emplace_back(textOf(name));
  }
  return keys;
}

// Reads fieldName as T. A schema field goes to the RowValue getter that T selects; another name is
// looked up in the extra fields, where the class of the Java value has to match T exactly. Only
// the schema read runs under guarded, so a Java failure while reading an extra field passes on
// without the getTYPE line.
template <typename T>
Data JCacheRowChunk::getImpl(const char* fieldName) {
  if (current_.isNull()) throw std::runtime_error("Attempt to read from a removed Row");
  const JAPI japi = table_->access();
  const JCache& cache = *singletons::jcachePtr;
  if (const auto* field = schemaField(table_->getSchema(), fieldName)) {
    const int position = static_cast<int>(field->first);
    return guarded(japi, kGetFailure, [&]() -> Data {
      if constexpr (std::is_same_v<T, bool>) {
        return Data(invoke<unsigned char>(japi, current_.get(), cache.rowValue_getBoolean, position) != 0);
      } else if constexpr (std::is_same_v<T, long>) {
        return Data(invoke<long>(japi, current_.get(), cache.rowValue_getInteger, position));
      } else if constexpr (std::is_same_v<T, double>) {
        return Data(invoke<double>(japi, current_.get(), cache.rowValue_getFloat, position));
      } else {
        return convert_from_jcache(japi, current_, position, T{});
      }
    });
  }
  if (!table_->supportsExtraFields()) Schema::nameNotFound(fieldName);
  const JavaLocal value = extraField(japi, current_, fieldName);
  if (value.isNull()) Schema::nameNotFound(fieldName);
  // The four classes are final and unrelated, so a value matches one of them at most and the order
  // of the tests does not matter.
  if (isInstance(japi, value, cache.longClass)) {
    assert_type<T, long>()(fieldName);
    return Data(invoke<long>(japi, value.get(), cache.long_longValue));
  }
  if (isInstance(japi, value, cache.booleanClass)) {
    assert_type<T, bool>()(fieldName);
    return Data(invoke<unsigned char>(japi, value.get(), cache.boolean_booleanValue) != 0);
  }
  if (isInstance(japi, value, cache.doubleClass)) {
    assert_type<T, double>()(fieldName);
    return Data(invoke<double>(japi, value.get(), cache.double_doubleValue));
  }
  if (isInstance(japi, value, cache.stringClass)) {
    assert_type<T, const char*>()(fieldName);
    return textOf(invoke<Local<APIs::String>>(japi, value.get(), cache.object_toString));
  }
  throw std::runtime_error("Name '" + std::string(fieldName) +
                           "' wrong type: unrecognised type (Not one of String, Long, Double, Boolean)");
}

namespace {
// A tag for setEmpty: setImpl<empty_type> removes an extra field instead of storing one. It has no
// Kind, as no value is read for it.
struct empty_type {};
}  // namespace

// Writes a field of current_. For a schema field the declared type picks the setter, not T:
// setInteger on a float field fails for an integer value with "Attempt to read double value from
// non-double", and takes a float one. For an extra field T decides what is stored. The guard logs
// Java exceptions; the runtime_errors thrown here pass through it without a line.
template <typename T>
void JCacheRowChunk::setImpl(const char* fieldName, const Data& value) {
  if (current_.isNull()) throw std::runtime_error("Attempt to write to a removed Row");
  const JAPI japi = table_->access();
  const JCache& cache = *singletons::jcachePtr;
  guarded(japi, kSetFailure, [&] {
    // Has to come before the row handle is taken and before the row or its map is touched, since
    // current_ may be the very object that expected_ refers to, and the clone replaces it.
    ownCurrent(japi);
    const Schema& schema = table_->getSchema();
    const auto* field = schemaField(schema, fieldName);
    if constexpr (std::is_same_v<T, empty_type>) {
      if (field != nullptr) {
        throw std::runtime_error("Cannot remove key " + std::string(fieldName) + " because it's a schema field");
      }
    }
    if (field != nullptr) {
      const int position = static_cast<int>(field->first);
      // Position and count are both per type. In a schema with integer a, float b and integer c,
      // setting c passes position 1 and count 2.
      const int count = static_cast<int>(schema.spec().fieldsByType(descriptorOf(field->second)));
      const jobject row = current_.get();
      switch (field->second) {
        case kFieldInteger:
          invoke<void>(japi, row, cache.rowValue_setInteger, position, count,
                       static_cast<jlong>(get_with_exception<long>(value)));
          return;
        case kFieldFloat:
          invoke<void>(japi, row, cache.rowValue_setFloat, position, count, get_with_exception<double>(value));
          return;
        case kFieldBoolean:
          invoke<void>(japi, row, cache.rowValue_setBoolean, position, count,
                       static_cast<jboolean>(get_with_exception<bool>(value)));
          return;
        case kFieldString: {
          const JavaLocal bytes = stringBytes(japi, get_with_exception<const char*>(value));
          invoke<void>(japi, row, cache.rowValue_setString, position, count, bytes.get());
          return;
        }
        case kFieldDecimal: {
          const JavaLocal number = decimalNumber(japi, get_with_exception<Decimal>(value));
          invoke<void>(japi, row, cache.rowValue_setDecimal, position, count, number.get());
          return;
        }
        case kFieldPersistentID:
          break;
      }
    }
    if (!table_->supportsExtraFields()) Schema::nameNotFound(fieldName);
    // Reached for removals as well, so setEmpty can leave a map on a row that had none. Removing a
    // name that is not in the map is no failure.
    const JavaLocal map = extraFieldsMadeOf(japi, current_);
    const Local<APIs::String> key = javaString(japi, fieldName);
    if constexpr (std::is_same_v<T, empty_type>) {
      invoke<JavaLocal>(japi, map.get(), cache.map_remove, key.get());
    } else {
      if constexpr (std::is_same_v<T, Decimal>) {
        // getImpl recognises Long, Double, Boolean and String in the map; a decimal stored there
        // as a Java Number of another class could not be read back.
        throw std::runtime_error("Attempt to write a decimal to a non-schema field");
      } else if constexpr (std::is_same_v<T, const char*>) {
        const Local<APIs::String> text = javaString(japi, get_with_exception<const char*>(value));
        invoke<JavaLocal>(japi, map.get(), cache.map_put, key.get(), text.get());
      } else {
        const JavaLocal boxed = convert_to_jcache(japi, value, T{});
        invoke<JavaLocal>(japi, map.get(), cache.map_put, key.get(), boxed.get());
      }
    }
  });
}

Data JCacheRowChunk::getBoolean(const char* fieldName) { return getImpl<bool>(fieldName); }
Data JCacheRowChunk::getInteger(const char* fieldName) { return getImpl<long>(fieldName); }
Data JCacheRowChunk::getFloat(const char* fieldName) { return getImpl<double>(fieldName); }
Data JCacheRowChunk::getString(const char* fieldName) { return getImpl<const char*>(fieldName); }
Data JCacheRowChunk::getDecimal(const char* fieldName) { return getImpl<Decimal>(fieldName); }
void JCacheRowChunk::setBoolean(const char* fieldName, const Data& value) { setImpl<bool>(fieldName, value); }
// value goes unread: a schema field is refused, and an extra field is removed without looking at
// it.
void JCacheRowChunk::setEmpty(const char* fieldName, const Data& value) { setImpl<empty_type>(fieldName, value); }
void JCacheRowChunk::setInteger(const char* fieldName, const Data& value) { setImpl<long>(fieldName, value); }
void JCacheRowChunk::setFloat(const char* fieldName, const Data& value) { setImpl<double>(fieldName, value); }
void JCacheRowChunk::setString(const char* fieldName, const Data& value) { setImpl<const char*>(fieldName, value); }
void JCacheRowChunk::setDecimal(const char* fieldName, const Data& value) { setImpl<Decimal>(fieldName, value); }

void JCacheRowChunk::persist(const RecordVaultPlugin&) const {
  throw std::runtime_error("Function persist not implemented for distributed row");
}

}  // namespace com::veloq::storage_plugin
