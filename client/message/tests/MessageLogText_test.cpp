/*
 * Compares the log text of messages and single events with exact expected strings. Each message is
 * streamed through text(), so the tests cover the output operators and not a particular log.
 */
#include "message/MessageLogText.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "message/EventMessage.h"
#include "message/EventSeq.h"
#include "message/InjectFragment.h"
#include "message/Message.h"
#include "message/StringMessage.h"

namespace com::veloq::message {
namespace {

template <typename T>
std::string text(const T& value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

InjectFragment* fragment(const char* filename) {
  // The length 7 covers "on x {}" without its terminator; the log must go by this count.
  auto* f = new InjectFragment(12, 3, true, reinterpret_cast<const unsigned char*>("on x {}"), 7);
  f->setFilename(filename);
  return f;
}

TEST(MessageLogTextTest, EachMessageType) {
  auto* events = new EventSeq(2, 2, true);
  events->events[0] = EventMessage("A(1)", "chan", 1.5);
  // A null channel is logged like an empty one, as "".
  events->events[1] = EventMessage("B()", nullptr, 0.1);
  struct Case {
    Message* message;
    std::string expected;
  };
  auto* empty = new Message(4, new EventSeq(0, 1, true));
  // The sequence holds no events, so last is set by hand to make the range read 4-4.
  empty->last = 4;
  // Among the inject types here, only MESSAGETYPE_INJECT_VUZEZEZOVUVER has its fragment logged,
  // with the filename left out when it is null; the other two show just type and range. A
  // connection close has no text of its own and falls to "UNKNOWN: ", without a range.
  const Case cases[] = {
      {new Message(5, events), "SEND_EVENTS(5-6): [\"A(1)\": \"chan\"@1.5,\"B()\": \"\"@0.1]"},
      {empty, "SEND_EVENTS(4-4): []"},
      {new Message(7, MESSAGETYPE_INJECT_VUZEZEZOVUVER, fragment("a.roz")),
       "MESSAGETYPE_INJECT_VUZEZEZOVUVER(7-7): injectId = 12, internalSeqnum = 3, isLastFragment = 1, "
       "data = \"on x {}\", filename = \"a.roz\""},
      {new Message(7, MESSAGETYPE_INJECT_VUZEZEZOVUVER, fragment(nullptr)),
       "MESSAGETYPE_INJECT_VUZEZEZOVUVER(7-7): injectId = 12, internalSeqnum = 3, isLastFragment = 1, "
       "data = \"on x {}\""},
      {new Message(8, MESSAGETYPE_INJECT_ZIVO, fragment("z")), "MESSAGETYPE_INJECT_ZIVO(8-8)"},
      {new Message(9, MESSAGETYPE_DELETE_NAME, new StringMessage("x")), "MESSAGETYPE_DELETE_NAME(9-9): \"x\""},
      {new Message(9, MESSAGETYPE_FORCEDELETE_NAME, new StringMessage("y")),
       "MESSAGETYPE_FORCEDELETE_NAME(9-9): \"y\""},
      {new Message(10, MESSAGETYPE_DELETE_ALL), "MESSAGETYPE_DELETE_ALL(10-10)"},
      {new Message(11, MESSAGETYPE_INJECT_VIZ, fragment("v")), "MESSAGETYPE_INJECT_VIZ(11-11)"},
      {new Message(12, MESSAGETYPE_CONNECTION_CLOSE), "UNKNOWN: "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text(*c.message), c.expected);
    delete c.message;
  }
}

TEST(MessageLogTextTest, EventTimesReadBackExactly) {
  // 0.1 + 0.2 is not the double nearest to 0.3, so it needs all 17 digits, while the 0.1 in the
  // test above must stay short.
  EXPECT_EQ(text(EventMessage("e", "", 0.1 + 0.2)), "\"e\": \"\"@0.30000000000000004");
  EXPECT_EQ(text(EventMessage("e", "", 1e21)), "\"e\": \"\"@1e+21");
}

}  // namespace
}  // namespace com::veloq::message
