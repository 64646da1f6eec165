// sEventListener: what a channel subscription delivers to. The library
// calls go once for every event of the channel from the requested id on,
// on the subscription's own delivery thread, one event at a time and in
// the channel's order; the event is the library's and lives until go
// returns. An event with id -2 tells that the channel was deleted on the
// realm; nothing follows it.
//
// Thread safety: go is called on the delivery thread only; an exception
// that leaves it is dropped and delivery goes on with the next event.
#ifndef VQ_SKELDER_SEVENTLISTENER_H
#define VQ_SKELDER_SEVENTLISTENER_H

#include "fObject.h"

namespace com::vontix::skelder::client {

class sConsumeEvent;

class sEventListener : public com::vontix::foundation::fbase::Object {
 public:
  static constexpr int kType = 1;
  virtual int getType() const { return kType; }
  virtual void go(sConsumeEvent* event) = 0;
};

}  // namespace com::vontix::skelder::client

#endif
