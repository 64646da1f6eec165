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
// No channel of that name on the realm.
POCO_DECLARE_EXCEPTION(, sChannelNotFoundException, sBaseClientException)
// A channel of that name exists already.
POCO_DECLARE_EXCEPTION(, sChannelAlreadyExistsException, sBaseClientException)
// The realm answered something the library does not understand.
POCO_DECLARE_EXCEPTION(, sUnexpectedResponseException, sBaseClientException)
// The session is paused and takes no requests.
POCO_DECLARE_EXCEPTION(, sSessionPausedException, sBaseClientException)
// A realm of a cluster that the connected realm does not know.
POCO_DECLARE_EXCEPTION(, sUnknownRemoteRealmException, sBaseClientException)
// The realm refused a commit for a limit of its own (store, rate); the
// same transaction may be committed again later.
POCO_DECLARE_EXCEPTION(, sExceededLimitException, sBaseClientException)
// The realm knows no transaction of that id (it timed out there).
POCO_DECLARE_EXCEPTION(, sTransactionNoSuchTXIDException, sBaseClientException)
// The realm broke the protocol (a malformed or oversized frame).
POCO_DECLARE_EXCEPTION(, sProtocolException, sBaseClientException)

}  // namespace com::vontix::skelder::client

#endif
