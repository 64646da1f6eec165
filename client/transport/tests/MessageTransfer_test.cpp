#include "transport/MessageTransfer.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../../threads/tests/ProcessLogCapture.h"
#include "MessagingTestDoubles.h"
#include "message/MessageSenderRemoteInterface.h"
#include "message/MessagingException.h"
#include "net/SocketConnectionDispatcher.h"
#include "net/SocketException.h"
#include "net/TCPListeningSocket.h"
#include "net/TCPSocket.h"
#include "testsupport/ports/FreePort.h"
#include "threads/Thread.h"
#include "transport/ControlConnection.h"
#include "transport/Endpoint.h"
#include "transport/MessageConnection.h"
#include "transport/ShutdownHook.h"

namespace com::veloq::message {
namespace {

using zavuvivivu::testsupport::freePort;

// Each case starts messaging in a child process: one messaging layer per
// process.

std::vector<int> hookOrder;
void hook1() { hookOrder.push_back(1); }
void hook2() {
  hookOrder.push_back(2);
  throw MessagingException("hook failed");
}
void hook3() { hookOrder.push_back(3); }

TEST(ShutdownHookTest, HooksRunNewestFirstAndFailuresAreIgnored) {
  EXPECT_EXIT(
      {
        engine::addShutdownHook(hook1);
        engine::addShutdownHook(hook2);
        engine::addShutdownHook(hook3);
        engine::ShutdownHook::run();
        engine::ShutdownHook::run();  // the list is empty now
        std::_Exit(hookOrder == std::vector<int>{3, 2, 1} ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(MessageTransferTest, FirstProcessNameStaysUntilShutdown) {
  EXPECT_EXIT(
      {
        transport::testing::RecordingCallbacks callbacks;
        bool ok = GetProcessName() == nullptr;
        InitMessageTransfer(1, 2, &callbacks, "first");
        InitMessageTransfer(1, 2, &callbacks, "second");
        ok = ok && std::strcmp(GetProcessName(), "first") == 0;
        ShutdownMessageTransfer(true);
        ok = ok && GetProcessName() == nullptr;
        ShutdownMessageTransfer(true);
        ok = ok && GetComponentPhysicalID() == GetComponentPhysicalID();
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(MessageTransferTest, ServerPortIsKeptAfterShutdown) {
  EXPECT_EXIT(
      {
        transport::testing::RecordingCallbacks callbacks;
        bool ok = GetServerPort() == -1;
        InitMessageTransfer(1, 2, &callbacks, "server");
        const unsigned short port = freePort();
        StartMessagingServer(port);
        ok = ok && GetServerPort() == port;
        // A port already in use is a messaging error; the port stays.
        TCPListeningSocket taken(0);
        try {
          StartMessagingServer(taken.getPort());
          ok = false;
        } catch (const MessagingException&) {
        }
        ok = ok && GetServerPort() == port;
        ShutdownMessageTransfer(true);
        ok = ok && GetServerPort() == port;
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(MessageTransferTest, ProcessEndingWithoutShutdownIsReported) {
  EXPECT_EXIT(
      {
        static transport::testing::RecordingCallbacks callbacks;
        InitMessageTransfer(1, 2, &callbacks, "forgetful");
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "\nruntime error: Application has not called engineShutdown\\(\\) method\n");
}

// A peer process with a messaging server named "peerProcess"; it shuts
// down once the pipe to it closes.
class PeerProcess {
 public:
  explicit PeerProcess(unsigned short port) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    m_pid = fork();
    if (m_pid == 0) {
      close(fds[1]);
      transport::testing::RecordingCallbacks callbacks;
      InitMessageTransfer(1, 2, &callbacks, "peerProcess");
      StartMessagingServer(port);
      char byte;
      while (read(fds[0], &byte, 1) > 0) {
      }
      ShutdownMessageTransfer(true);
      std::_Exit(0);
    }
    close(fds[0]);
    m_pipe = fds[1];
    // Ready once the port accepts.
    for (int i = 0; i < 1000; ++i) {
      try {
        TCPSocket probe("127.0.0.1", port, 1000);
        probe.writeBytes("PROBE ", 6, 1000);
        return;
      } catch (const SocketException&) {
        Thread::sleep(10);
      }
    }
  }
  // The peer's exit status.
  int finish() {
    close(m_pipe);
    int status = 0;
    waitpid(m_pid, &status, 0);
    return status;
  }

 private:
  pid_t m_pid = -1;
  int m_pipe = -1;
};

// Runs first among the cases that start messaging in this process.
TEST(MessageTransferTest, ReceiverConnectsToAPeerProcessSender) {
  const unsigned short port = freePort();
  PeerProcess peer(port);
  transport::testing::RecordingCallbacks callbacks;
  InitMessageTransfer(1, 2, &callbacks, "parentProcess");
  {
    transport::testing::RecordingReceiver receiver;
    ComponentIDTuple ids;
    IntrusivePtr<MessageSenderRemoteInterface> sender =
        ConnectReceiverToSender("127.0.0.1", port, &receiver, ids, {"channel"}, false, nullptr);
    ASSERT_TRUE(sender);
    EXPECT_NE(ids, ComponentIDTuple());
    EXPECT_EQ(sender->getRemoteProcessName(), "peerProcess");
    DisconnectReceiverFromSender(&receiver, sender.get());
  }
  ShutdownMessageTransfer(true);
  const int status = peer.finish();
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(MessageTransferTest, ControlConnectionToAPeerProcess) {
  const unsigned short port = freePort();
  PeerProcess peer(port);
  transport::testing::RecordingCallbacks callbacks;
  InitMessageTransfer(1, 2, &callbacks, "parentProcess");
  {
    IntrusivePtr<transport::ControlConnection> control =
        transport::ControlConnection::getConnection("127.0.0.1", port, "test", nullptr);
    control->ping();
    EXPECT_EQ(control->getProcessName(), "peerProcess");
    EXPECT_NE(control->getComponentIDs(), control->getLocalIds());
  }
  ShutdownMessageTransfer(true);
  const int status = peer.finish();
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(MessageTransferTest, UnreachablePeerIsAMessagingError) {
  transport::testing::RecordingCallbacks callbacks;
  InitMessageTransfer(1, 2, &callbacks, "parentProcess");
  ComponentIDTuple ids;
  bool out = false;
  EXPECT_THROW(ConnectSenderToReceiver("127.0.0.1", freePort(), nullptr, ids, {}, out, nullptr), MessagingException);
  ShutdownMessageTransfer(true);
}

// Waits (at most 10 s) until holds() is true; its last answer.
template <typename Predicate>
bool eventually(Predicate holds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!holds() && std::chrono::steady_clock::now() < deadline) Thread::sleep(10);
  return holds();
}

// Whether a logged line holds every one of texts.
bool logged(const testing::CapturingLogger& log, const std::vector<std::string>& texts) {
  for (const std::string& line : log.lines()) {
    bool all = true;
    for (const std::string& text : texts) all = all && line.find(text) != std::string::npos;
    if (all) return true;
  }
  return false;
}

// A peer that reaches the port while messaging shuts down (one that keeps
// reconnecting to a process being stopped): each kind of connection is
// refused, closed and forgotten by the dispatcher, and the refusal names the
// peer.
TEST(MessageTransferTest, ConnectionsThatArriveWhileMessagingShutsDownAreRefused) {
  testing::CapturingLogger& log = testing::processLogCapture();
  const unsigned short port = freePort();
  transport::testing::RecordingCallbacks callbacks;
  InitMessageTransfer(1, 2, &callbacks, "stopping");
  StartMessagingServer(port);
  // The shutdown's first step: from here on no new connection is entered.
  transport::Endpoint::shutdownConnections();
  for (const char* magic : {transport::ControlConnection::controlConnectionMagic,
                            transport::MessageConnection::messageConnectionMagic}) {
    SCOPED_TRACE(magic);
    TCPSocket peer("127.0.0.1", port, 5000);
    const std::string greeting = std::string(magic) + " ";
    peer.writeBytes(greeting.data(), static_cast<unsigned>(greeting.size()), 5000);
    char byte = 0;
    unsigned length = 1;
    try {
      peer.readBytes(&byte, length, 10000);
      ADD_FAILURE() << "the refused connection answered";
    } catch (const SocketTimeoutException&) {
      ADD_FAILURE() << "the refused connection stays open";
    } catch (const SocketException&) {
      // closed by the server
    }
    const std::vector<std::string> refusal = {"127.0.0.1:" + std::to_string(peer.getLocalPort()),
                                              "Process is shutting down, will not initiate new connection"};
    EXPECT_TRUE(eventually([&] { return logged(log, refusal); }));
    EXPECT_TRUE(eventually([] { return SocketConnectionDispatcher::liveSocketCount() == 0; }));
  }
  ShutdownMessageTransfer(true);
}

}  // namespace
}  // namespace com::veloq::message
