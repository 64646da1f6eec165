#include "transport/Connection.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/IntrusivePtr.h"

namespace com::veloq::transport {
namespace {

class NamingCallback : public ConnectionCloseCallback {
 public:
  NamingCallback(std::vector<std::string>& calls, std::string name, bool fail = false)
      : m_calls(calls), m_name(std::move(name)), m_fail(fail) {}
  void connectionClosed(Connection*) override {
    m_calls.push_back(m_name);
    if (m_fail) throw std::runtime_error("callback failed");
  }

 private:
  std::vector<std::string>& m_calls;
  std::string m_name;
  bool m_fail;
};

TEST(ConnectionTest, CloseRunsEachNamedCallbackOnce) {
  std::vector<std::string> calls;
  IntrusivePtr<Connection> connection(new Connection("host", 9), "test");
  EXPECT_EQ(connection->getRemoteAddress(), "host:9");
  connection->addCallback("a", new NamingCallback(calls, "first a"));
  connection->addCallback("a", new NamingCallback(calls, "second a"));  // replaces the first
  connection->addCallback("b", new NamingCallback(calls, "b", true));   // fails
  connection->addCallback("c", new NamingCallback(calls, "c"));
  connection->removeCallback("c");
  connection->removeCallback("none");
  EXPECT_FALSE(connection->isClosed());
  connection->close();
  connection->close();
  connection->waitForClose();
  EXPECT_TRUE(connection->isClosed());
  EXPECT_EQ(calls, (std::vector<std::string>{"second a", "b"}));
}

class SelfRemovingCallback : public ConnectionCloseCallback {
 public:
  void connectionClosed(Connection* connection) override { connection->removeCallback("self"); }
};

TEST(ConnectionTest, CallbackMayRemoveItselfWhileRunning) {
  IntrusivePtr<Connection> connection(new Connection(nullptr, 0), "test");
  connection->addCallback("self", new SelfRemovingCallback());
  connection->close();
  EXPECT_TRUE(connection->isClosed());
}

}  // namespace
}  // namespace com::veloq::transport
