// Quiescer: lets an object refuse new operations and wait for the running
// ones to leave before it closes (sockets use it so that a descriptor is not
// closed, and its number reused, while another thread still works on it).
//
// Each operation holds an AutoOperation for its duration. quiesce() moves the
// quiescer from open to closing, waits until no operation is in progress and
// leaves it closed for good; an AutoOperation made while closing or closed
// throws AutoOperation::Exception.
//
// The quiescer is itself a Mutex, which owners may use to guard their own
// state (never while they wait in quiesce()).
//
// Thread safety: every operation may be called from any thread. quiesce()
// must not be called from inside an operation of the same quiescer (it would
// wait for itself).
#ifndef VQCLIENT_THREADS_QUIESCER_H
#define VQCLIENT_THREADS_QUIESCER_H

#include <cstdint>

#include "engineclient/EngineException.h"
#include "threads/Condition.h"
#include "threads/Mutex.h"

namespace com::veloq {

class Quiescer : public Mutex {
 public:
  // label names the mutex; it is not stored.
  explicit Quiescer(const char* label);
  ~Quiescer() override;

  // Registers one operation for the life of the object.
  class AutoOperation {
   public:
    // Thrown when the quiescer is closing or closed.
    class Exception : public EngineException {
     public:
      Exception();
    };

    // Throws Exception ("Connection closed, cannot continue") when the
    // quiescer no longer admits operations.
    explicit AutoOperation(Quiescer& quiescer);
    ~AutoOperation();

    AutoOperation(const AutoOperation&) = delete;
    AutoOperation& operator=(const AutoOperation&) = delete;

   private:
    Quiescer& m_quiescer;
  };

  // Refuses new operations and returns once the running ones have ended. A
  // call made while another is still waiting returns with that one; calls
  // after that return at once.
  void quiesce();
  // Refuses new operations from now on without waiting for the running ones
  // (quiesce() still closes it), so that the callers a closing object wakes
  // find it refusing.
  void refuse();

  // Whether quiesce() has completed. For diagnostics and tests.
  bool closed();

 private:
  int32_t m_inProgress = 0;
  bool m_closing = false;
  bool m_refusing = false;
  bool m_closed = false;
  Condition m_condition;
};

}  // namespace com::veloq

#endif
