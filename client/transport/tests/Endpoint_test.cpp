#include "transport/Endpoint.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "message/MessagingException.h"
#include "platform/Exception.h"
#include "transport/ControlConnection.h"
#include "transport/MessageConnection.h"

namespace com::veloq::transport {
namespace {

using message::ComponentIDTuple;

// A control connection without a socket whose ping succeeds or fails as
// told. Closing it runs its close sequence at once.
class StandInControl : public ControlConnection {
 public:
  explicit StandInControl(bool answersPing = true)
      : ControlConnection("peer", 1, "peer", ComponentIDTuple(1, 2)), m_answersPing(answersPing) {}
  void ping() override {
    if (!m_answersPing) throw message::MessagingException("no answer");
  }

 private:
  const bool m_answersPing;
};

class StandInMessages : public MessageConnection {
 public:
  StandInMessages() : MessageConnection("peer", 1, ComponentIDTuple(1, 2), StandIn{}) {}
};

// Holds a connection alive (system reference) so that a test can look at
// it after its users let go.
template <typename C>
struct Kept {
  explicit Kept(C* c) : connection(c) { connection->incrSystemRefCount("test"); }
  ~Kept() { connection->decrSystemRefCount("test"); }
  C* connection;
};

// A stand-in in the registry of live connections, as its makers enter the
// real ones (Connection::make).
IntrusivePtr<ControlConnection> enlisted() {
  IntrusivePtr<ControlConnection> connection(new StandInControl(), "test");
  connection->enlist();
  return connection;
}

int64_t nextPhysical = 1000;
ComponentIDTuple freshIds() { return ComponentIDTuple(++nextPhysical, 7); }

TEST(EndpointTest, ClosedControlConnectionIsNeverPlaced) {
  const ComponentIDTuple id = freshIds();
  IntrusivePtr<ControlConnection> closed(new StandInControl(), "test");
  closed->close();
  EXPECT_TRUE(closed->isPreviouslyClosed());
  Endpoint::setControlConnection(id, closed, false, {});
  EXPECT_FALSE(Endpoint::getSingletonControlConnection(id, {}, "test", false));

  // Offered for an occupied slot, it clears the slot and closes the occupant.
  auto* occupant = new StandInControl();
  Kept<StandInControl> kept(occupant);
  {
    IntrusivePtr<ControlConnection> held(occupant, "test");
    Endpoint::setControlConnection(id, held, false, {});
    EXPECT_EQ(Endpoint::getSingletonControlConnection(id, {}, "test", false).get(), occupant);
    Endpoint::setControlConnection(id, closed, false, {});
    EXPECT_TRUE(occupant->isClosed());
  }
  EXPECT_FALSE(Endpoint::getSingletonControlConnection(id, {}, "test", false));
}

TEST(EndpointTest, ExpectedConnectionGuardsTheReplacement) {
  const ComponentIDTuple id = freshIds();
  IntrusivePtr<ControlConnection> first(new StandInControl(), "test");
  IntrusivePtr<ControlConnection> other(new StandInControl(), "test");
  IntrusivePtr<ControlConnection> second(new StandInControl(), "test");
  Endpoint::setControlConnection(id, first, false, {});
  Endpoint::setControlConnection(id, second, false, other);  // slot holds first, not other
  EXPECT_EQ(Endpoint::getSingletonControlConnection(id, {}, "test", false), first);
  EXPECT_FALSE(first->isClosed());
  Endpoint::setControlConnection(id, second, false, first);
  EXPECT_EQ(Endpoint::getSingletonControlConnection(id, {}, "test", false), second);
  EXPECT_TRUE(first->isClosed());
  Endpoint::setControlConnection(id, {}, false, {});
  EXPECT_TRUE(second->isClosed());
}

TEST(EndpointTest, LastUserReferenceLeavesTheSlotAndCloses) {
  const ComponentIDTuple id = freshIds();
  auto* connection = new StandInControl();
  Kept<StandInControl> kept(connection);
  {
    IntrusivePtr<ControlConnection> user(connection, "test");
    Endpoint::setControlConnection(id, user, true, {});
  }
  EXPECT_TRUE(connection->isClosed());
  EXPECT_FALSE(Endpoint::getSingletonControlConnection(id, {}, "test", true));
}

TEST(EndpointTest, SingletonThatAnswersThePingIsKept) {
  const ComponentIDTuple id = freshIds();
  IntrusivePtr<ControlConnection> existing(new StandInControl(true), "test");
  IntrusivePtr<ControlConnection> candidate(new StandInControl(), "test");
  Endpoint::setControlConnection(id, existing, false, {});
  EXPECT_EQ(Endpoint::getSingletonControlConnection(id, candidate, "test", false), existing);
  EXPECT_TRUE(candidate->isClosed());
  EXPECT_FALSE(existing->isClosed());
  Endpoint::setControlConnection(id, {}, false, {});
}

TEST(EndpointTest, SingletonThatFailsThePingIsReplaced) {
  const ComponentIDTuple id = freshIds();
  IntrusivePtr<ControlConnection> existing(new StandInControl(false), "test");
  IntrusivePtr<ControlConnection> candidate(new StandInControl(), "test");
  Endpoint::setControlConnection(id, existing, false, {});
  EXPECT_EQ(Endpoint::getSingletonControlConnection(id, candidate, "test", false), candidate);
  EXPECT_TRUE(existing->isClosed());
  EXPECT_FALSE(candidate->isClosed());
  EXPECT_EQ(Endpoint::getSingletonControlConnection(id, {}, "test", false), candidate);
  Endpoint::setControlConnection(id, {}, false, {});
}

TEST(EndpointTest, ControlConnectionsListsTheSlotForFalse) {
  const ComponentIDTuple a = freshIds();
  const ComponentIDTuple b = freshIds();
  IntrusivePtr<ControlConnection> forA(new StandInControl(), "test");
  IntrusivePtr<ControlConnection> forB(new StandInControl(), "test");
  Endpoint::setControlConnection(a, forA, false, {});
  Endpoint::setControlConnection(b, forB, true, {});
  int seenA = 0;
  int seenB = 0;
  for (const auto& connection : Endpoint::getControlConnections("test")) {
    seenA += connection == forA;
    seenB += connection == forB;
  }
  EXPECT_EQ(seenA, 1);
  EXPECT_EQ(seenB, 0);
  Endpoint::setControlConnection(a, {}, false, {});
  Endpoint::setControlConnection(b, {}, true, {});
}

TEST(EndpointTest, MessageSingletonKeepsAnOpenOneAndNeverHandsOutAClosedOne) {
  const ComponentIDTuple id = freshIds();
  IntrusivePtr<MessageConnection> first(new StandInMessages(), "test");
  EXPECT_EQ(Endpoint::getSingletonMessageConnection(true, id, first, "test"), first);
  IntrusivePtr<MessageConnection> candidate(new StandInMessages(), "test");
  EXPECT_EQ(Endpoint::getSingletonMessageConnection(true, id, candidate, "test"), first);
  EXPECT_TRUE(candidate->isClosed());
  // The other flag has its own slot.
  EXPECT_FALSE(Endpoint::getSingletonMessageConnection(false, id, {}, "test"));

  first->close();  // leaves its slot through the close callback
  IntrusivePtr<MessageConnection> next(new StandInMessages(), "test");
  EXPECT_EQ(Endpoint::getSingletonMessageConnection(true, id, next, "test"), next);
  Endpoint::setMessageConnection(true, id, {}, {});
  EXPECT_TRUE(next->isClosed());
}

TEST(EndpointShutdown, RefusesNewConnectionsOnceShutDown) {
  EXPECT_EXIT(
      {
        IntrusivePtr<ControlConnection> open = enlisted();
        Endpoint::shutdownConnections();
        bool ok = open->isClosed() && Endpoint::getShuttingDown();
        Endpoint::shutdownConnections();
        try {
          enlisted();
          ok = false;
        } catch (const Exception& e) {
          ok = ok && std::string(e.what()) == "Process is shutting down, will not initiate new connection";
        }
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Connections made on one thread while another shuts messaging down: each
// one is either closed by the shutdown or refused, none is left open, and
// the shutdown meets only whole connections (TSan checks that part).
TEST(EndpointShutdown, AConnectionMadeDuringTheShutdownIsClosedOrRefused) {
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE(round);
    std::vector<IntrusivePtr<ControlConnection>> made;
    std::atomic<size_t> count{0};
    std::string refusal;
    std::thread maker([&] {
      for (;;) {
        try {
          made.push_back(enlisted());
          count.store(made.size());
        } catch (const Exception& e) {
          refusal = e.what();
          return;
        }
      }
    });
    // Some before the shutdown, at a point that differs from round to round.
    while (count.load() < static_cast<size_t>(1 + round % 7)) std::this_thread::yield();
    Endpoint::shutdownConnections();
    maker.join();
    EXPECT_EQ(refusal, "Process is shutting down, will not initiate new connection");
    size_t open = 0;
    for (const auto& connection : made) open += !connection->isClosed();
    EXPECT_EQ(open, 0u) << "of " << made.size();
    made.clear();
    Endpoint::reopenConnections();
  }
}

}  // namespace
}  // namespace com::veloq::transport
