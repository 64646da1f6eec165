/*
 * Turns small response documents into engine information objects and checks what can be read from
 * them, which documents are refused, and how such an object is deleted. Text goes through a
 * POXReader, whose root map the information object is built from; one helper returns that object
 * and another returns the message of the exception that building it raised. The reader is gone by
 * the time the tests look at the result, so the object has to hold its own copies of the names and
 * lists. Pointer arrays end with a null entry, also when they are empty.
 */
#include "engineclient/ZavuvivivuInfoImplementation.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../../threads/tests/ProcessLogCapture.h"
#include "http/POXReader.h"
#include "http/POXReaderException.h"

namespace com::veloq::engine {
namespace {

// Has no lists for timers, aggregates or receivers, and its context has neither a nameSpace nor
// channels. The tests expect this to be accepted, so those parts are optional.
const char* const kEmptyEngine =
    "<map name=\"veloq-response\">"
    "<list name=\"monitors\"></list><list name=\"javaApplications\"></list><list name=\"eventTypes\"></list>"
    "<list name=\"contexts\"><map name=\"context\"><prop name=\"name\">main</prop>"
    "<prop name=\"subMonitors\">0</prop><prop name=\"queueSize\">0</prop></map></list>"
    "<list name=\"containerTypes\"></list></map>";

std::unique_ptr<ZavuvivivuInfoImplementation> infoOf(const std::string& document) {
  POXReader reader(document.c_str());
  // The cast gives null for a root that is not a map; the documents in these tests all have a map
  // at the root.
  return std::make_unique<ZavuvivivuInfoImplementation>(dynamic_cast<const POXMap*>(reader.getRoot()));
}

std::string failureOf(const std::string& document) {
  try {
    infoOf(document);
  } catch (const POXReaderException& e) {
    return e.what();
  }
  return "<none>";
}

TEST(ZavuvivivuInfoImplementationTest, AnEngineWithNothingInjectedHasOneContext) {
  auto info = infoOf(kEmptyEngine);
  EXPECT_EQ(info->getNumMonitors(), 0u);
  EXPECT_EQ(info->getNumJavaApplications(), 0u);
  EXPECT_EQ(info->getNumEventTypes(), 0u);
  EXPECT_EQ(info->getNumTimers(), 0u);
  EXPECT_EQ(info->getNumAggregates(), 0u);
  EXPECT_EQ(info->getNumReceivers(), 0u);
  EXPECT_EQ(info->getNumPluginReceivers(), 0u);
  // The array itself exists even with no monitors, so callers can loop up to the null entry
  // without asking for the count.
  EXPECT_EQ(info->getMonitors()[0], nullptr);
  EXPECT_EQ(info->getTimers()[0], nullptr);
  ASSERT_EQ(info->getNumContexts(), 1u);
  NamedContextInfo* context = info->getContexts()[0];
  EXPECT_STREQ(context->getName(), "main");
  // A missing nameSpace reads as an empty string, not as null, and the full name then has no
  // leading dot.
  EXPECT_STREQ(context->getPackage(), "");
  EXPECT_STREQ(context->getFullyQualifiedName(), "main");
  // A context may come without channels and then has an empty list, while a receiver without them
  // is refused, as a case further down shows.
  EXPECT_EQ(context->getChannels()[0], nullptr);
  EXPECT_EQ(info->getContexts()[1], nullptr);
}

TEST(ZavuvivivuInfoImplementationTest, NamesCountsAndChannelsAreRead) {
  auto info = infoOf(
      "<map name=\"veloq-response\">"
      "<list name=\"monitors\"><map name=\"monitor\"><prop name=\"name\">M</prop><prop name=\"nameSpace\">com.x</prop>"
      "<prop name=\"subMonitors\"> 12abc</prop></map>"
      "<map name=\"monitor\"><prop name=\"name\">N</prop><prop name=\"subMonitors\">x</prop></map></list>"
      "<list name=\"javaApplications\"></list><list name=\"eventTypes\"></list><list name=\"contexts\"></list>"
      "<list name=\"receivers\"><map name=\"receiver\"><prop name=\"name\">r</prop><prop name=\"queueSize\">3</prop>"
      "<prop name=\"address\">host:1</prop><list name=\"channels\"><prop name=\"name\">a</prop><prop name=\"\">b c</prop>"
      "</list></map></list></map>");
  ASSERT_EQ(info->getNumMonitors(), 2u);
  NamedMonitorInfo* m = info->getMonitors()[0];
  EXPECT_STREQ(m->getFullyQualifiedName(), "com.x.M");
  // " 12abc" reads as 12: the leading blank is skipped and reading stops at the first character
  // that is no digit.
  EXPECT_EQ(m->getNumSubMonitors(), 12u);
  EXPECT_STREQ(info->getMonitors()[1]->getFullyQualifiedName(), "N");
  // "x" has no digits at all and gives 0; a bad number does not make the document fail.
  EXPECT_EQ(info->getMonitors()[1]->getNumSubMonitors(), 0u);
  ASSERT_EQ(info->getNumReceivers(), 1u);
  NamedReceiverInfo* r = info->getReceivers()[0];
  EXPECT_STREQ(r->getAddress(), "host:1");
  EXPECT_EQ(r->getQueueSize(), 3u);
  // A channel is the text of its prop, whatever the prop's name is: the first is called "name" and
  // the second has an empty name. The blank in "b c" does not split it.
  EXPECT_STREQ(r->getChannels()[0], "a");
  EXPECT_STREQ(r->getChannels()[1], "b c");
  EXPECT_EQ(r->getChannels()[2], nullptr);
}

// Each document lacks something required; building fails and keeps nothing
// (the leak checker of the sanitizer build watches the objects built first).
TEST(ZavuvivivuInfoImplementationTest, MalformedDocumentsAreRefused) {
  struct Case {
    const char* document;
    const char* message;
  };
  // In order: a missing list, a prop where a list needs maps, a receiver without channels, and a
  // channel list holding a map. The third fails only after monitor M was built, so that object has
  // to be released on the way out.
  const Case cases[] = {
      {"<map name=\"veloq-response\"><list name=\"javaApplications\"></list></map>",
       "map does not contain key \"monitors\""},
      {"<map name=\"veloq-response\"><list name=\"monitors\"><prop name=\"m\">x</prop></list></map>",
       "Expecting a map element"},
      {"<map name=\"veloq-response\"><list name=\"monitors\"><map name=\"monitor\"><prop name=\"name\">M</prop>"
       "<prop name=\"subMonitors\">1</prop></map></list><list name=\"javaApplications\"></list>"
       "<list name=\"eventTypes\"></list><list name=\"contexts\"></list><list name=\"receivers\"><map name=\"r\">"
       "<prop name=\"name\">r</prop><prop name=\"queueSize\">1</prop><prop name=\"address\">a</prop></map></list></map>",
       "map does not contain key \"channels\""},
      {"<map name=\"veloq-response\"><list name=\"monitors\"></list><list name=\"javaApplications\"></list>"
       "<list name=\"eventTypes\"></list><list name=\"contexts\"><map name=\"c\"><prop name=\"name\">c</prop>"
       "<prop name=\"subMonitors\">1</prop><prop name=\"queueSize\">1</prop><list name=\"channels\"><map name=\"x\">"
       "</map></list></map></list></map>",
       "Expecting a prop element"},
  };
  // The document is added to the failure text, as the cases have no names of their own.
  for (const Case& c : cases) EXPECT_EQ(failureOf(c.document), c.message) << c.document;
}

TEST(ZavuvivivuInfoImplementationTest, DeleteInfoRefusesWhatTheLibraryDidNotMake) {
  auto& log = testing::processLogCapture();
  // Null is answered with the warning checked below and does not crash.
  deleteInfo(nullptr);
  EXPECT_TRUE(log.contains("WARN deleteInfo: asked to delete an EngineInfo object not returned by getInfo()"));
  // release() gives up the pointer first, because deleteInfo takes the object over and the
  // unique_ptr would otherwise delete it again.
  deleteInfo(infoOf(kEmptyEngine).release());
}

}  // namespace
}  // namespace com::veloq::engine
