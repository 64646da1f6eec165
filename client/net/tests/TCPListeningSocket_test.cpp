#include "net/TCPListeningSocket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "SocketTestLog.h"

namespace com::veloq {
namespace {

TEST(TCPListeningSocketTest, SystemChosenPortAcceptsConnections) {
  TCPListeningSocket listener(0);
  EXPECT_NE(listener.getPort(), 0);
  std::unique_ptr<TCPSocket> client;
  std::thread connector([&] { client.reset(new TCPSocket("127.0.0.1", listener.getPort(), 10000)); });
  std::unique_ptr<TCPSocket> server(listener.accept());
  connector.join();
  EXPECT_EQ(server->getLocalPort(), listener.getPort());
}

TEST(TCPListeningSocketTest, ListensOnAnAddressList) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  TCPListeningSocket listener(std::vector<sockaddr_in>{address});
  EXPECT_NE(listener.getPort(), 0);
  std::thread connector([&] { TCPSocket client("127.0.0.1", listener.getPort(), 10000); });
  std::unique_ptr<TCPSocket> server(listener.accept());
  connector.join();
}

TEST(TCPListeningSocketTest, BindingATakenPortFails) {
  TCPListeningSocket first(0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(first.getPort());
  try {
    TCPListeningSocket second(std::vector<sockaddr_in>{address});
    FAIL();
  } catch (const SocketException& e) {
    EXPECT_EQ(std::string(e.what()), std::string("Error binding socket: ") + std::strerror(EADDRINUSE));
  }
}

TEST(TCPListeningSocketTest, CancelWakesAWaitingAccept) {
  testing::CapturingLogger& log = testing::processLogCapture();
  TCPListeningSocket listener(0);
  std::string message;
  std::thread acceptor([&] {
    try {
      delete listener.accept();
    } catch (const SocketException& e) {
      message = e.what();
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  listener.cancel();
  acceptor.join();
  EXPECT_TRUE(message == "Cancelled" || message == "TCPListeningSocket is closed: Error while accepting") << message;
  listener.cancel();
  EXPECT_TRUE(testing::anyLineStartsWith(log, "DEBUG TCPListeningSocket::cancel() 0x"));
  try {
    listener.accept();
    FAIL();
  } catch (const SocketException& e) {
    EXPECT_EQ(std::string(e.what()).rfind("TCPListeningSocket is closed", 0), 0u);
  }
}

}  // namespace
}  // namespace com::veloq
