#include "sExceptions.h"

#include <typeinfo>

namespace com::vontix::skelder::client {

POCO_IMPLEMENT_EXCEPTION(sBaseClientException, Poco::Exception, "Skelder client exception")
POCO_IMPLEMENT_EXCEPTION(sIllegalArgumentException, sBaseClientException, "Illegal argument")
POCO_IMPLEMENT_EXCEPTION(sSecurityException, sBaseClientException, "Security exception")
POCO_IMPLEMENT_EXCEPTION(sRealmUnreachableException, sBaseClientException, "Realm unreachable")
POCO_IMPLEMENT_EXCEPTION(sSessionNotConnectedException, sBaseClientException, "Session not connected")
POCO_IMPLEMENT_EXCEPTION(sSessionAlreadyInitialisedException, sBaseClientException, "Session already initialised")
POCO_IMPLEMENT_EXCEPTION(sRequestTimedOutException, sBaseClientException, "Request timed out")
POCO_IMPLEMENT_EXCEPTION(sProtocolException, sBaseClientException, "Protocol error")

}  // namespace com::vontix::skelder::client
