#include "sSession.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "RealmStandIn.h"
#include "TestCertificates.h"
#include "Wire.h"
#include "sConsts.h"
#include "sExceptions.h"
#include "sSessionFactory.h"

namespace com::vontix::skelder::client {
namespace {

using testsupport::RealmStandIn;
using testsupport::TestCertificates;

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Records the calls a session makes, in order.
struct Recorder : sReconnectHandler, sAsyncExceptionListener {
  void disconnected(sSession*) override { add("disconnected"); }
  bool tryAgain(sSession*) override {
    add("tryAgain");
    return retry;
  }
  void reconnected(sSession* s) override { add("reconnected " + s->getId()); }
  void handleException(sBaseClientException* e) override { add("exception " + e->message()); }
  void add(const std::string& call) {
    std::lock_guard<std::mutex> lock(mutex);
    calls.push_back(call);
  }
  std::vector<std::string> snapshot() {
    std::lock_guard<std::mutex> lock(mutex);
    return calls;
  }
  long count(const std::string& call) {
    auto now = snapshot();
    return std::count(now.begin(), now.end(), call);
  }
  bool saw(const std::string& call) { return count(call) > 0; }
  std::mutex mutex;
  std::vector<std::string> calls;
  std::atomic<bool> retry{true};
};

// A port on which nothing listens.
uint16_t closedPort() {
  RealmStandIn gone("gone");
  uint16_t port = gone.port();
  gone.stop();
  return port;
}

TEST(SkelderSessionAttributes, ReadsRealmListsAndRejectsWhatItCannotUse) {
  sSessionAttributes two(" tcp://127.0.0.1:9000 ,tcps://realm.example:443", 2);
  ASSERT_EQ(two.getRealms().size(), 2u);
  EXPECT_EQ(two.getRealms()[0].host, "127.0.0.1");
  EXPECT_EQ(two.getRealms()[0].port, 9000);
  EXPECT_FALSE(two.getRealms()[0].secure);
  EXPECT_TRUE(two.getRealms()[1].secure);
  EXPECT_EQ(sSessionAttributes("tcp://[::1]:7", -2).getRealms()[0].host, "::1");
  struct Case {
    const char* names;
    long mode;
  } bad[] = {{"", 2},          {" , ", 2},           {"http://h:1", 2}, {"tcp://h", 2},
             {"tcp://:80", 2}, {"tcp://h:0", 2},     {"tcp://h:65536", 2}, {"tcp://h:8x", 2},
             {"tcp://h:1", 3}, {"tcp://h:1,nope", 2}};
  for (const Case& c : bad) {
    EXPECT_THROW(sSessionAttributes(c.names, c.mode), sIllegalArgumentException) << c.names << " " << c.mode;
  }
}

TEST(SkelderWire, RefusesMalformedAndOversizedFrames) {
  struct Case {
    std::string bytes;
    const char* why;
  } cases[] = {
      {std::string("\0\0\0\0", 4), "empty frame"},
      {std::string("\x7f\xff\xff\xff", 4), "frame beyond the limit"},
      {std::string("\0\0\0\x03\x02\0\0", 7), "truncated field length"},
      {std::string("\0\0\0\x05\x02\0\0\0\x09", 9), "field longer than its frame"},
      {std::string("\0\0\0\x09\x02", 5), "stream ends inside the frame"},
  };
  for (const Case& c : cases) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    auto writer = wire::plainLink(fds[0]);
    auto reader = wire::plainLink(fds[1]);
    writer->write(c.bytes.data(), c.bytes.size());
    writer->shutdown();
    EXPECT_THROW(wire::receive(*reader, 1000), sProtocolException) << c.why;
  }
}

TEST(SkelderWire, CarriesFieldsWithAnyBytesAndTimesOut) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  auto sender = wire::plainLink(fds[0]);
  auto reader = wire::plainLink(fds[1]);
  EXPECT_THROW(wire::receive(*reader, 10), sRequestTimedOutException);
  wire::Frame sent{wire::Op::Welcome, {"", std::string("a\0b", 3), std::string(70000, 'x')}};
  std::thread writer([&] { wire::send(*sender, sent); });
  std::optional<wire::Frame> got = wire::receive(*reader, 5000);
  writer.join();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->op, wire::Op::Welcome);
  EXPECT_EQ(got->fields, sent.fields);
  sender.reset();
  EXPECT_FALSE(wire::receive(*reader, 1000));
}

TEST(SkelderSession, ConnectsToTheFirstRealmThatAnswersAndCloses) {
  RealmStandIn realm("realm-a", true);
  auto session = sSessionFactory::create(
      sSessionAttributes("tcp://127.0.0.1:" + std::to_string(closedPort()) + "," + realm.rname(), 2), "alice");
  EXPECT_EQ(session->getSessionConnectionId(), ~0ULL);
  EXPECT_FALSE(session->isConnected());
  session->init();
  EXPECT_TRUE(session->isConnected());
  EXPECT_EQ(session->getId(), "session-1");
  EXPECT_EQ(session->getServerRealmName(), "realm-a");
  EXPECT_EQ(session->getSessionConnectionId(), 101u);
  EXPECT_TRUE(session->isMemberOfCluster());
  EXPECT_NE(session->getConnectionList().find(realm.rname() + " (connected)"), std::string::npos);
  EXPECT_EQ(session->getSubjectObject(), "alice");
  EXPECT_EQ(sSession::getMaxBufferSize(), 16u * 1024 * 1024);
  EXPECT_THROW(session->init(), sSessionAlreadyInitialisedException);
  session->close();
  EXPECT_FALSE(session->isConnected());
  EXPECT_TRUE(waitFor([&] { return realm.openConnections() == 0; }));
  EXPECT_THROW(session->close(), sSessionNotConnectedException);
}

TEST(SkelderSession, InitFailsByKind) {
  RealmStandIn realm("realm-a");
  realm.refuseUser("mallory");
  auto refused = sSessionFactory::create(sSessionAttributes(realm.rname(), 2), "mallory");
  try {
    refused->init();
    FAIL() << "refused user connected";
  } catch (const sSecurityException& e) {
    EXPECT_EQ(e.message(), "User mallory is not permitted on realm realm-a");
  }
  EXPECT_FALSE(refused->isConnected());
  EXPECT_THROW(refused->close(), sSessionNotConnectedException);

  auto nowhere = sSessionFactory::create(sSessionAttributes("tcp://127.0.0.1:" + std::to_string(closedPort()), 2));
  EXPECT_THROW(nowhere->init(), sRealmUnreachableException);
  // A plain realm does not pass for a TLS one.
  auto secure = sSessionFactory::create(sSessionAttributes("tcps://127.0.0.1:" + std::to_string(realm.port()), 2));
  EXPECT_THROW(secure->init(), sSecurityException);
  EXPECT_EQ(realm.welcomes(), 0);
}

class SkelderReconnection : public ::testing::Test {
 protected:
  void SetUp() override {
    sConsts::setReconnectImmediately(true);
    sConsts::setReconnectInterval(20);
    session->init();
    session->addReconnectHandler(&recorder);
    session->addAsyncExceptionListener(&recorder);
  }
  void TearDown() override {
    session->removeReconnectHandler(&recorder);
    session->removeAsyncExceptionListener(&recorder);
    session->close();
  }
  RealmStandIn realm{"realm-a"};
  std::shared_ptr<sSession> session = sSessionFactory::create(sSessionAttributes(realm.rname(), 2));
  Recorder recorder;
};

TEST_F(SkelderReconnection, ADroppedConnectionIsReopenedUnderTheSameSessionId) {
  realm.dropConnections();
  ASSERT_TRUE(waitFor([&] { return recorder.saw("reconnected session-1"); }));
  auto calls = recorder.snapshot();
  EXPECT_EQ(calls.at(0), "disconnected");
  EXPECT_EQ(calls.at(1), "tryAgain");
  EXPECT_TRUE(session->isConnected());
  EXPECT_EQ(session->getSessionConnectionId(), 102u);
}

TEST_F(SkelderReconnection, ARestartedRealmIsReachedAgainAfterFailedAttempts) {
  realm.stop();
  ASSERT_TRUE(waitFor([&] { return recorder.count("tryAgain") >= 3; }));
  EXPECT_FALSE(session->isConnected());
  realm.start();
  ASSERT_TRUE(waitFor([&] { return recorder.saw("reconnected session-1"); }));
  EXPECT_TRUE(session->isConnected());
}

TEST_F(SkelderReconnection, AHandlerThatDeclinesLeavesTheSessionDisconnected) {
  recorder.retry = false;
  realm.dropConnections();
  ASSERT_TRUE(waitFor([&] { return recorder.saw("tryAgain"); }));
  EXPECT_FALSE(session->isConnected());
  EXPECT_FALSE(recorder.saw("reconnected session-1"));
}

TEST_F(SkelderReconnection, AsynchronousFailuresReachTheListener) {
  realm.sendAsyncError("channel store full");
  EXPECT_TRUE(waitFor([&] { return recorder.saw("exception channel store full"); }));
}

// The TLS settings are the process's, and each test's certificates live in
// a folder of their own that goes with the test: a certificate path left
// from an earlier test names a file that is gone, so every test starts and
// ends without any.
class SkelderTls : public ::testing::Test {
 protected:
  static void clearTlsSettings() {
    sConsts::SetCAPath("");
    sConsts::SetCertificatePath("");
    sConsts::SetCertificatePassword("");
  }
  void SetUp() override { clearTlsSettings(); }
  void TearDown() override { clearTlsSettings(); }
  TestCertificates certificates;
};

TEST_F(SkelderTls, ARealmIsReachedOnlyWhenItsChainAndNameAreVerified) {
  RealmStandIn realm("secure-realm", false, {certificates.realmCertificate(), certificates.realmKey()});
  sConsts::SetCAPath(certificates.authority());
  auto session = sSessionFactory::create(sSessionAttributes(realm.rname(), 2));
  session->init();
  EXPECT_EQ(session->getServerRealmName(), "secure-realm");
  session->close();

  struct Case {
    const char* why;
    std::string authority;
    std::string host;
    std::string certificate;
    std::string password;
    std::string error;  // the start of the message
  } cases[] = {
      {"another authority", certificates.otherAuthority(), "127.0.0.1", "", "",
       "TLS connection to realm 127.0.0.1 failed: "},
      {"the system's authorities", "", "127.0.0.1", "", "", "TLS connection to realm 127.0.0.1 failed: "},
      {"another name", certificates.authority(), "localhost", "", "", "TLS connection to realm localhost failed: "},
      {"a missing authority file", certificates.authority() + ".gone", "127.0.0.1", "", "",
       "Cannot read the certificate authority "},
      {"a wrong key password", certificates.authority(), "127.0.0.1", certificates.clientCertificate(), "wrong",
       "Cannot load the client certificate " + certificates.clientCertificate()},
  };
  for (const Case& c : cases) {
    sConsts::SetCAPath(c.authority);
    sConsts::SetCertificatePath(c.certificate);
    sConsts::SetCertificatePassword(c.password);
    auto refused = sSessionFactory::create(sSessionAttributes(realm.rname(c.host), 2));
    try {
      refused->init();
      ADD_FAILURE() << c.why << ": connected";
    } catch (const sSecurityException& e) {
      EXPECT_EQ(e.message().rfind(c.error, 0), 0u) << c.why << ": " << e.message();
      EXPECT_EQ(e.message().find("wrong"), std::string::npos) << e.message();
    }
    EXPECT_FALSE(refused->isConnected()) << c.why;
  }
  EXPECT_EQ(realm.welcomes(), 1);

  // With its password the client's key is read, and the realm reached.
  sConsts::SetCAPath(certificates.authority());
  sConsts::SetCertificatePath(certificates.clientCertificate());
  sConsts::SetCertificatePassword(TestCertificates::kClientPassword);
  auto withCertificate = sSessionFactory::create(sSessionAttributes(realm.rname(), 2));
  withCertificate->init();
  EXPECT_TRUE(withCertificate->isConnected());
  withCertificate->close();
}

TEST_F(SkelderTls, ATlsSessionReconnectsAfterADrop) {
  RealmStandIn realm("secure-realm", false, {certificates.realmCertificate(), certificates.realmKey()});
  sConsts::SetCAPath(certificates.authority());
  sConsts::setReconnectImmediately(true);
  auto session = sSessionFactory::create(sSessionAttributes(realm.rname(), 2));
  Recorder recorder;
  session->init();
  session->addReconnectHandler(&recorder);
  realm.dropConnections();
  EXPECT_TRUE(waitFor([&] { return recorder.saw("reconnected session-1"); }));
  session->removeReconnectHandler(&recorder);
  session->close();
}

}  // namespace
}  // namespace com::vontix::skelder::client
