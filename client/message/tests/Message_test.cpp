/*
 * Checks the wire format of Message in both directions, and then copying, appending, merging and
 * comparing. Most wire tests build a message, turn it into bytes with frames(), cut these up with
 * split() and hand each frame from its type byte on to read(), which returns false for a frame
 * belonging to another message and throws on a malformed one. The malformed frames are written out
 * by hand, since write() would not produce them. Messages own their bodies, but an event sequence
 * may either own its strings or borrow them, and several tests depend on which of the two it does.
 */
#include "message/Message.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "message/EventSeq.h"
#include "message/InjectFragment.h"
#include "message/MessageBytes.h"
#include "message/SerialisationException.h"
#include "message/StringMessage.h"

namespace com::veloq::message {
namespace {

using Bytes = std::vector<unsigned char>;

// The frames of m as the connection sends them: the first frame's length in
// front, the rest as write() puts them.
Bytes frames(const Message& m, bool flag) {
  // Starts at 4 to leave room for the first frame's length, which write() does not fill in. The
  // first pass has no buffer and only measures; the second writes into a buffer of exactly that
  // size, so both must advance pos alike or the write would run past the end.
  unsigned int pos = 4;
  unsigned int firstEnd = 0;
  m.write(nullptr, pos, flag, firstEnd);
  Bytes out(pos);
  unsigned int measuredEnd = firstEnd;
  pos = 4;
  m.write(out.data(), pos, flag, firstEnd);
  EXPECT_EQ(pos, out.size());
  EXPECT_EQ(firstEnd, measuredEnd);
  // firstEnd is the position just after the first frame, so its length excludes the four length
  // bytes. A frame ending at 40 gets 36, stored high byte first as 0, 0, 0, 36.
  unsigned int length = firstEnd - 4;
  out[0] = static_cast<unsigned char>(length >> 24);
  out[1] = static_cast<unsigned char>(length >> 16);
  out[2] = static_cast<unsigned char>(length >> 8);
  out[3] = static_cast<unsigned char>(length);
  return out;
}

struct Frame {
  // Kept apart from the rest because read() expects a frame without it.
  unsigned char ack;
  Bytes rest;  // from the type byte on
};

// Splits framed bytes back into frames.
std::vector<Frame> split(const Bytes& bytes) {
  std::vector<Frame> result;
  size_t pos = 0;
  while (pos < bytes.size()) {
    // The length counts the ack byte but not itself. With l = 36 the ack is at pos + 4, rest gets
    // the 35 bytes after it, and pos moves on by 40.
    uint32_t l = (uint32_t{bytes[pos]} << 24) | (uint32_t{bytes[pos + 1]} << 16) | (uint32_t{bytes[pos + 2]} << 8) |
                 bytes[pos + 3];
    result.push_back({bytes[pos + 4], Bytes(bytes.begin() + pos + 5, bytes.begin() + pos + 4 + l)});
    pos += 4 + l;
  }
  EXPECT_EQ(pos, bytes.size());
  return result;
}

// Builds a message of events numbered on from first; all share one channel, and the sequence owns
// its strings.
Message* events(uint64_t first, std::initializer_list<const char*> texts, const char* channel = "") {
  auto* seq = new EventSeq(static_cast<unsigned>(texts.size()), static_cast<unsigned>(texts.size()), true);
  unsigned i = 0;
  for (const char* t : texts) seq->events[i++] = EventMessage(t, channel);
  return new Message(first, seq);
}

// A receiving message as the connection keeps it: type -1, an empty
// sequence of the given capacity.
Message* receiving(unsigned capacity, bool ownsStrings = true) {
  auto* m = new Message(MESSAGETYPE_NONE);
  m->body = new EventSeq(0, capacity, ownsStrings);
  return m;
}

std::string serialisationText(Message& m, Bytes frame) {
  try {
    m.read(frame.data(), static_cast<unsigned int>(frame.size()));
  } catch (const SerialisationException& e) {
    return e.what();
  }
  // Matches no expected error text, so a frame that is wrongly accepted shows up as a plain
  // mismatch.
  return "(no exception)";
}

TEST(MessageWrite, SingleEventFrameByteForByte) {
  Message* m = events(5, {"e()"});
  Bytes expected = {0, 0, 0, 36,                      // L
                    1, 0, 0, 0, 0, 0, 0, 0, 0, 5,     // ack, type, sequence
                    0, 0, 0, 3, 'e', '(', ')', 0,     // text
                    0, 0, 0, 0, 0,                    // channel
                    0,                                // hidden
                    0, 0, 0, 0, 0, 0, 0, 0,           // time
                    0, 0, 0, 0};                      // extraNumber
  EXPECT_EQ(frames(*m, true), expected);
  delete m;
}

TEST(MessageWrite, AckFlagOnlyOnTheLastFrameOfAMessage) {
  Message* m = events(10, {"a()", "bb()", "c()"});
  for (bool flag : {true, false}) {
    std::vector<Frame> fs = split(frames(*m, flag));
    ASSERT_EQ(fs.size(), 3u);
    for (unsigned i = 0; i < 3; ++i) {
      // Each event travels in a frame of its own, so three events give three frames, and with the
      // flag set only the third asks for the ack.
      EXPECT_EQ(fs[i].ack, flag && i == 2 ? 1 : 0) << i;
      EXPECT_EQ(fs[i].rest[0], 0);
      unsigned int pos = 1;
      // Position 1 skips the type byte. The frames carry the numbers 10, 11 and 12, each event its
      // own.
      EXPECT_EQ(getUInt64(fs[i].rest.data(), pos), 10u + i);
    }
  }
  delete m;
}

TEST(MessageWrite, ExtraTextMakesTheLongerEventBody) {
  auto* seq = new EventSeq(2, 2, true);
  seq->events[0] = EventMessage("a()", "ch", 1.5, 7, "xy");
  seq->events[1] = EventMessage("b()", "ch", 2.5, -1, "zzz");
  Message m(1, seq);
  // The second frame is 46 bytes: 10 for ack, type and sequence number, 8 for the text (4 length,
  // 3 characters, terminator), 7 for the channel, 1 hidden, 8 time, 4 extraNumber and 8 for the
  // extra text.
  std::vector<Frame> fs = split(frames(m, false));
  ASSERT_EQ(fs.size(), 2u);
  // T + K + 10 + X + 28 after the length field, minus the ack byte.
  EXPECT_EQ(fs[1].rest.size() + 1, 3u + 2 + 10 + 3 + 28);
  Message* back = receiving(4);
  for (auto& f : fs) ASSERT_TRUE(back->read(f.rest.data(), static_cast<unsigned int>(f.rest.size())));
  back->type = SEND_EVENTS;
  EXPECT_TRUE(*back == m);
  EXPECT_STREQ(back->getEventSeq()->events[1].extraText.c_str(), "zzz");
  EXPECT_EQ(back->getEventSeq()->events[1].extraNumber, -1);
  delete back;
}

TEST(MessageWrite, NonEventBodies) {
  struct Case {
    const char* name;
    Message* message;
    Bytes body;  // after type and sequence number
  };
  const unsigned char data[] = {9, 8};
  auto* named = new InjectFragment(1, 2, true, data, 2);
  named->setFilename("f");
  // A fragment body is injectId and internalSeqnum in 8 bytes each, the last flag, a 4-byte data
  // length, the data and then the name. A missing name is written as the length 0xFFFFFFFF, which
  // keeps it distinct from an empty one.
  std::vector<Case> cases = {
      {"delete all", new Message(4, MESSAGETYPE_DELETE_ALL), {}},
      {"close", new Message(4, MESSAGETYPE_CONNECTION_CLOSE), {}},
      {"delete name", new Message(4, MESSAGETYPE_DELETE_NAME, new StringMessage("x")), {0, 0, 0, 1, 'x', 0}},
      {"fragment without name",
       new Message(4, MESSAGETYPE_INJECT_VUZEZEZOVUVER, new InjectFragment(1, 2, false, data, 2)),
       {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 9, 8, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"fragment with name",
       new Message(4, MESSAGETYPE_INJECT_VIZ, named),
       {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2, 1, 0, 0, 0, 2, 9, 8, 0, 0, 0, 1, 'f', 0}},
  };
  for (Case& c : cases) {
    std::vector<Frame> fs = split(frames(*c.message, true));
    ASSERT_EQ(fs.size(), 1u) << c.name;
    EXPECT_EQ(fs[0].ack, 1) << c.name;
    Bytes expected = {static_cast<unsigned char>(c.message->type), 0, 0, 0, 0, 0, 0, 0, 4};
    expected.insert(expected.end(), c.body.begin(), c.body.end());
    EXPECT_EQ(fs[0].rest, expected) << c.name;

    // Reading back without an installed sequence works here because none of these types needs one.
    Message back(MESSAGETYPE_NONE);
    ASSERT_TRUE(back.read(fs[0].rest.data(), static_cast<unsigned int>(fs[0].rest.size()))) << c.name;
    EXPECT_TRUE(back == *c.message) << c.name;
    delete c.message;
  }
}

TEST(MessageWrite, UnknownTypeFails) {
  // The cast gives a type for which write() has no layout. It must throw already in the measuring
  // pass, before a buffer exists.
  Message m(1, static_cast<MessageType>(8));
  unsigned int pos = 0, end = 0;
  EXPECT_THROW(m.write(nullptr, pos, false, end), SerialisationException);
}

TEST(MessageRead, AccumulatesConsecutiveEventsAndBorrowsFromTheFrame) {
  Message* m = events(20, {"one()", "a text that is longer than thirty-one characters()"}, "chan");
  Bytes bytes = frames(*m, false);
  std::vector<Frame> fs = split(bytes);
  // With ownsStrings false the events point into the frames, so fs has to outlive every use of
  // back's texts.
  Message* back = receiving(10, false);
  for (auto& f : fs) ASSERT_TRUE(back->read(f.rest.data(), static_cast<unsigned int>(f.rest.size())));
  EXPECT_EQ(back->type, SEND_EVENTS);
  EXPECT_EQ(back->first, 20u);
  EXPECT_EQ(back->last, 21u);
  const EventMessage& e = back->getEventSeq()->events[1];
  // The text starts at 13: one type byte, 8 of sequence number and 4 of text length.
  EXPECT_EQ(e.text.data, reinterpret_cast<const char*>(fs[1].rest.data() + 13));
  EXPECT_TRUE(*back == *m);
  // A private copy survives the frames.
  Message copy(*back);
  // Frees the bytes that back's long text points to, so from here on only the copy is compared.
  fs.clear();
  EXPECT_TRUE(copy == *m);
  EXPECT_TRUE(copy.getEventSeq()->ownsStrings);
  delete back;
  delete m;
}

TEST(MessageRead, FrameOfAnotherMessageIsRefusedUnchanged) {
  Message* m = events(1, {"a()", "b()"});
  std::vector<Frame> fs = split(frames(*m, false));
  Message* gap = events(3, {"c()"});
  std::vector<Frame> gapFrame = split(frames(*gap, false));
  Message* del = new Message(3, MESSAGETYPE_DELETE_NAME, new StringMessage("n"));
  std::vector<Frame> delFrame = split(frames(*del, false));

  // Room for one event, which the first frame uses up. The second is valid and next in order, yet
  // it gets false and no exception, because it belongs in a following message.
  Message* back = receiving(1);
  ASSERT_TRUE(back->read(fs[0].rest.data(), static_cast<unsigned int>(fs[0].rest.size())));
  // Full sequence.
  EXPECT_FALSE(back->read(fs[1].rest.data(), static_cast<unsigned int>(fs[1].rest.size())));
  EXPECT_EQ(back->last, 1u);
  EXPECT_EQ(back->getEventSeq()->count, 1u);
  delete back;

  // Capacity 5 rules out lack of room, leaving only the numbering and the type as grounds for
  // refusal.
  back = receiving(5);
  ASSERT_TRUE(back->read(fs[0].rest.data(), static_cast<unsigned int>(fs[0].rest.size())));
  // Sequence 3 does not continue 1.
  EXPECT_FALSE(back->read(gapFrame[0].rest.data(), static_cast<unsigned int>(gapFrame[0].rest.size())));
  // Another type.
  EXPECT_FALSE(back->read(delFrame[0].rest.data(), static_cast<unsigned int>(delFrame[0].rest.size())));
  // A refused frame must leave no trace, so that the message can still be delivered as it stood
  // and the frame be read into another.
  EXPECT_EQ(back->type, SEND_EVENTS);
  EXPECT_EQ(back->first, 1u);
  EXPECT_EQ(back->last, 1u);
  EXPECT_EQ(back->getEventSeq()->count, 1u);
  delete back;
  delete m;
  delete gap;
  delete del;
}

TEST(MessageRead, NonEventBodyReplacesTheInstalledSequenceWithoutDeletingIt) {
  Message* del = new Message(3, MESSAGETYPE_DELETE_NAME, new StringMessage("n"));
  std::vector<Frame> f = split(frames(*del, false));
  auto* seq = new EventSeq(0, 4, true);
  Message back(MESSAGETYPE_NONE);
  // Installed by hand, with seq kept as a second pointer: read() puts the StringMessage in its
  // place, after which back no longer knows the sequence and its destructor frees only the new
  // body.
  back.body = seq;
  ASSERT_TRUE(back.read(f[0].rest.data(), static_cast<unsigned int>(f[0].rest.size())));
  EXPECT_EQ(back.type, MESSAGETYPE_DELETE_NAME);
  EXPECT_STREQ(back.getStringMessage()->text, "n");
  EXPECT_EQ(seq->capacity, 4u);  // still alive: the caller deletes it
  delete seq;
  delete del;
}

TEST(MessageRead, MalformedFramesFailAndKeepTheType) {
  // A valid event frame without its ack byte, used as the base for the broken ones. The text
  // length is at offset 9, the text at 13, its terminator at 16 and the channel length at 17.
  Bytes event = {0,    0, 0, 0, 0, 0, 0, 0, 1,  // type, sequence
                 0,    0, 0, 3, 'e', '(', ')', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  struct Case {
    const char* name;
    Bytes frame;
    const char* error;
  };
  // Overwrites bytes of a copy in place, so the frame keeps its size and only the chosen field is
  // wrong.
  auto with = [&](size_t at, std::initializer_list<unsigned char> bytes) {
    Bytes b = event;
    std::copy(bytes.begin(), bytes.end(), b.begin() + at);
    return b;
  };
  // The wrapping cases hold lengths that overflow 32-bit arithmetic. A text length of 0xFFFFFFFE
  // added to the text's start 13 gives 11, which would pass a plain check against the frame's end;
  // the channel length 0xFFFFFFFC added to 21 gives 17. Lengths therefore have to be compared with
  // the bytes that remain. Where several checks could apply, the expected text also fixes which
  // one reports.
  std::vector<Case> cases = {
      {"eight bytes", Bytes(8, 0), "Message too short"},
      {"type 9", {9, 0, 0, 0, 0, 0, 0, 0, 1}, "Unknown message type"},
      {"event body of 20 bytes", Bytes(event.begin(), event.begin() + 29), "Event message too short"},
      {"text not terminated", with(16, {'x'}), "Event message not null-terminated"},
      {"text length to the end", with(9, {0, 0, 0, 25}), "Event message not null-terminated"},
      {"text length wraps", with(9, {0xFF, 0xFF, 0xFF, 0xFE}), "Event message not null-terminated"},
      {"channel length wraps", with(17, {0xFF, 0xFF, 0xFF, 0xFC}), "Event message not null-terminated"},
      {"fixed fields cut", Bytes(event.begin(), event.end() - 5), "Event message too short"},
      {"extra text length cut",
       [&] {
         // The two characters announced are present, but the frame ends where their terminator
         // belongs.
         Bytes b = event;
         b.insert(b.end(), {0, 0, 0, 2, 'x', 'y'});
         return b;
       }(),
       "Event message not null-terminated"},
      {"string body short", {3, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}, "String message too short"},
      {"string not terminated", {3, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 'x', 'y'}, "String message not null-terminated"},
      {"string length wraps", {3, 0, 0, 0, 0, 0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0}, "String message not null-terminated"},
      {"fragment of 20 bytes", Bytes(29, 0) = Bytes{1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       "Inject fragment too short"},
      {"fragment data length wraps",
       {1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0xFF, 0xFF, 0xFF, 0xF0, 1, 2},
       "Inject fragment too short"},
      {"fragment name length wraps",
       {1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 7, 0xFF, 0xFF,
        0xFF, 0xF0, 'a', 0},
       "Inject fragment too short"},
      {"fragment name without room for its terminator",
       {1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 7, 0, 0, 0, 2, 'a',
        'b'},
       "Inject fragment too short"},
      // Found by fuzzing: a name holding a 0x00 read back shorter in every
      // copy of the fragment.
      {"fragment name holding a 0x00",
       {1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 7, 0, 0, 0, 3, 'a',
        0, 'b', 0},
       "Inject fragment file name not null-terminated"},
      {"fragment name not terminated",
       {1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 7, 0, 0, 0, 2, 'a',
        'b', 'c'},
       "Inject fragment file name not null-terminated"},
  };
  for (Case& c : cases) {
    Message* m = receiving(4);
    EXPECT_EQ(serialisationText(*m, c.frame), c.error) << c.name;
    // A throw must leave the message as it was before read(): still without a type, and with its
    // empty sequence installed, even when the frame was a string or a fragment.
    EXPECT_EQ(m->type, MESSAGETYPE_NONE) << c.name;
    EXPECT_EQ(m->getEventSeq()->count, 0u) << c.name;
    delete m;
  }
}

TEST(MessageRead, ANamedFragmentReadsAndCopiesWholeName) {
  // Message 7 with injectId 1, internalSeqnum 2, the last flag and one data byte, 5. The name
  // length 5 counts "m.mon" without the terminator that follows it.
  Bytes frame = {1, 0, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2, 1, 0, 0, 0, 1, 5,
                 0, 0, 0, 5, 'm', '.', 'm', 'o', 'n', 0};
  Message m(MESSAGETYPE_NONE);
  ASSERT_TRUE(m.read(frame.data(), static_cast<unsigned int>(frame.size())));
  ASSERT_NE(m.getInjectFragment()->filename, nullptr);
  EXPECT_STREQ(m.getInjectFragment()->filename, "m.mon");
  EXPECT_EQ(m.getInjectFragment()->filenameLength, 5u);
  Message copy(m);
  EXPECT_TRUE(copy == m);
}

TEST(MessageRead, FragmentEndingAfterItsDataHasNoFileName) {
  // The frame stops right after the two data bytes, with no name length at all. This is accepted
  // and reads like the 0xFFFFFFFF marker, as a null filename.
  Bytes frame = {1, 0, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2, 1, 0, 0, 0, 2, 5, 6};
  Message m(MESSAGETYPE_NONE);
  ASSERT_TRUE(m.read(frame.data(), static_cast<unsigned int>(frame.size())));
  InjectFragment* f = m.getInjectFragment();
  EXPECT_EQ(f->injectId, 1u);
  EXPECT_EQ(f->internalSeqnum, 2u);
  EXPECT_TRUE(f->isLastFragment);
  ASSERT_EQ(f->dataLength, 2u);
  EXPECT_EQ(f->data[1], 6);
  EXPECT_EQ(f->filename, nullptr);
  EXPECT_EQ(m.first, 7u);
}

TEST(EventMessage, HiddenFollowsTheChannelPrefix) {
  EXPECT_TRUE(EventMessage("e()", "com.veloq.input.x").hidden);
  // The bare prefix counts as well, with nothing after it; one character less does not.
  EXPECT_TRUE(EventMessage("e()", "com.veloq.input").hidden);
  EXPECT_FALSE(EventMessage("e()", "com.veloq.inpu").hidden);
  EXPECT_FALSE(EventMessage("e()", "").hidden);

  // On reading the wire's hidden byte is ignored.
  Message* m = events(1, {"e()"}, "com.veloq.input.x");
  // Makes the frame carry 0 for an event whose channel is hidden. The reader must work the flag
  // out from the channel again and arrive at true.
  m->getEventSeq()->events[0].hidden = false;
  std::vector<Frame> fs = split(frames(*m, false));
  Message* back = receiving(1);
  ASSERT_TRUE(back->read(fs[0].rest.data(), static_cast<unsigned int>(fs[0].rest.size())));
  EXPECT_TRUE(back->getEventSeq()->events[0].hidden);
  delete back;
  delete m;
}

TEST(EventMessage, LongAndShortTextsCopyAndCompare) {
  std::string longText(100, 'q');
  EventMessage a(longText.c_str(), "c", 1.0);
  EventMessage b(a);
  // A copy has its own buffer, so changing b's text below cannot reach a.
  EXPECT_NE(a.text.data, b.text.data);
  EXPECT_TRUE(a == b);
  b.text.set("other");
  EXPECT_FALSE(a == b);
  // NaN is unequal to itself, so two events alike in everything else still differ. Times are thus
  // compared as numbers, not as bytes.
  EventMessage nan1("x", "c", std::nan("")), nan2("x", "c", std::nan(""));
  EXPECT_FALSE(nan1 == nan2);
}

// A SEND_EVENTS message first..first+n-1 whose sequence borrows its strings
// and has room for capacity events.
Message* borrowing(uint64_t first, unsigned capacity) {
  auto* m = new Message(first, new EventSeq(0, capacity, false));
  // The sequence is still empty, so last is set here and not left to follow from a count.
  m->last = first;
  return m;
}

TEST(MessageAppend, NumberingDecidesWhatMayBeAppended) {
  // An empty message starting at 0 takes its numbering from whatever is appended first: after
  // events 1 to 4 it is 1-4, and the 0 is gone.
  Message* m = borrowing(0, 10);
  Message* a = events(1, {"a()", "b()", "c()", "d()"});
  ASSERT_TRUE(m->appendByReference(a));
  EXPECT_EQ(m->first, 1u);
  EXPECT_EQ(m->last, 4u);
  // Starts at 6 while m ends at 4. Event 5 would be missing, so it is refused and m stays as it
  // is; the message starting at 5 is accepted next.
  Message* gap = events(6, {"f()", "g()"});
  EXPECT_FALSE(m->appendByReference(gap));
  EXPECT_EQ(m->last, 4u);
  Message* next = events(5, {"e()", "f()", "g()"});
  ASSERT_TRUE(m->appendByReference(next));
  EXPECT_EQ(m->first, 1u);
  EXPECT_EQ(m->last, 7u);
  EXPECT_EQ(m->getEventSeq()->count, 7u);
  // Both events share one text pointer. The appended messages stay the caller's and must live for
  // as long as m's texts are used.
  EXPECT_EQ(m->getEventSeq()->events[4].text.data, next->getEventSeq()->events[0].text.data);

  // Empties the message but keeps its capacity of 10. The numbering starts afresh, so the message
  // refused above now fits and gives 6-7.
  m->reset();
  EXPECT_EQ(m->first, 0u);
  EXPECT_EQ(m->last, 0u);
  EXPECT_EQ(m->getEventSeq()->count, 0u);
  EXPECT_EQ(m->getEventSeq()->capacity, 10u);
  ASSERT_TRUE(m->appendByReference(gap));
  EXPECT_EQ(m->first, 6u);
  EXPECT_EQ(m->last, 7u);
  for (Message* x : {m, a, gap, next}) delete x;
}

TEST(MessageAppend, RefusedWhenFullOrOwningStrings) {
  Message* small = borrowing(0, 2);
  Message* three = events(1, {"a()", "b()", "c()"});
  // Three events do not fit into two places. Nothing is taken, not even the first two, so first is
  // still 0.
  EXPECT_FALSE(small->appendByReference(three));
  EXPECT_EQ(small->first, 0u);
  Message* owning = events(1, {"a()"});
  owning->getEventSeq()->capacity = 1;
  Message* one = events(2, {"b()"});
  // Room for ten, so space is not the obstacle: a sequence that owns its strings cannot share
  // texts that still belong to another message.
  auto* owningRoom = new Message(1, new EventSeq(0, 10, true));
  EXPECT_FALSE(owningRoom->appendByReference(one));
  for (Message* x : {small, three, owning, one, owningRoom}) delete x;
}

struct Range {
  MessageType type;
  uint64_t first, last;
  bool operator==(const Range&) const = default;
};

std::vector<Range> ranges(Message** ms, unsigned n) {
  std::vector<Range> r;
  for (unsigned i = 0; i < n; ++i) {
    r.push_back({ms[i]->type, ms[i]->first, ms[i]->last});
    if (ms[i]->type == SEND_EVENTS) {
      // An event message must hold exactly one event for each number in its range, also after
      // merging has renumbered it.
      EXPECT_EQ(ms[i]->getEventSeq()->count, ms[i]->last - ms[i]->first + 1);
    }
  }
  return r;
}

TEST(MessageMerge, RunsOfEventsBecomeFewBatches) {
  struct Case {
    const char* name;
    std::vector<Message*> inputs;
    unsigned capacity;
    std::vector<Range> expected;
  };
  // Merging never splits an input. With capacity 2, five events stay together as 1-5 and the next
  // event opens a new batch; two pairs fill one batch each. The original numbers count only for
  // the start of a batch: inputs 10 and 40 come out as 10-11, the second event being renumbered
  // from 40 to 11.
  std::vector<Case> cases = {
      {"mixed",
       {events(1, {"a()", "b()"}), events(3, {"c()"}), new Message(4, MESSAGETYPE_DELETE_ALL), events(5, {"e()"})},
       10,
       {{SEND_EVENTS, 1, 3}, {MESSAGETYPE_DELETE_ALL, 4, 4}, {SEND_EVENTS, 5, 5}}},
      {"exact fits", {events(1, {"a()", "b()"}), events(3, {"c()", "d()"})}, 2, {{SEND_EVENTS, 1, 2}, {SEND_EVENTS, 3, 4}}},
      {"oversized copied",
       {events(1, {"a()", "b()", "c()", "d()", "e()"}), events(6, {"f()"})},
       2,
       {{SEND_EVENTS, 1, 5}, {SEND_EVENTS, 6, 6}}},
      {"renumbered", {events(10, {"a()"}), events(40, {"b()"})}, 5, {{SEND_EVENTS, 10, 11}}},
  };
  for (Case& c : cases) {
    // merge() writes its results over the array, so the inputs are kept in c.inputs for comparing
    // and deleting.
    std::vector<Message*> array = c.inputs;
    unsigned n = Message::merge(array.data(), static_cast<unsigned>(array.size()), c.capacity);
    EXPECT_EQ(n, c.expected.size()) << c.name;
    EXPECT_EQ(ranges(array.data(), n), c.expected) << c.name;
    for (unsigned i = 0; i < n; ++i) {
      // Every output is a new message, including one that was merely passed through such as
      // DELETE_ALL. Inputs and outputs are therefore deleted separately, with no double free.
      for (Message* in : c.inputs) EXPECT_NE(array[i], in) << c.name;
    }
    // Outputs own their text: they outlive the inputs.
    for (Message* in : c.inputs) delete in;
    // Event index 2 came from the second input, which is already deleted; its text can be read
    // only if merge() copied it.
    if (std::string(c.name) == "mixed") {
      EXPECT_STREQ(array[0]->getEventSeq()->events[2].text.c_str(), "c()");
    }
    for (unsigned i = 0; i < n; ++i) delete array[i];
  }
  EXPECT_EQ(Message::merge(nullptr, 0, 10), 0u);
}

TEST(MessageEquality, ByTypeAndBody) {
  EXPECT_TRUE(Message(4, MESSAGETYPE_DELETE_ALL) == Message(4, MESSAGETYPE_DELETE_ALL));
  EXPECT_TRUE(Message(4, MESSAGETYPE_DELETE_ALL) != Message(5, MESSAGETYPE_DELETE_ALL));
  // Messages of this type never compare equal here, even with the same number and no body.
  EXPECT_FALSE(Message(4, MESSAGETYPE_APPLICATION_SPECIFIC) == Message(4, MESSAGETYPE_APPLICATION_SPECIFIC));
  EXPECT_FALSE(Message(4, MESSAGETYPE_DELETE_NAME, new StringMessage("ab")) ==
               Message(4, MESSAGETYPE_DELETE_NAME, new StringMessage("ac")));
  // A missing body differs from a present one, while two missing bodies are equal.
  EXPECT_FALSE(Message(4, MESSAGETYPE_DELETE_NAME, new StringMessage("ab")) == Message(4, MESSAGETYPE_DELETE_NAME));
  EXPECT_TRUE(Message(4, MESSAGETYPE_DELETE_NAME) == Message(4, MESSAGETYPE_DELETE_NAME));
  const unsigned char d[] = {1};
  auto* f1 = new InjectFragment(1, 1, false, d, 1);
  auto* f2 = new InjectFragment(1, 1, false, d, 1);
  f1->setFilename("a");
  f2->setFilename("b");
  Message m1(1, MESSAGETYPE_INJECT_ZIVO, f1), m2(1, MESSAGETYPE_INJECT_ZIVO, f2);
  // The fragments differ in nothing but the filename, so it must take part in the comparison.
  EXPECT_FALSE(m1 == m2);
  f2->setFilename("a");
  EXPECT_TRUE(m1 == m2);
  Message* e1 = events(1, {"x()"});
  Message* e2 = events(1, {"x()"});
  EXPECT_TRUE(*e1 == *e2);
  // Sets both times to NaN after the two messages compared equal, so the times alone make the
  // whole messages differ.
  e2->getEventSeq()->events[0].time = std::nan("");
  e1->getEventSeq()->events[0].time = std::nan("");
  EXPECT_FALSE(*e1 == *e2);
  delete e1;
  delete e2;
}

}  // namespace
}  // namespace com::veloq::message
