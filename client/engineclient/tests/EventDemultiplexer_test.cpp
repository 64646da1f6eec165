#include "engineclient/EventDemultiplexer.h"

#include <gtest/gtest.h>

#include "message/Message.h"

namespace com::veloq::engine {
namespace {

class CountingReceiver : public message::MessageReceiverInterface {
 public:
  int shown = 0;
  void showMessage(const message::Message&, bool) override { ++shown; }
  void transferMessage(message::Message* m, bool) override { delete m; }
  message::ComponentIDTuple getComponentIDs() const override { return {}; }
};

TEST(EventDemultiplexer, CountsAttachedReceiversAndShowsEachMessageToAll) {
  EventDemultiplexer demux;
  CountingReceiver a, b;
  EXPECT_EQ(demux.getNumReceivers(), 0u);
  demux.addReceiver(&a);
  demux.addReceiver(&b);
  EXPECT_EQ(demux.getNumReceivers(), 2u);
  demux.transferMessage(new message::Message(1, message::MESSAGETYPE_DELETE_ALL), false);
  EXPECT_EQ(a.shown, 1);
  EXPECT_EQ(b.shown, 1);
  EXPECT_TRUE(demux.removeReceiver(&a));
  EXPECT_FALSE(demux.removeReceiver(&a));
  EXPECT_EQ(demux.getNumReceivers(), 1u);
}

}  // namespace
}  // namespace com::veloq::engine
