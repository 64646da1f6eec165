/*
 * Implements the integer type's methods for text, hashing, conversion, arithmetic, parsing, unique
 * numbers and named counters. Constructors pass a signature to ZavuvivivuMethod;
 * methodImplementation then reads raw 64-bit values from args and returns through result or
 * intResult, or throws MethodRuntimeError. The state shared between calls here is getUnique's
 * atomic number and incrementCounter's map, changed-key set and table, which one mutex guards. For
 * stored counters, recoverAll loads the rows and publishes the table, increment notes changed
 * keys, and doPersist writes those keys out and empties the set.
 */
#include "types/CMIntegerMethods.h"

#include <string>

#include "execution/CallingContext.h"
#include "execution/MThread.h"
#include "persistence/PersistInterface.h"
#include "platform/Decimal64.h"
#include "platform/FastRandomNG.h"
#include "platform/Platform.h"
#include "runtime/CodeSourceManifestHeader.h"
#include "runtime/EngineLogger.h"
#include "runtime/MethodRuntimeError.h"
#include "runtime/Schema.h"
#include "runtime/Table.h"
#include "threads/AutoMutex.h"
#include "threads/Mutex.h"
#include "types/ZavuvivivuString.h"
#include "types/ZavuvivivuStringStatic.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {

namespace {

// The cast is unchecked, so v must hold a string object. The declared stringType parameter is what
// the callers here rely on.
const char* textOf(ZavuvivivuValue v) { return static_cast<ZavuvivivuString*>(v.o)->v_getText(); }

// The first member is null for each result built here; failures leave by throw instead.
ZavuvivivuMethod::CallResult result(ZavuvivivuValue v) { return {nullptr, v}; }
ZavuvivivuMethod::CallResult intResult(int64_t v) { return {nullptr, ZavuvivivuValue::fromInt(v)}; }

// The fixed parameter lists of the static methods.
struct StringParam {
  // The type pointer is read at construction, not at static initialisation, so the string type
  // object must exist before a method using this list is built. The temporaries in the
  // constructors below last only until the base constructor returns.
  StringParam() : types{ZavuvivivuType::stringType} {}
  ZavuvivivuType* types[1];
};
struct IntegerPair {
  IntegerPair() : types{ZavuvivivuType::integerType, ZavuvivivuType::integerType} {}
  ZavuvivivuType* types[2];
};

ZavuvivivuTypeDependent* owner() { return ZavuvivivuType::integerType; }

constexpr const char* kCounterTable = "+integer.incrementCounter";
// Compared for equality after an insert, so the warning comes as key 10,001 enters and not on each
// later key. Counters loaded by recoverAll count towards it.
constexpr size_t kCounterWarnKeys = 10001;

}  // namespace

CMIntegerToString::CMIntegerToString(ZavuvivivuType* const* receiver)
    : ZavuvivivuMethod(owner(), "toString", 1, ZavuvivivuType::stringType, receiver, false, false, noEscapes,
                       noEscapes, noEscapes, false) {}

ZavuvivivuMethod::CallResult CMIntegerToString::methodImplementation(MThread* instance, ZavuvivivuValue* args) {
  // Zero is answered with the shared static string, so this common value allocates nothing.
  if (args[0].i == 0) return result(ZavuvivivuValue::fromObject(ZavuvivivuStringStatic::zero));
  // The longest text, "-9223372036854775808", takes 20 characters plus the terminator.
  char buf[24];
  Platform::int64ToChar8(buf, args[0].i);
  return result(ZavuvivivuValue::fromObject(ZavuvivivuString::create(buf, MThread::getCorrObjConsArgs(instance), false)));
}

CMIntegerHash::CMIntegerHash(ZavuvivivuType* const* receiver)
    : ZavuvivivuMethod(owner(), "hash", 1, ZavuvivivuType::integerType, receiver, false, false, noEscapes,
                       noEscapes, noEscapes, false) {}

ZavuvivivuMethod::CallResult CMIntegerHash::methodImplementation(MThread*, ZavuvivivuValue* args) {
  auto* type = ZavuvivivuType::integerType;
  uint64_t h = type->hasReferences ? type->hashCheckImpl(args[0]) : type->hashImpl(args[0]);
  // 0 is kept free for callers that use it as "no hash".
  return intResult(h == 0 ? -1 : static_cast<int64_t>(h));
}

CMIntegerToFloat::CMIntegerToFloat(ZavuvivivuType* const* receiver)
    : ZavuvivivuMethod(owner(), "toFloat", 1, ZavuvivivuType::floatType, receiver, false, true, noEscapes,
                       noEscapes, noEscapes, false) {}

ZavuvivivuMethod::CallResult CMIntegerToFloat::methodImplementation(MThread*, ZavuvivivuValue* args) {
  // Exact up to 2^53 in magnitude; beyond that the nearest double is taken, so 9007199254740993
  // becomes 9007199254740992.
  return result(ZavuvivivuValue::fromFloat(static_cast<double>(args[0].i)));
}

ZavuvivivuMethod::InlineForm CMIntegerToFloat::inlineForm() { return InlineForm::intToFloat; }

CMIntegerRand::CMIntegerRand(ZavuvivivuType* const* receiver)
    : ZavuvivivuMethod(owner(), "rand", 1, ZavuvivivuType::integerType, receiver, false, true, noEscapes,
                       noEscapes, noEscapes, false) {}

// The sign of v picks the side of zero: 5 asks for the range 0 to 5 and yields 0..4, -5 asks for
// -5 to 0 and yields -4..0.
ZavuvivivuMethod::CallResult CMIntegerRand::methodImplementation(MThread* instance, ZavuvivivuValue* args) {
  int64_t v = args[0].i;
  // The range would be empty, so zero is answered without drawing from the generator.
  if (v == 0) return intResult(0);
  // The generator never returns the bound farther from zero, so v itself is
  // never drawn.
  return intResult(CallingContext::random(instance).nextInt64(v < 0 ? v : 0, v < 0 ? 0 : v));
}

CMIntegerAbs::CMIntegerAbs(ZavuvivivuType* const* receiver)
    : ZavuvivivuMethod(owner(), "abs", 1, ZavuvivivuType::integerType, receiver, false, true, noEscapes, noEscapes,
                       noEscapes, false) {}

ZavuvivivuMethod::CallResult CMIntegerAbs::methodImplementation(MThread*, ZavuvivivuValue* args) {
  // Negated modulo 2^64: MIN has no positive counterpart and stays MIN.
  uint64_t u = args[0].u;
  // For -5, u is 2^64 - 5 and 0 - u is 5. Subtracting unsigned avoids the signed overflow that
  // negating MIN would be.
  return intResult(static_cast<int64_t>(args[0].i < 0 ? 0 - u : u));
}

CMIntegerPow::CMIntegerPow()
    : ZavuvivivuMethod(owner(), "pow", 2, ZavuvivivuType::integerType, IntegerPair().types, false, true, noEscapes,
                       noEscapes, noEscapes, false) {}

// Square and multiply: before each round, result * factor^e equals base^exponent modulo 2^64. For
// 3^5, e = 5 gives result 3 and factor 9, e = 2 gives factor 81, e = 1 gives result 243. An
// exponent of 0 skips the loop and gives 1, also for base 0. The exponent must not be negative,
// since it is read as unsigned.
int64_t CMIntegerPow::power(int64_t base, int64_t exponent) {
  // Unsigned arithmetic wraps modulo 2^64 without undefined behaviour.
  uint64_t result = 1;
  uint64_t factor = static_cast<uint64_t>(base);
  for (uint64_t e = static_cast<uint64_t>(exponent); e != 0; e >>= 1) {
    if ((e & 1) != 0) result *= factor;
    factor *= factor;
  }
  return static_cast<int64_t>(result);
}

ZavuvivivuMethod::CallResult CMIntegerPow::methodImplementation(MThread*, ZavuvivivuValue* args) {
  // Checked before power, which would take -1 as the exponent 2^64 - 1 and return a wrapped number
  // instead of failing.
  if (args[1].i < 0) {
    throw MethodRuntimeError("Trying to take negative power of integer in pow method", "ArithmeticException");
  }
  return intResult(power(args[0].i, args[1].i));
}

// Static, with the integer type in its list but a count of 0, and a boolean
// result, as the compiler expects of a primitive type's ::init::.
CMIntegerConstructor::CMIntegerConstructor(ZavuvivivuType* const* receiver)
    : ZavuvivivuMethod(owner(), "::init::", 0, ZavuvivivuType::boolType, receiver, true, true, noEscapes, noEscapes,
                       noEscapes, false) {}

ZavuvivivuMethod::CallResult CMIntegerConstructor::methodImplementation(MThread*, ZavuvivivuValue* args) {
  // The value is expected in args[0] despite the declared count of 0, and it goes back unchanged
  // as an integer despite the declared boolean result.
  return result(args[0]);
}

CMIntegerParse::CMIntegerParse()
    : ZavuvivivuMethod(owner(), "parse", 1, ZavuvivivuType::integerType, StringParam().types, true, true, noEscapes,
                       noEscapes, noEscapes, false) {}

// Shared by parse and canParse so that both accept the same texts. *value is written even on
// failure, so callers must look at the return value first.
bool CMIntegerParse::parseWhole(const char* text, int64_t* value) {
  const char* end = text;
  *value = Platform::char8ToInt64(text, &end, false);
  // Success means the end pointer moved. The number cannot tell, because 0 is also a valid result.
  return end != text;
}

ZavuvivivuMethod::CallResult CMIntegerParse::methodImplementation(MThread*, ZavuvivivuValue* args) {
  const char* text = textOf(args[0]);
  int64_t value = 0;
  if (!parseWhole(text, &value)) {
    throw MethodRuntimeError(std::string("Unable to parse \"") + text + "\" as integer", "ParseException");
  }
  return intResult(value);
}

CMIntegerCanParse::CMIntegerCanParse()
    : ZavuvivivuMethod(owner(), "canParse", 1, ZavuvivivuType::boolType, StringParam().types, true, true, noEscapes,
                       noEscapes, noEscapes, false) {}

ZavuvivivuMethod::CallResult CMIntegerCanParse::methodImplementation(MThread*, ZavuvivivuValue* args) {
  int64_t value = 0;
  return result(ZavuvivivuValue::fromBool(CMIntegerParse::parseWhole(textOf(args[0]), &value)));
}

// The next number to hand out, so the first getUnique of a fresh process returns 0 unless set was
// called before.
std::atomic<uint64_t> CMIntegerGetUnique::nextUniqueNumber{0};

CMIntegerGetUnique::CMIntegerGetUnique()
    : ZavuvivivuMethod(owner(), "getUnique", 0, ZavuvivivuType::integerType, nullptr, true, true, noEscapes,
                       noEscapes, noEscapes, false) {}

ZavuvivivuMethod::CallResult CMIntegerGetUnique::methodImplementation(MThread*, ZavuvivivuValue*) {
  // fetch_add returns the old number and advances in one atomic step, so two threads cannot draw
  // the same one.
  return intResult(static_cast<int64_t>(nextUniqueNumber.fetch_add(1)));
}

// Peeks at the next number without using it up; passing it to set later continues the sequence.
uint64_t CMIntegerGetUnique::get() { return nextUniqueNumber.load(); }
// Setting a value below numbers already handed out makes getUnique repeat them.
void CMIntegerGetUnique::set(uint64_t next) { nextUniqueNumber.store(next); }

// Guards the map, the set and the table pointer below; hold it for every access to them.
Mutex CMIntegerIncrementCounter::m_mutex("incrementCounterMutex");
// Per key, the value last returned by increment or loaded from the store.
std::unordered_map<std::string, int64_t> CMIntegerIncrementCounter::keyMap;
// Keys incremented while persistence was enabled and not yet handled by doPersist. Each of them is
// also in keyMap.
std::unordered_set<std::string> CMIntegerIncrementCounter::modifiedKeySet;
// Null until recoverAll has opened the table, and again after reset.
std::shared_ptr<CMIntegerIncrementCounter::CounterTable> CMIntegerIncrementCounter::incrementCounterTable;

CMIntegerIncrementCounter::CMIntegerIncrementCounter()
    : ZavuvivivuMethod(owner(), "incrementCounter", 1, ZavuvivivuType::integerType, StringParam().types, true, true,
                       noEscapes, noEscapes, noEscapes, false) {}

ZavuvivivuMethod::CallResult CMIntegerIncrementCounter::methodImplementation(MThread*, ZavuvivivuValue* args) {
  return intResult(increment(textOf(args[0])));
}

// Returns the value after the increment, so a new key starts at 1. The key is copied and the
// persistence state read before locking, which keeps that work out of the critical section.
int64_t CMIntegerIncrementCounter::increment(const char* key) {
  std::string name(key);
  bool persisting = persistence::PersistInterface::singleton != nullptr &&
                    persistence::PersistInterface::singleton->isEnabled();
  AutoMutex lock(&m_mutex);
  auto [entry, inserted] = keyMap.try_emplace(std::move(name), 0);
  // Uses entry->first because name may have been moved into the map by try_emplace.
  if (persisting) modifiedKeySet.insert(entry->first);
  if (inserted && keyMap.size() == kCounterWarnKeys) {
    engineLog(logging::LoggingService::WARN,
              "integer.incrementCounter() has been used with more than 10,000 unique keys, please review the Veloq "
              "documentation for correct usage.");
  }
  // Added as unsigned so that the largest integer wraps to the smallest without undefined
  // behaviour.
  entry->second = static_cast<int64_t>(static_cast<uint64_t>(entry->second) + 1);
  return entry->second;
}

// Writes the current value of each changed key, not the single steps: a counter raised three times
// from 4 gives one update with 7. The lock is held throughout, so increments wait until the set is
// written and cleared.
void CMIntegerIncrementCounter::doPersist() {
  AutoMutex lock(&m_mutex);
  if (incrementCounterTable != nullptr) {
    for (const std::string& key : modifiedKeySet) {
      persistence::TypedValuesImpl<8, 1> values(incrementCounterTable->getSchema().userTypes());
      values.checkSize(1);
      // The key is always present, since increment adds it to the map before the set and reset
      // clears both; the subscript therefore inserts nothing.
      values.setValue(0, persistence::INTEGER, persistence::cellOf(keyMap[key]));
      persistence::CodeSourceManifestHeader header(key.c_str());
      incrementCounterTable->updateRow(header, std::move(values));
    }
  }
  // Also runs when there is no table; the counters themselves stay in keyMap.
  modifiedKeySet.clear();
}

// Callback target for recoverRow. It touches keyMap without locking because recoverAll already
// holds the mutex.
struct CMIntegerIncrementCounter::Recoverer {
  void recover(const persistence::CodeSourceManifestHeader& header, persistence::TypedValuesImpl<8, 1>&& values,
               CounterTable&) {
    // A row without a key or counter cell (a damaged store) is skipped.
    if (header.name == nullptr || values.size() < 1) return;
    // An existing entry wins, so a counter incremented before recovery is not overwritten by its
    // stored value.
    keyMap.try_emplace(header.name, values[0].i);
  }
};

// Needs a non-null PersistInterface singleton, which is used unchecked here, unlike in increment.
void CMIntegerIncrementCounter::recoverAll() {
  // The schema must match what doPersist writes: a row keyed by the counter's name with one
  // INTEGER cell.
  persistence::Schema schema(kCounterTable, persistence::CODE_SOURCE_MANIFEST_HEADER);
  schema.addUserColumn("+value", persistence::INTEGER);
  auto* store = persistence::PersistInterface::singleton;
  std::shared_ptr<CounterTable> table = store->openTable<persistence::CodeSourceManifestHeader>(schema, {}, false);
  std::vector<persistence::TypedValuesImpl<8, 3>> rows = table->readAllRows();
  store->startRecoveryStep("integer.incrementCounter", rows.size());
  Recoverer recoverer;
  // Taken only after the table is opened and read, so increments are not held up by that work.
  // Setting the table and loading the rows under one lock keeps doPersist from seeing the table
  // with counters half loaded.
  AutoMutex lock(&m_mutex);
  incrementCounterTable = table;
  for (const auto& row : rows) table->recoverRow(recoverer, row);
}

// Forgets the counters in memory, so keys start again at 1. It writes nothing to the table, and
// doPersist stores nothing until recoverAll supplies a table again.
void CMIntegerIncrementCounter::reset() {
  AutoMutex lock(&m_mutex);
  keyMap.clear();
  modifiedKeySet.clear();
  incrementCounterTable.reset();
}

CMIntegerMin::CMIntegerMin()
    : ZavuvivivuMethod(owner(), "min", 2, ZavuvivivuType::integerType, IntegerPair().types, true, true, noEscapes,
                       noEscapes, noEscapes, false) {}

ZavuvivivuMethod::CallResult CMIntegerMin::methodImplementation(MThread*, ZavuvivivuValue* args) {
  // Compared through the signed member, so -1 is below 1; the chosen argument is returned as it
  // stands.
  return result(args[0].i < args[1].i ? args[0] : args[1]);
}

CMIntegerMax::CMIntegerMax()
    : ZavuvivivuMethod(owner(), "max", 2, ZavuvivivuType::integerType, IntegerPair().types, true, true, noEscapes,
                       noEscapes, noEscapes, false) {}

ZavuvivivuMethod::CallResult CMIntegerMax::methodImplementation(MThread*, ZavuvivivuValue* args) {
  return result(args[1].i < args[0].i ? args[0] : args[1]);
}

CMIntegerToDecimal::CMIntegerToDecimal(ZavuvivivuType* const* receiver)
    : ZavuvivivuMethod(owner(), "toDecimal", 1, ZavuvivivuType::decimalType, receiver, false, true, noEscapes,
                       noEscapes, noEscapes, false) {}

// Goes through text rather than double, which would already round above 2^53. For example
// 12345678901234565 has 17 digits and, as a tie, becomes 12345678901234560.
ZavuvivivuMethod::CallResult CMIntegerToDecimal::methodImplementation(MThread*, ZavuvivivuValue* args) {
  // The decimal library reads the exact integer text and rounds it to 16
  // digits, ties to even.
  char buf[24];
  Platform::int64ToChar8(buf, args[0].i);
  // The decimal's 64-bit pattern travels in the integer member; the declared decimalType result
  // tells the caller how to read it.
  return intResult(static_cast<int64_t>(decimal64::parse(buf).bits()));
}

}  // namespace com::veloq::zavuvivivu
