/*
 * Feeds hand-built fragments to an InjectFragmentMerger and checks which ones it accepts, when the
 * injection counts as complete and what comes out joined. Ownership follows the result of
 * putFragment: after true the test never deletes the message, after false it still has to. The
 * joined message is fetched through either form of getMessage, one returning a new message and the
 * other filling the caller's; both also report the sequence number through a reference.
 */
#include "message/InjectFragmentMerger.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "message/InjectFragment.h"
#include "message/Message.h"
#include "message/MessagingException.h"
#include "message/StringMessage.h"

namespace com::veloq::message {
namespace {

// Uses seq twice, as the message's sequence number and as the fragment's internalSeqnum; the
// injection ID is 42 in every fragment.
Message* inject(unsigned long seq, const std::string& data, bool last, MessageType type = MESSAGETYPE_INJECT_VIZ,
                const char* filename = nullptr) {
  auto* fragment = new InjectFragment(42, seq, last, reinterpret_cast<const unsigned char*>(data.data()),
                                      static_cast<unsigned>(data.size()));
  fragment->setFilename(filename);
  return new Message(seq, type, fragment);
}

// Builds the string from pointer and length, since the data is counted and need not end in a 0x00.
std::string dataOf(const Message& m) {
  const InjectFragment* f = m.getInjectFragment();
  return std::string(reinterpret_cast<const char*>(f->data), f->dataLength);
}

TEST(InjectFragmentMergerTest, FragmentsJoinInOrderOfArrival) {
  InjectFragmentMerger merger;
  EXPECT_TRUE(merger.putFragment(inject(7, "hello", false, MESSAGETYPE_INJECT_VIZ, "pkg.viz")));
  EXPECT_FALSE(merger.hasCompleteMessage());
  // An empty fragment in the middle is accepted and adds no bytes: "hello" + "" + "abc" gives
  // "helloabc".
  EXPECT_TRUE(merger.putFragment(inject(8, "", false)));
  EXPECT_TRUE(merger.putFragment(inject(9, "abc", true)));
  ASSERT_TRUE(merger.hasCompleteMessage());
  unsigned long seq = 0;
  std::unique_ptr<Message> joined(merger.getMessage(seq));
  ASSERT_NE(joined, nullptr);
  // The joined message takes only the first fragment's number: 7-7, although the parts were
  // numbered 7 to 9. Its internalSeqnum restarts at 0.
  EXPECT_EQ(seq, 7u);
  EXPECT_EQ(joined->first, 7u);
  EXPECT_EQ(joined->last, 7u);
  EXPECT_EQ(joined->type, MESSAGETYPE_INJECT_VIZ);
  EXPECT_EQ(dataOf(*joined), "helloabc");
  const InjectFragment* f = joined->getInjectFragment();
  EXPECT_EQ(f->injectId, 42u);
  EXPECT_EQ(f->internalSeqnum, 0u);
  EXPECT_TRUE(f->isLastFragment);
  EXPECT_STREQ(f->filename, "pkg.viz");
}

TEST(InjectFragmentMergerTest, SingleLastFragmentComesBackUnchanged) {
  InjectFragmentMerger merger;
  Message* only = inject(3, "source", true, MESSAGETYPE_INJECT_VUZEZEZOVUVER, "a.roz");
  EXPECT_TRUE(merger.putFragment(only));
  Message out(MESSAGETYPE_NONE);
  unsigned long seq = 0;
  merger.getMessage(out, seq);
  // out's destructor frees the new body.
  EXPECT_EQ(seq, 3u);
  EXPECT_EQ(out.type, MESSAGETYPE_INJECT_VUZEZEZOVUVER);
  EXPECT_EQ(dataOf(out), "source");
  EXPECT_STREQ(out.getInjectFragment()->filename, "a.roz");
  EXPECT_EQ(out.getInjectFragment()->injectId, 42u);
}

TEST(InjectFragmentMergerTest, IgnoredMessagesStayTheCallers) {
  InjectFragmentMerger merger;
  // 99 is a marker: with nothing complete, both forms of getMessage must leave seq as it was.
  unsigned long seq = 99;
  EXPECT_EQ(merger.getMessage(seq), nullptr);
  EXPECT_EQ(seq, 99u);
  Message out(MESSAGETYPE_NONE);
  merger.getMessage(out, seq);
  EXPECT_EQ(out.body, nullptr);
  EXPECT_EQ(seq, 99u);

  // Messages of other types are refused; ASan reports them if the merger
  // kept or freed them.
  std::unique_ptr<Message> events(new Message(1, SEND_EVENTS));
  std::unique_ptr<Message> deletion(new Message(2, MESSAGETYPE_DELETE_NAME, new StringMessage("x")));
  std::unique_ptr<Message> close(new Message(3, MESSAGETYPE_CONNECTION_CLOSE));
  EXPECT_FALSE(merger.putFragment(events.get()));
  EXPECT_FALSE(merger.putFragment(deletion.get()));
  EXPECT_FALSE(merger.putFragment(close.get()));
  EXPECT_EQ(merger.getFragmentCount(), 0u);

  // This fragment is marked last and completes the injection, so the next one is refused and the
  // total stays at the one byte of "x".
  EXPECT_TRUE(merger.putFragment(inject(4, "x", true, MESSAGETYPE_INJECT_ZIVO)));
  std::unique_ptr<Message> late(inject(5, "y", true));
  EXPECT_FALSE(merger.putFragment(late.get()));
  EXPECT_EQ(merger.getTotalLength(), 1u);
}

TEST(InjectFragmentMergerTest, ResetForgetsTheInjection) {
  InjectFragmentMerger merger;
  // A complete injection refuses further fragments, so fragment 2 below is accepted only because
  // reset() dropped this one.
  merger.putFragment(inject(1, "abc", true));
  merger.reset();
  EXPECT_FALSE(merger.hasCompleteMessage());
  EXPECT_EQ(merger.getFragmentCount(), 0u);
  EXPECT_EQ(merger.getTotalLength(), 0u);
  EXPECT_TRUE(merger.putFragment(inject(2, "d", true)));
  unsigned long seq;
  std::unique_ptr<Message> joined(merger.getMessage(seq));
  EXPECT_EQ(dataOf(*joined), "d");
}

TEST(InjectFragmentMergerTest, TotalsBeyondFourGigabytesAreRefused) {
  // Fragments that claim 3 GiB each (their data is never touched: the
  // total is refused before anything is copied).
  InjectFragmentMerger merger;
  for (int i = 0; i < 2; ++i) {
    Message* m = inject(static_cast<unsigned long>(i + 1), "", i == 1);
    // Raised after construction, so that nothing reads 3 GiB from the empty string.
    m->getInjectFragment()->dataLength = 3u << 30;
    merger.putFragment(m);
  }
  // 2 * 3 GiB = 6 GiB needs more than 32 bits; a 32-bit sum would wrap to 2 GiB and look
  // acceptable.
  EXPECT_EQ(merger.getTotalLength(), uint64_t{6} << 30);
  unsigned long seq = 5;
  try {
    merger.getMessage(seq);
    ADD_FAILURE() << "no exception";
  } catch (const MessagingException& e) {
    EXPECT_STREQ(e.what(), "Injection too large");
  }
  // The marker 5 is still there: a failed join must not hand out a sequence number.
  EXPECT_EQ(seq, 5u);
}

}  // namespace
}  // namespace com::veloq::message
