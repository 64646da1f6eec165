/*
 * Checks that the client's messaging callbacks refuse incoming connections with an exception and
 * let the remaining notifications pass quietly, even with null arguments.
 */
#include "engineclient/ClientLibraryMessagingCallbacks.h"

#include <gtest/gtest.h>

#include "message/MessageReceiverRemoteInterface.h"
#include "message/MessageSenderRemoteInterface.h"
#include "message/MessagingException.h"

namespace com::veloq::engine {
namespace {

TEST(ClientLibraryMessagingCallbacksTest, AClientProcessAcceptsNoConnections) {
  ClientLibraryMessagingCallbacks callbacks;
  message::ConnectionCallbackInterface::ConnectedState state;
  // Path 0 tries the sender side and path 1 the receiver side; both must throw the same exception.
  for (int path = 0; path < 2; ++path) {
    try {
      if (path == 0) {
        callbacks.senderConnected(nullptr, state);
      } else {
        callbacks.receiverConnected(nullptr, state);
      }
      ADD_FAILURE() << "accepted on path " << path;
    } catch (const message::MessagingException& e) {
      EXPECT_STREQ(e.what(), "Client library does not accept connections");
      // Level 5 is what the exception reports although no level was set on it.
      EXPECT_EQ(e.getLogLevel(), 5);
      EXPECT_FALSE(e.isLogLevelSet());
    }
  }
  EXPECT_EQ(callbacks.connectOutOfBandSender(nullptr), nullptr);
  // Nothing is asserted here: the call passes by returning, since an escaping exception would fail
  // the test.
  callbacks.disconnectOutOfBandSender(nullptr, true);
}

TEST(ClientLibraryMessagingCallbacksTest, AReceiverNoConnectionSendsToIsIgnored) {
  ClientLibraryMessagingCallbacks callbacks;
  message::ConnectionCallbackInterface::DisconnectedState state;
  state.reason = "gone";
  callbacks.receiverDisconnected(nullptr, state);
  callbacks.senderDisconnected(nullptr, state);
}

}  // namespace
}  // namespace com::veloq::engine
