// The failures of the skelder client library: every one is a
// Poco::Exception subclass, told apart by class, with a message text. The
// callers catch the specific classes first and sBaseClientException (or
// Poco::Exception) last.
//
// Thread safety: plain values.
#ifndef VQ_SKELDER_SEXCEPTIONS_H
#define VQ_SKELDER_SEXCEPTIONS_H

#include <Poco/Exception.h>

namespace com::vontix::skelder::client {

POCO_DECLARE_EXCEPTION(, sBaseClientException, Poco::Exception)
// A realm name, attribute or argument the library cannot use.
POCO_DECLARE_EXCEPTION(, sIllegalArgumentException, sBaseClientException)
// The realm refused the user, or an operation the user may not do.
POCO_DECLARE_EXCEPTION(, sSecurityException, sBaseClientException)
// No realm of the list could be reached.
POCO_DECLARE_EXCEPTION(, sRealmUnreachableException, sBaseClientException)
// The session is not (or no longer) connected.
POCO_DECLARE_EXCEPTION(, sSessionNotConnectedException, sBaseClientException)
// init() called twice on one session.
POCO_DECLARE_EXCEPTION(, sSessionAlreadyInitialisedException, sBaseClientException)
// The realm did not answer within the request time-out.
POCO_DECLARE_EXCEPTION(, sRequestTimedOutException, sBaseClientException)
// The realm broke the protocol (a malformed or oversized frame).
POCO_DECLARE_EXCEPTION(, sProtocolException, sBaseClientException)

}  // namespace com::vontix::skelder::client

#endif
