/*
 * Feeds in-memory text to EventStreamReader and checks the groups of events, batch times,
 * channels, line numbers and skip reports that come back. The helper readAll calls next, which
 * calls getNextEvents, one group per call until the reader reports the end; tests that set a line
 * limit or a skip callback build their reader themselves. The reader is given a pointer to the
 * stream, so the stream is declared before it and outlives it. A parameterised suite covers how
 * single lines are read, and the line-growing function readDynamic is also called directly.
 */
#include "engineclient/EventStreamReader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engineclient/StringBuffer.h"
#include "vqtl/StringUtil.h"

namespace com::veloq::engine {
namespace {

// The native code page is decided once, on first use: this program's is
// Latin-1, so that conversion is visible.
const bool kLatin1Locale = [] {
  // This runs while the program's statics are initialised, before gtest starts a test, so the
  // variable is in place before a reader first asks for the code page. The last argument makes it
  // replace a value inherited from the environment.
  setenv("LC_ALL", "en_US.ISO-8859-1", 1);
  return true;
}();

// Holds one getNextEvents result as plain strings, so it stays usable after the returned events
// are gone. An empty events list does not mean the stream has ended; that is told by end alone.
struct Group {
  std::vector<std::pair<std::string, std::string>> events;  // text, channel
  int batchTime = 0;
  bool end = false;
};

// Reads one group. The batch time and the end flag come back through reference arguments, here
// written straight into the Group; batchTime starts at 0, which is what a test sees when no timed
// marker closed the group.
Group next(EventStreamReader& reader, const char* defaultChannel = nullptr) {
  Group group;
  for (const auto& event : reader.getNextEvents(group.batchTime, group.end, defaultChannel)) {
    group.events.emplace_back(event.getText(), event.getChannel());
    EXPECT_EQ(event.getTime(), 0.0);
  }
  return group;
}

// Every group until the end of the stream.
std::vector<Group> readAll(const std::string& text, bool convert = false, bool eachEvent = false) {
  std::istringstream in(text);
  EventStreamReader reader(&in, convert, eachEvent);
  std::vector<Group> groups;
  do {
    // The group is stored before its end flag is looked at, so the last one is kept even when it
    // is empty. The bound of 1000 groups keeps a reader that never reports the end from hanging
    // the test.
    groups.push_back(next(reader));
  } while (!groups.back().end && groups.size() < 1000);
  return groups;
}

std::vector<std::string> textsOf(const Group& group) {
  std::vector<std::string> texts;
  for (const auto& event : group.events) texts.push_back(event.first);
  return texts;
}

using Texts = std::vector<std::string>;

// Every line counts, whatever it holds (comments, blanks, markers, CR LF
// endings, over-long lines): each event carries its line, and each line
// that could have been an event and is skipped is told with its line, its
// text and why.
TEST(EventStreamReaderTest, EventsAndSkippedLinesCarryTheirLines) {
  std::istringstream in("# comment\r\nA(1)\r\n\nBATCH 5\n\"ch\\q\", B(1)\nA(2)\n" + std::string(40, 'x') +
                        "\n\"c\" B(2)\nBATCH\nA(3)");
  EventStreamReader reader(&in, false, false);
  reader.maxLineLength = 30;
  std::vector<std::string> skipped;
  reader.onSkippedLine = [&](unsigned long line, const std::string& text, const std::string& cause) {
    skipped.push_back(std::to_string(line) + " " + text + " | " + cause);
  };
  std::vector<std::string> events;
  bool end = false;
  while (!end) {
    int batchTime = 0;
    for (const auto& event : reader.getNextEvents(batchTime, end, nullptr)) {
      events.push_back(std::to_string(event.getLine()) + " " + event.getText());
    }
  }
  EXPECT_EQ(events, (Texts{"2 A(1)", "6 A(2)", "10 A(3)"}));
  // The over-long line is reported with an empty text, hence the two blanks after the 7. The
  // comment, the blank line and the markers are not reported.
  EXPECT_EQ(skipped, (Texts{"5 \"ch\\q\", B(1) | its channel name has an escape that is not one of \\\" \\\\ \\n \\r \\t",
                            "7  | it is longer than 30 bytes", "8 \"c\" B(2) | no comma follows its channel name"}));
}

// A timed marker belongs to the events before it: 500 is reported with A(1) to A(3). The last
// group has no marker after it and keeps 0, and the final line feed does not produce a further
// empty group.
TEST(EventStreamReaderTest, TimedBatchEndsTheGroupAndTheNextOneRunsToTheEnd) {
  auto groups = readAll("A(1)\nA(2)\nA(3)\nBATCH 500\nA(4)\nA(5)\n");
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(textsOf(groups[0]), (Texts{"A(1)", "A(2)", "A(3)"}));
  EXPECT_EQ(groups[0].batchTime, 500);
  EXPECT_FALSE(groups[0].end);
  EXPECT_EQ(textsOf(groups[1]), (Texts{"A(4)", "A(5)"}));
  EXPECT_EQ(groups[1].batchTime, 0);
  EXPECT_TRUE(groups[1].end);
}

// The second marker closes a group that has no events but still carries its time, 200. A caller
// that stopped at an empty group would lose A(2).
TEST(EventStreamReaderTest, TwoMarkersInARowGiveAnEmptyGroup) {
  auto groups = readAll("A(1)\nBATCH 100\nBATCH 200\nA(2)");
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0].batchTime, 100);
  EXPECT_TRUE(groups[1].events.empty());
  EXPECT_EQ(groups[1].batchTime, 200);
  EXPECT_EQ(textsOf(groups[2]), Texts{"A(2)"});
  EXPECT_TRUE(groups[2].end);
}

// Each tenth event is followed by four lines that give no event. If they counted towards the
// fifty, the second group would not start at E(50); as it is, 120 events split into 50, 50 and 20.
TEST(EventStreamReaderTest, GroupsHoldAtMostFiftyEventsAndCommentsDoNotCount) {
  std::string text;
  for (int i = 0; i < 120; ++i) {
    text += "E(" + std::to_string(i) + ")\n";
    if (i % 10 == 0) text += "# note\n\n   \n// also a comment\n";
  }
  auto groups = readAll(text);
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0].events.size(), 50u);
  EXPECT_EQ(groups[1].events.size(), 50u);
  EXPECT_EQ(groups[2].events.size(), 20u);
  EXPECT_EQ(groups[1].events.front().first, "E(50)");
  EXPECT_FALSE(groups[1].end);
  EXPECT_TRUE(groups[2].end);
}

// With the third argument set, each call returns after one event instead of collecting a group.
// The end is then found by a further call, which gives an empty third group.
TEST(EventStreamReaderTest, StandardInputHandsOverEveryEventAlone) {
  auto groups = readAll("A(1)\nA(2)\n", false, true);
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(textsOf(groups[0]), Texts{"A(1)"});
  EXPECT_EQ(textsOf(groups[1]), Texts{"A(2)"});
  EXPECT_TRUE(groups[2].events.empty());
  EXPECT_TRUE(groups[2].end);
}

TEST(EventStreamReaderTest, EmptyStreamEndsAtOnce) {
  auto groups = readAll("");
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_TRUE(groups[0].events.empty());
  EXPECT_TRUE(groups[0].end);
}

// One line each: the event it gives (text, channel), or none.
struct LineCase {
  const char* name;
  std::string line;
  bool isEvent;
  std::string text;
  std::string channel;
};

class EventLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(EventLineTest, ReadsTheLineAsTheFormatSays) {
  const LineCase& c = GetParam();
  // Last() follows each tested line to show that the reader goes on correctly after it, that the
  // tested line did not close the group, and that its channel is not carried over to the next
  // line.
  std::istringstream in(c.line + "\nLast()\n");
  EventStreamReader reader(&in, false, false);
  Group group = next(reader, "dflt");
  ASSERT_FALSE(group.events.empty());
  EXPECT_EQ(group.events.back(), std::make_pair(std::string("Last()"), std::string("dflt")));
  if (c.isEvent) {
    ASSERT_EQ(group.events.size(), 2u);
    EXPECT_EQ(group.events[0].first, c.text);
    EXPECT_EQ(group.events[0].second, c.channel);
  } else {
    EXPECT_EQ(group.events.size(), 1u);
  }
}

// A marker needs a blank and then a digit, or nothing but blanks, after the word: BATCH1 and BATCH
// x are therefore events. An explicit empty channel stays empty instead of becoming the default.
// Literals such as "\xEF" "A()" are split because A is a hex digit and would otherwise be taken
// into the escape. The names passed to gtest must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Lines, EventLineTest,
    ::testing::Values(
        LineCase{"QuotedChannelWithBlanks", "  \"chan\" ,  Tick(1)  ", true, "Tick(1)", "chan"},
        LineCase{"DefaultChannel", "Tick(2)", true, "Tick(2)", "dflt"},
        LineCase{"CarriageReturnCut", "Tick(3)\r", true, "Tick(3)", "dflt"},
        LineCase{"EmptyChannelName", "\"\",X()", true, "X()", ""},
        LineCase{"EmptyTextOnChannel", "\"c\",", true, "", "c"},
        LineCase{"EscapedChannel", "\"a\\\"b\\tc\\\\\",E()", true, "E()", "a\"b\tc\\"},
        LineCase{"InvalidEscapeSkipped", "\"a\\qb\",E()", false, "", ""},
        LineCase{"NoCommaSkipped", "\"chan\" E()", false, "", ""},
        LineCase{"EscapedChannelNoCommaSkipped", "\"a\\\"\" E()", false, "", ""},
        LineCase{"HashComment", "  # Tick(1)", false, "", ""},
        LineCase{"SlashComment", "//Tick(1)", false, "", ""},
        LineCase{"SingleSlashIsText", "/Tick(1)", true, "/Tick(1)", "dflt"},
        LineCase{"BlankLine", " \t\v\f\r", false, "", ""},
        LineCase{"BareBatch", "BATCH", false, "", ""},
        LineCase{"BatchWithBlanks", "  BATCH   \t", false, "", ""},
        LineCase{"BatchGlued", "BATCHX(1)", true, "BATCHX(1)", "dflt"},
        LineCase{"BatchDigitWithoutBlank", "BATCH1", true, "BATCH1", "dflt"},
        LineCase{"BatchBlankNonDigit", "BATCH x", true, "BATCH x", "dflt"},
        LineCase{"OtherB", "Bid(1)", true, "Bid(1)", "dflt"},
        // The byte values of the byte-order mark are blanks one by one.
        LineCase{"TrailingMarkBytesCut", "Note()\xBB\xBF \xEF", true, "Note()", "dflt"},
        LineCase{"LeadingMarkByteSkipped", "\xBB\t\xEF" "A()", true, "A()", "dflt"},
        LineCase{"BatchThenMarkByteIgnored", "BATCH\xBF", false, "", ""},
        // A mark inside the file is skipped like the one that opens it.
        LineCase{"LeadingMarkSkipped", "\xEF\xBB\xBF" "A()", true, "A()", "dflt"}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

// A channel name whose quote is left open skips its line alone, told with
// its line: the events before and after it in the group are read, where
// the group was once dropped whole.
TEST(EventStreamReaderTest, AnUnterminatedChannelNameSkipsItsLineAlone) {
  // The second line does contain a later quote, but it is escaped and so does not close the name.
  // In both cases the search must stop at the line's end, or B() would be swallowed.
  for (const char* line : {"\"chan,E()\n", "\"ch\\\"an,E()\n"}) {
    std::istringstream in(std::string("A()\n") + line + "B()\n");
    EventStreamReader reader(&in, false, false);
    std::vector<std::string> skipped;
    reader.onSkippedLine = [&](unsigned long number, const std::string& text, const std::string& cause) {
      skipped.push_back(std::to_string(number) + " " + text + " | " + cause);
    };
    int batchTime = 0;
    bool end = false;
    Texts texts;
    for (const auto& event : reader.getNextEvents(batchTime, end, nullptr)) texts.push_back(event.getText());
    EXPECT_EQ(texts, (Texts{"A()", "B()"})) << line;
    std::string text(line);
    // The callback gets the line without its line feed, so it is cut from the expected text too.
    text.pop_back();
    EXPECT_EQ(skipped, Texts{"2 " + text + " | its channel name has no closing quote"}) << line;
  }
}

TEST(EventStreamReaderTest, CarriageReturnLineEndsReadLikeNewlines) {
  // The channel line is included because a carriage return left in place would show up in its text
  // as well as in that of the plain event.
  EXPECT_EQ(textsOf(readAll("A(1)\r\n\"c\",B(2)\r\nBATCH 7\r\n")[0]), textsOf(readAll("A(1)\n\"c\",B(2)\nBATCH 7\n")[0]));
  EXPECT_EQ(readAll("A(1)\r\nBATCH 7\r\n")[0].batchTime, 7);
}

TEST(EventStreamReaderTest, ChannelsWrittenByTheQuotingHelperReadBack) {
  for (const char* channel : {"with\"quote", "with\ttab", "back\\slash", "new\nline"}) {
    StringBuffer quoted;
    // The helper supplies the surrounding quotes as well as the escapes, so a comma and the text
    // complete the line. The line feed in the last name must come out escaped, since the reader
    // would otherwise see two lines.
    vqtl::StringUtil::toString(channel, quoted);
    auto groups = readAll(std::string(quoted.data, quoted.size) + ",E(1)\n");
    ASSERT_EQ(groups[0].events.size(), 1u) << channel;
    EXPECT_EQ(groups[0].events[0].second, channel);
  }
}

// The text is 300005 bytes long, which the reader's default limit must allow. Reading B()
// afterwards shows that the stream stands just behind the long line.
TEST(EventStreamReaderTest, LongLineIsReadWhole) {
  std::string text = "E(\"" + std::string(300000, 'x') + "\")";
  auto groups = readAll("A()\n" + text + "\nB()\n");
  ASSERT_EQ(groups[0].events.size(), 3u);
  EXPECT_EQ(groups[0].events[1].first, text);
  EXPECT_EQ(groups[0].events[2].first, "B()");
}

TEST(EventStreamReaderTest, LineBeyondTheLimitIsSkipped) {
  // The second long line has no line feed, so the reader meets the end of the stream while passing
  // over it; it must still set end and keep the two events already read.
  std::istringstream in("A()\n" + std::string(200000, 'x') + "\nB()\n" + std::string(150000, 'y'));
  EventStreamReader reader(&in, false, false);
  reader.maxLineLength = 100000;
  Group group = next(reader);
  EXPECT_EQ(textsOf(group), (Texts{"A()", "B()"}));
  EXPECT_TRUE(group.end);
}

// A line past the limit is passed over alone, whether its end came in the
// block that took it past the limit, at that block's very end, or later:
// the line after it is read, counted and numbered as itself.
TEST(EventStreamReaderTest, ALineBeyondTheLimitTakesNoOtherLineWithIt) {
  constexpr std::size_t kLimit = 300000;
  // One byte of a block is kept for the terminating null, so a first read takes at most
  // kLineBuffer - 1 characters.
  constexpr std::size_t kFirstBlock = EventStreamReader::kLineBuffer - 1;
  const std::size_t lengths[] = {kLimit + 1,           kFirstBlock * 2 - 1, kFirstBlock * 2,
                                 kFirstBlock * 2 + 1,  kFirstBlock * 3,     kFirstBlock * 5};
  for (const std::size_t length : lengths) {
    for (const std::string& after : {std::string("\nB(3)\nC(4)\n"), std::string("\n\nB(3)"), std::string()}) {
      std::istringstream in("A(1)\n" + std::string(length, 'x') + after);
      EventStreamReader reader(&in, false, false);
      reader.maxLineLength = kLimit;
      std::vector<unsigned long> skipped;
      reader.onSkippedLine = [&](unsigned long line, const std::string&, const std::string&) { skipped.push_back(line); };
      std::vector<std::string> events;
      bool end = false;
      while (!end) {
        int batchTime = 0;
        for (const auto& event : reader.getNextEvents(batchTime, end, nullptr)) {
          events.push_back(std::to_string(event.getLine()) + " " + event.getText());
        }
      }
      const Texts expected = after.empty()            ? Texts{"1 A(1)"}
                             : after[1] == '\n'       ? Texts{"1 A(1)", "4 B(3)"}
                                                      : Texts{"1 A(1)", "3 B(3)", "4 C(4)"};
      EXPECT_EQ(events, expected) << length << " bytes, then " << testing::PrintToString(after);
      EXPECT_EQ(skipped, std::vector<unsigned long>{2}) << length;
    }
  }
}

TEST(EventStreamReaderTest, BatchNumbersBeyondIntAreClampedToIntMax) {
  // Cut to 32 bits, 4294967296500 would become 500, because it is 1000 times 2^32 plus 500; the
  // clamp must therefore come before any narrowing. The twenty nines do not fit in 64 bits either.
  // In the last case the digits end at 12 and the rest of the line is ignored.
  const std::pair<const char*, int> cases[] = {
      {"BATCH 0\n", 0},
      {"BATCH 2147483647\n", 2147483647},
      {"BATCH 2147483648\n", 2147483647},
      {"BATCH 4294967296500\n", 2147483647},
      {"BATCH 99999999999999999999\n", 2147483647},
      {"BATCH 12ms later\n", 12},
  };
  for (const auto& [line, expected] : cases) EXPECT_EQ(readAll(line)[0].batchTime, expected) << line;
}

TEST(EventStreamReaderTest, ReadDynamicDoublesTheBlockUntilTheLineEnds) {
  std::istringstream in(std::string(10, 'b') + "\nnext");
  char first[4] = {'a', 'a', 'a', 'a'};
  char* line = first;
  boost::scoped_array<char> storage;
  // Here length counts the characters held, not the block size. Each call moves to a block of
  // twice that: 4 gives a block of 8 holding 7, and 7 gives a block of 14 holding 13. The next
  // block of 26 has room for the one b that remains, so the line ends at 14.
  unsigned long length = 4;
  EXPECT_TRUE(readDynamic(line, storage, length, in)) << "3 more fill the block of 8";
  EXPECT_EQ(length, 7u);
  // The line now lies in the block owned by storage, no longer in the caller's array; it must not
  // be used after storage is reset or destroyed.
  EXPECT_EQ(line, storage.get());
  EXPECT_TRUE(readDynamic(line, storage, length, in));
  EXPECT_EQ(length, 13u);
  EXPECT_FALSE(readDynamic(line, storage, length, in)) << "the line feed came";
  EXPECT_EQ(length, 14u);
  EXPECT_EQ(std::string(line, length), "aaaa" + std::string(10, 'b'));
  // The line feed has been taken from the stream without being counted in length, so the next read
  // starts at the following line.
  std::string rest;
  std::getline(in, rest);
  EXPECT_EQ(rest, "next");
}

TEST(EventStreamReaderTest, ConvertsFromTheNativeCodePage) {
  ASSERT_TRUE(kLatin1Locale);
  // In Latin-1 the byte E9 is an e with an acute accent, which UTF-8 writes as C3 A9. The channel
  // name and the text are both converted; with conversion off the byte passes through unchanged.
  auto converted = readAll("\"r\xE9s\",caf\xE9()\n", true);
  ASSERT_EQ(converted[0].events.size(), 1u);
  EXPECT_EQ(converted[0].events[0], std::make_pair(std::string("caf\xC3\xA9()"), std::string("r\xC3\xA9s")));
  EXPECT_EQ(readAll("caf\xE9()\n", false)[0].events[0].first, "caf\xE9()");
}

TEST(EventStreamReaderTest, ByteOrderMarkTurnsConversionOff) {
  // The marker splits the input so that a second call shows the conversion staying off after the
  // one that met the mark. Converting the text again would turn C3 A9 into four bytes.
  std::istringstream in("\xEF\xBB\xBF" "caf\xC3\xA9()\nBATCH 1\nn\xC3\xA9()\n");
  EventStreamReader reader(&in, true, false);
  EXPECT_EQ(textsOf(next(reader)), Texts{"caf\xC3\xA9()"});
  EXPECT_FALSE(reader.convertInput);
  EXPECT_EQ(textsOf(next(reader)), Texts{"n\xC3\xA9()"});
}

TEST(EventStreamReaderTest, UnreadableStreamEndsTheCall) {
  std::istringstream in("A()\nB()\n");
  EventStreamReader reader(&in, false, false);
  // The stream breaks after the reader was built and before anything was read. The call must
  // report the end instead of throwing, or loops that wait for end would not finish.
  in.setstate(std::ios_base::badbit);
  Group group = next(reader);
  EXPECT_TRUE(group.events.empty());
  EXPECT_TRUE(group.end);
}

}  // namespace
}  // namespace com::veloq::engine
