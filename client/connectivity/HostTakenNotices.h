// HostTakenNotices: how the chain C interface's trw_begin_taken_notice and
// trw_end_taken_notice reach the engine, which follows the events a thread
// hands in until every queue has taken them. libvqclient names no engine
// class, so the engine registers its implementation when its connectivity
// host is made; until then, and in a process that registers none (the
// plug-in tests' stand-in hosts), nothing is followed and
// trw_end_taken_notice calls the notice itself.
//
// Thread safety: registration and lookup are atomic; the registered object
// must outlive every plug-in call (the engine's is a static).
#ifndef VQCLIENT_CONNECTIVITY_HOSTTAKENNOTICES_H
#define VQCLIENT_CONNECTIVITY_HOSTTAKENNOTICES_H

#include "connectivity/trw_chain.h"

namespace com::tarnwell::connectivity10_11_1 {

class HostTakenNotices {
 public:
  // The registered notices, or null.
  static HostTakenNotices* registered();
  // Makes notices the ones the C functions call (null: none).
  static void registerNotices(HostTakenNotices* notices);

  // Opens the calling thread's span, ending an open one first.
  virtual void begin(trw_taken_notice_t notice, void* context) = 0;
  // Ends the calling thread's span; nothing without one.
  virtual void end() = 0;

 protected:
  ~HostTakenNotices() = default;
};

}  // namespace com::tarnwell::connectivity10_11_1

#endif
