// The built-in methods of ROZ's integer, one class each, registered by
// ZavuvivivuIntegerType::initialiseMethods in this order (after the
// constants MAX and MIN):
//   i.toString()                CMIntegerToString          the integer text form
//   i.hash()                    CMIntegerHash              the type's hash, 0 given as -1
//   i.toFloat()                 CMIntegerToFloat           the nearest double
//   i.rand()                    CMIntegerRand              0..i-1 (i > 0), i+1..0 (i < 0), 0 for 0
//   i.abs()                     CMIntegerAbs               |i|; MIN stays MIN
//   i.pow(e)                    CMIntegerPow               i^e modulo 2^64, by squaring
//   ::init::                    CMIntegerConstructor       the first argument unchanged
//   integer.parse(s)            CMIntegerParse             s is exactly one integer
//   integer.canParse(s)         CMIntegerCanParse          whether parse would succeed
//   integer.getUnique()         CMIntegerGetUnique         0, 1, 2, ... engine-wide
//   integer.incrementCounter(k) CMIntegerIncrementCounter  the named counter, incremented
//   integer.min(a, b)           CMIntegerMin               a if a < b, else b
//   integer.max(a, b)           CMIntegerMax               a if b < a, else b
//   i.toDecimal()               CMIntegerToDecimal         rounded to 16 digits, ties to even
// Nothing traps on overflow: arithmetic wraps modulo 2^64.
//
// Engine-wide state: getUnique's counter (persisted as the global
// "IntegerUnique" through get/set) and incrementCounter's named counters
// (persisted in "+integer.incrementCounter": "+name" key, "+value" counter;
// doPersist writes the keys changed since the last snapshot, recoverAll
// loads the table at start-up).
//
// Errors: MethodRuntimeError "Trying to take negative power of integer in
// pow method" ("ArithmeticException"); "Unable to parse \"<s>\" as integer"
// ("ParseException"). Store failures of doPersist/recoverAll pass through.
//
// Thread safety: method objects are immutable and shared by every context.
// getUnique is one atomic fetch-and-add. The named counters, their changed
// set and their table are guarded by the Mutex "incrementCounterMutex",
// which is taken before the persistence store's lock.
#ifndef VQENGINE_TYPES_CMINTEGERMETHODS_H
#define VQENGINE_TYPES_CMINTEGERMETHODS_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "types/ZavuvivivuMethod.h"

namespace com::veloq {
class Mutex;
}

namespace com::veloq::zavuvivivu {

namespace persistence {
class CodeSourceManifestHeader;
template <typename Header>
class Table;
}  // namespace persistence

// Instance methods take the receiver's one-element type list from their
// creator; static methods know their parameter lists.
class CMIntegerToString : public ZavuvivivuMethod {
 public:
  explicit CMIntegerToString(ZavuvivivuType* const* receiver);
  CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) override;
};

class CMIntegerHash : public ZavuvivivuMethod {
 public:
  explicit CMIntegerHash(ZavuvivivuType* const* receiver);
  CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) override;
};

// Also made on its own (not registered) by code that converts counts; its
// implementation needs no monitor instance.
class CMIntegerToFloat : public ZavuvivivuMethod {
 public:
  explicit CMIntegerToFloat(ZavuvivivuType* const* receiver);
  CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) override;
  InlineForm inlineForm() override;
};

// Draws from the calling instance's context generator (Context::random).
class CMIntegerRand : public ZavuvivivuMethod {
 public:
  explicit CMIntegerRand(ZavuvivivuType* const* receiver);
  CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) override;
};

class CMIntegerAbs : public ZavuvivivuMethod {
 public:
  explicit CMIntegerAbs(ZavuvivivuType* const* receiver);
  CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) override;
};

class CMIntegerPow : public ZavuvivivuMethod {
 public:
  CMIntegerPow();
  CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) override;
  // base^exponent modulo 2^64 for exponent >= 0, in O(log exponent) steps.
  static int64_t power(int64_t base, int64_t exponent);
};

class CMIntegerConstructor : public ZavuvivivuMethod {
 public:
  explicit CMIntegerConstructor(ZavuvivivuType* const* receiver);
  CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) override;
};

class CMIntegerParse : public ZavuvivivuMethod {
 public:
  CMIntegerParse();
  CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) override;
  // The integer grammar with only blanks and tabs allowed after the digits;
  // false (and *value 0) when the text is not exactly one integer.
  static bool parseWhole(const char* text, int64_t* value);
};

class CMIntegerCanParse : public ZavuvivivuMethod {
 public:
  CMIntegerCanParse();
  CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) override;
};

class CMIntegerGetUnique : public ZavuvivivuMethod {
 public:
  CMIntegerGetUnique();
  CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) override;

  // The next number to hand out; set only during recovery.
  static uint64_t get();
  static void set(uint64_t next);

 private:
  static std::atomic<uint64_t> nextUniqueNumber;
};

class CMIntegerIncrementCounter : public ZavuvivivuMethod {
 public:
  using CounterTable = persistence::Table<persistence::CodeSourceManifestHeader>;

  CMIntegerIncrementCounter();
  CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) override;

  // The counter of key, incremented (wrapping); 1 for a new key. Marks the
  // key changed while persistence is enabled.
  static int64_t increment(const char* key);
  // Queues a row for every key changed since the last call, then forgets
  // the changes. Called at each snapshot of the contexts' globals.
  static void doPersist();
  // Opens "+integer.incrementCounter" and loads its rows; a key already
  // counted keeps its counter. Called once by the contexts' recovery.
  static void recoverAll();
  // Forgets every counter, change and the table, as a new process starts
  // (an engine restarted within one process, and tests).
  static void reset();

  // Used by Table::recoverObjects.
  struct Recoverer;

 private:
  static Mutex m_mutex;
  static std::unordered_map<std::string, int64_t> keyMap;
  static std::unordered_set<std::string> modifiedKeySet;
  static std::shared_ptr<CounterTable> incrementCounterTable;
};

class CMIntegerMin : public ZavuvivivuMethod {
 public:
  CMIntegerMin();
  CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) override;
};

class CMIntegerMax : public ZavuvivivuMethod {
 public:
  CMIntegerMax();
  CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) override;
};

class CMIntegerToDecimal : public ZavuvivivuMethod {
 public:
  explicit CMIntegerToDecimal(ZavuvivivuType* const* receiver);
  CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) override;
};

}  // namespace com::veloq::zavuvivivu

#endif
