/*
 * Keeps the registered walks in a small fixed table of atomic places, where null marks an empty
 * one.
 */
#include "execution/ForeignStackWalks.h"

#include <atomic>
#include <stdexcept>

namespace com::veloq::zavuvivivu {

namespace {

// Python and Java, with room to spare; read without a lock.
constexpr unsigned kPlaces = 4;
std::atomic<ForeignStackWalk> walks[kPlaces];

}  // namespace

void registerForeignStackWalk(ForeignStackWalk walk) {
  for (std::atomic<ForeignStackWalk>& place : walks) {
    if (place.load() == walk) return;
  }
  // A second pass, so that a walk already held in a later place is found before an earlier empty
  // one is filled.
  for (std::atomic<ForeignStackWalk>& place : walks) {
    ForeignStackWalk empty = nullptr;
    if (place.compare_exchange_strong(empty, walk)) return;
  }
  throw std::logic_error("No room for a further foreign stack walk");
}

void unregisterForeignStackWalk(ForeignStackWalk walk) {
  for (std::atomic<ForeignStackWalk>& place : walks) {
    // Set afresh for each place, because a failed exchange overwrites it with what that place
    // holds.
    ForeignStackWalk registered = walk;
    if (place.compare_exchange_strong(registered, nullptr)) return;
  }
}

bool walkForeignStack(const InterpreterRuntimeException& error, ZavuvivivuEPLException& exception) {
  for (std::atomic<ForeignStackWalk>& place : walks) {
    ForeignStackWalk walk = place.load();
    if (walk != nullptr && walk(error, exception)) return true;
  }
  return false;
}

}  // namespace com::veloq::zavuvivivu
