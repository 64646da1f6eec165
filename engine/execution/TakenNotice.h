// TakenNotice: how a producer outside the engine learns that the events it
// handed in have been taken: run, or dropped, by every queue they went to.
// A producer whose own bound counts what it handed in (a chain manager that
// holds messages for the host, say) keeps counting an event's bytes until
// then, so that what waits in the input queues stays within that bound.
//
// The producer makes the notice current on its thread while it hands events
// in (setCurrent); the engine's input follows each distributable event it
// queues from that thread with it (DistributableExecutor::followBy, one
// hold() each, a per-context copy included), and the last holder of each
// event to drop it calls release(). The layers above fill the interface; the
// execution layer only holds and releases.
//
// Thread safety: hold and release may be called from any thread at once;
// the current notice is the calling thread's own.
#ifndef VQENGINE_EXECUTION_TAKENNOTICE_H
#define VQENGINE_EXECUTION_TAKENNOTICE_H

namespace com::veloq::zavuvivivu {

class TakenNotice {
 public:
  // One more event is followed.
  virtual void hold() noexcept = 0;
  // An event followed is taken.
  virtual void release() noexcept = 0;

  // The notice of the events the calling thread hands in now, or null.
  static TakenNotice* current() noexcept;
  // Makes notice (null: none) the calling thread's current one.
  static void setCurrent(TakenNotice* notice) noexcept;

 protected:
  ~TakenNotice() = default;
};

}  // namespace com::veloq::zavuvivivu

#endif
