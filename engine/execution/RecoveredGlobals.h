// RecoveredGlobals: the engine-wide values in the store's "+Globals" table
// that belong to owners other than the contexts, and the id counters
// "ObjectId", "NextMThreadID" and "ContextId" as stored. The contexts' recovery
// (Context::recoverAll) reads every row; the ones it does not own itself
// it hands here, so that their owner, starting later, can ask what the
// store held.
//
//   RecoveredGlobals::clear();                      // recovery begins
//   RecoveredGlobals::keep("SomeCount", 3);          // a row of another owner
//   std::optional<int64_t> count = RecoveredGlobals::find("SomeCount");
//
// Only integer and boolean (1 or 0) values are kept.
//
// Thread safety: every operation from any thread (one internal mutex).
#ifndef VQENGINE_EXECUTION_RECOVEREDGLOBALS_H
#define VQENGINE_EXECUTION_RECOVEREDGLOBALS_H

#include <cstdint>
#include <optional>
#include <string>

namespace com::veloq::zavuvivivu {

class RecoveredGlobals {
 public:
  // Forgets every value kept so far.
  static void clear();
  // Keeps value under key, replacing an earlier one.
  static void keep(const std::string& key, int64_t value);
  // The value kept under key since the last clear; nullopt when none.
  static std::optional<int64_t> find(const std::string& key);
  // Refuses the store (PersistenceException, "... (a damaged row)") when
  // the id counter kept under counter is not above highest, the highest id
  // of what (an "object id") the store holds: the next life would give its
  // new ones ids of recovered ones. Nothing is checked without a kept
  // counter, or when the store holds no id (highest 0).
  static void refuseCounterNotAbove(const std::string& counter, const char* what, uint64_t highest);
};

}  // namespace com::veloq::zavuvivivu

#endif
