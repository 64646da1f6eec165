/*
 * Checks the text that EventStreamWriter produces, first against literal output and then by
 * reading it back through EventStreamReader. Batches are passed as pointers to events owned by the
 * test, which stay alive through the call. The last test checks that a broken stream raises
 * EngineException.
 */
#include "engineclient/EventStreamWriter.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "engineclient/EngineException.h"
#include "engineclient/EventStreamReader.h"

namespace com::veloq::engine {
namespace {

using Event = EventStreamReader::InputEvent;

TEST(EventStreamWriter, WritesTheMarkBatchLinesAndQuotedChannels) {
  std::ostringstream out;
  EventStreamWriter writer(out, false, false, true);
  Event a("Tick(1)", "prices");
  Event b("Tick(2)", "");
  // The byte-order mark is written once, not per batch. A time of 0 gives a bare BATCH, and an
  // empty channel is written as "" instead of being left out.
  writer.writeBatchEvents({&a, &b}, 250);
  writer.writeBatchEvents({&a}, 0);
  EXPECT_EQ(out.str(), "\xEF\xBB\xBF" "BATCH 250\n\"prices\",Tick(1)\n\"\",Tick(2)\nBATCH\n\"prices\",Tick(1)\n");
}

TEST(EventStreamWriter, NativeWritesNoMarkAndPlainLinesWithoutHeaders) {
  std::ostringstream out;
  EventStreamWriter writer(out, true, true, false);
  Event a("Tick(1)", "prices");
  // Neither the time 7 nor the channel reaches the output in this mode.
  writer.writeBatchEvents({&a}, 7);
  EXPECT_EQ(out.str(), "Tick(1)\n");
}

TEST(EventStreamWriter, FileReadsBackToTheSameEventsChannelsAndBatches) {
  std::ostringstream out;
  EventStreamWriter writer(out, false, false, true);
  std::vector<Event> first = {{"A(1)", "with\"quote"}, {"A(2)", "with\ttab"}, {"A(3)", "back\\slash"}};
  std::vector<Event> second = {{"B(1)", ""}, {"B(2)", "plain"}};
  std::vector<const event::Event*> batch;
  for (const Event& e : first) batch.push_back(&e);
  writer.writeBatchEvents(batch, 0);
  // Without this the second batch would send the first three events again.
  batch.clear();
  for (const Event& e : second) batch.push_back(&e);
  writer.writeBatchEvents(batch, 500);

  std::istringstream in(out.str());
  EventStreamReader reader(&in, true, false);
  int batchTime = -1;
  bool end = false;
  auto group = reader.getNextEvents(batchTime, end, "dflt");
  EXPECT_FALSE(reader.convertInput) << "the mark turned conversion off";
  ASSERT_EQ(group.size(), 3u);
  // The writer puts a time ahead of its batch, while the reader reports it with the events before
  // the marker, so the second batch's 500 arrives with the first group. The bare BATCH at the top
  // closes no group.
  EXPECT_EQ(batchTime, 500);
  for (size_t i = 0; i < first.size(); ++i) {
    EXPECT_STREQ(group[i].getText(), first[i].getText());
    EXPECT_STREQ(group[i].getChannel(), first[i].getChannel());
  }
  group = reader.getNextEvents(batchTime, end, "dflt");
  ASSERT_EQ(group.size(), 2u);
  EXPECT_STREQ(group[0].getChannel(), "");
  EXPECT_STREQ(group[1].getChannel(), "plain");
  EXPECT_TRUE(end);
}

TEST(EventStreamWriter, FailedStreamThrows) {
  std::ostringstream out;
  EventStreamWriter writer(out, true, false, false);
  // The stream is broken after construction, so the exceptions come from the calls below.
  out.setstate(std::ios_base::badbit);
  Event a("Tick(1)", "");
  const char* expected = "Failed to write received events to output.";
  for (int step = 0; step < 3; ++step) {
    try {
      if (step == 0) writer.writeSingleEvent(&a);
      if (step == 1) EventStreamWriter::writeBatchHeader(out, 3);
      if (step == 2) EventStreamWriter::checkStream(out);
      // Reached when the step did not throw.
      ADD_FAILURE() << "no exception at step " << step;
    } catch (const EngineException& e) {
      EXPECT_STREQ(e.what(), expected);
    }
  }
}

}  // namespace
}  // namespace com::veloq::engine
