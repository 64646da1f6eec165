// WakeEvent: an event that wakes a thread of the HTTP transport waiting in
// poll or epoll on its file descriptor (a new task for it, or its stop).
//
// Thread safety: wake may be called from any thread; drain by the thread
// that waits.
#ifndef VQ_WEBGATE_WAKEEVENT_H
#define VQ_WEBGATE_WAKEEVENT_H

namespace com::tarnwell::connectivity10_11_1::plugins {

class WakeEvent {
 public:
  // Throws std::runtime_error naming the system's reason.
  WakeEvent();
  ~WakeEvent();
  WakeEvent(const WakeEvent&) = delete;
  WakeEvent& operator=(const WakeEvent&) = delete;

  // Readable from a wake until the next drain.
  int fd() const noexcept { return event; }
  void wake() const noexcept;
  void drain() const noexcept;

 private:
  int event;
};

}  // namespace com::tarnwell::connectivity10_11_1::plugins

#endif
