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
POCO_IMPLEMENT_EXCEPTION(sChannelNotFoundException, sBaseClientException, "Channel not found")
POCO_IMPLEMENT_EXCEPTION(sChannelAlreadyExistsException, sBaseClientException, "Channel already exists")
POCO_IMPLEMENT_EXCEPTION(sUnexpectedResponseException, sBaseClientException, "Unexpected response")
POCO_IMPLEMENT_EXCEPTION(sSessionPausedException, sBaseClientException, "Session paused")
POCO_IMPLEMENT_EXCEPTION(sUnknownRemoteRealmException, sBaseClientException, "Unknown remote realm")
POCO_IMPLEMENT_EXCEPTION(sExceededLimitException, sBaseClientException, "Exceeded limit")
POCO_IMPLEMENT_EXCEPTION(sTransactionNoSuchTXIDException, sBaseClientException, "No such transaction")
POCO_IMPLEMENT_EXCEPTION(sProtocolException, sBaseClientException, "Protocol error")

}  // namespace com::vontix::skelder::client
