// WouldBlockException: a non-blocking send to a message connection whose
// backlog towards a slow peer is already above its limit; nothing of the
// message was written.
//
// Thread safety: immutable once built.
#ifndef VQCLIENT_TRANSPORT_WOULDBLOCKEXCEPTION_H
#define VQCLIENT_TRANSPORT_WOULDBLOCKEXCEPTION_H

#include "platform/Exception.h"

namespace com::veloq::transport {

class WouldBlockException : public Exception {
 public:
  WouldBlockException() : Exception("Would block while sending message") {}
};

}  // namespace com::veloq::transport

#endif
