// GenericComponentManagementException: the failure of a component management
// operation, local or remote. The HTTP handlers turn it into an error answer
// and the remote proxy hands it to its caller, as one of the two kinds below
// where the peer's answer was not a component's or did not come, or where
// the component refused this client for now.
#ifndef VQCLIENT_MANAGEMENT_GENERICCOMPONENTMANAGEMENTEXCEPTION_H
#define VQCLIENT_MANAGEMENT_GENERICCOMPONENTMANAGEMENTEXCEPTION_H

#include "engineclient/EngineException.h"

namespace com::veloq::generic_component {

class GenericComponentManagementException : public EngineException {
 public:
  explicit GenericComponentManagementException(const char* message) : EngineException(message) {}
};

// The peer answered, and not as a component does: a definite answer, which
// asking again will not change.
class NotAComponentException : public GenericComponentManagementException {
 public:
  explicit NotAComponentException(const char* message) : GenericComponentManagementException(message) {}
};

// The peer took the connection (and maybe the request) but its answer did
// not come within the answer limit.
class NoAnswerException : public GenericComponentManagementException {
 public:
  explicit NoAnswerException(const char* message) : GenericComponentManagementException(message) {}
};

// The component answered 503: it cannot take this client now (its port is
// full, or this client's address holds its share of it, or it is not ready
// yet) and asks to be tried again after retryAfterSeconds. A component's
// own deepPing throws it too while it is not ready.
class RefusedForNowException : public GenericComponentManagementException {
 public:
  RefusedForNowException(const char* message, unsigned retryAfterSeconds)
      : GenericComponentManagementException(message), retryAfterSeconds_(retryAfterSeconds) {}
  unsigned retryAfterSeconds() const { return retryAfterSeconds_; }

 private:
  unsigned retryAfterSeconds_;
};

}  // namespace com::veloq::generic_component

#endif
