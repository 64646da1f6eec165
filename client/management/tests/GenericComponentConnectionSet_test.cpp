/*
 * Checks how a set of senders and receivers is written as POX and JSON, read back from POX,
 * sorted, and refused when a document is malformed. written() formats a set inside a
 * "veloq-response" map and cuts off the document head, and readBack() puts the same head on again,
 * so the tests state only the body. The JSON test drives its formatter directly. Apart from the
 * constant head, the tests share no state.
 */
#include "management/GenericComponentConnectionSet.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "http/JSONFormatter.h"
#include "http/POXFormatter.h"
#include "http/POXReader.h"
#include "management/GenericComponentManagementException.h"

namespace com::veloq::generic_component {
namespace {

// Must equal the formatter's output byte for byte, since written() removes it by length.
const std::string kHead =
    "<?xml version=\"1.0\"?>\n<?xml-stylesheet type=\"text/xsl\" href=\"/resources/transform.xslt\"?>";

// The POX text of a set inside its answer map, without the head.
std::string written(GenericComponentConnectionSet& set) {
  POXFormatter f("transform.xslt");
  f.startMap("veloq-response");
  set.format(f);
  f.endMap();
  std::string text = f.getString();
  EXPECT_EQ(text.substr(0, kHead.size()), kHead);
  return text.substr(kHead.size());
}

// A set read back from the POX text of the answer map.
std::unique_ptr<GenericComponentConnectionSetImplementation> readBack(const std::string& body) {
  POXReader reader((kHead + body).c_str());
  // The cast is unchecked, so every body passed in must have a map as its root. The reader is
  // destroyed on return while the tests go on reading the set, so the set may not point into the
  // parsed tree.
  return std::make_unique<GenericComponentConnectionSetImplementation>(static_cast<const POXMap*>(reader.getRoot()));
}

// Gives the text of the management exception. An exception of another type escapes and fails the
// test, and a read that succeeds shows up as "(no error)" in the comparison.
std::string readError(const std::string& body) {
  try {
    readBack(body);
  } catch (const GenericComponentManagementException& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(GenericComponentConnectionSet, SenderWithoutAddressWritesIdsAndEmptyParams) {
  GenericComponentConnectionSetImplementation set;
  // An empty host and port 0 mean no address, so both elements are left out, while empty extra
  // parameters still produce an empty map.
  set.addSender(new GenericComponentSender("feed", "", 0, 7, 8, {}));
  EXPECT_EQ(written(set),
            "<map name=\"veloq-response\"><list name=\"senders\"><map name=\"feed\">"
            "<prop name=\"physicalId\">7</prop><prop name=\"logicalId\">8</prop><map name=\"extraParams\"/>"
            "</map></list><list name=\"receivers\"/></map>");
}

TEST(GenericComponentConnectionSet, ReceiverFormAndRoundTrip) {
  GenericComponentConnectionSetImplementation set;
  // Only the nullptr ends the array; the empty name in the middle must survive as an entry of its
  // own.
  const char* channels[] = {"orders", "", "fills", nullptr};
  // The physical id is 2^64 - 1, which is lost if any step uses a signed or narrower type. The
  // parameters are given as zone, app and are written as app, zone, in key order.
  set.addReceiver(new GenericComponentReceiver("dash", "10.0.0.9", 15903, 18446744073709551615UL, 3,
                                               {{"zone", "b"}, {"app", "x"}}, 1, 0, channels));
  // Added after the receiver yet written before it: the place in the document depends on the kind,
  // not on the order of adding.
  set.addSender(new GenericComponentSender("s", "h", 1, 2, 2, {{"k", "v"}}));
  std::string text = written(set);
  EXPECT_EQ(text,
            "<map name=\"veloq-response\"><list name=\"senders\"><map name=\"s\"><prop name=\"remoteHost\">h</prop>"
            "<prop name=\"remotePort\">1</prop><prop name=\"physicalId\">2</prop><prop name=\"logicalId\">2</prop>"
            "<map name=\"extraParams\"><prop name=\"k\">v</prop></map></map></list>"
            "<list name=\"receivers\"><map name=\"dash\"><prop name=\"remoteHost\">10.0.0.9</prop>"
            "<prop name=\"remotePort\">15903</prop><prop name=\"physicalId\">18446744073709551615</prop>"
            "<prop name=\"logicalId\">3</prop><map name=\"extraParams\"><prop name=\"app\">x</prop>"
            "<prop name=\"zone\">b</prop></map><prop name=\"slow\">true</prop>"
            "<prop name=\"disconnectIfSlow\">false</prop><list name=\"channels\"><prop name=\"\">orders</prop>"
            "<prop name=\"\"/><prop name=\"\">fills</prop></list></map></list></map>");

  auto back = readBack(text);
  ASSERT_EQ(back->nSenders(), 1);
  ASSERT_EQ(back->nReceivers(), 1);
  GenericComponentReceiver* r = back->getReceiver(0);
  EXPECT_STREQ(r->getName(), "dash");
  EXPECT_STREQ(r->getRemoteHost(), "10.0.0.9");
  EXPECT_EQ(r->getRemotePort(), 15903);
  EXPECT_EQ(r->getPhysicalId(), 18446744073709551615UL);
  EXPECT_EQ(r->getLogicalId(), 3u);
  EXPECT_EQ(r->getExtraParams().at("zone"), "b");
  EXPECT_TRUE(r->isSlow());
  EXPECT_FALSE(r->isDisconnectIfSlow());
  const char* const* read = r->getChannels();
  EXPECT_STREQ(read[0], "orders");
  EXPECT_STREQ(read[1], "");
  EXPECT_STREQ(read[2], "fills");
  EXPECT_EQ(read[3], nullptr);
  // Writing the read set once more covers the fields not checked one by one above, such as those
  // of the sender.
  EXPECT_EQ(written(*back), text);
}

// List entries have no names in JSON, so "s" and "r" are lost. The ids and the port are bare
// numbers, but the two flags are quoted, so a client has to compare them with the text "true".
TEST(GenericComponentConnectionSet, JSONFormDropsConnectionNames) {
  GenericComponentConnectionSetImplementation set;
  const char* channels[] = {"orders", nullptr};
  set.addSender(new GenericComponentSender("s", "", 0, 2, 3, {}));
  set.addReceiver(new GenericComponentReceiver("r", "h", 80, 4, 5, {{"k", "v"}}, 0, 1, channels));
  JSONFormatter f;
  f.startMap("veloq-response");
  set.format(f);
  f.endMap();
  EXPECT_STREQ(f.getString(),
               R"({"senders":[{"physicalId":2,"logicalId":3,"extraParams":{}}],)"
               R"("receivers":[{"remoteHost":"h","remotePort":80,"physicalId":4,"logicalId":5,"extraParams":{"k":"v"},)"
               R"("slow":"false","disconnectIfSlow":"true","channels":["orders"]}]})");
}

// A null channel array is written as an empty list. Read back, getChannels() is an array that
// holds just its terminator, so a caller can walk it without a null check.
TEST(GenericComponentConnectionSet, ReceiverWithoutChannels) {
  GenericComponentConnectionSetImplementation set;
  set.addReceiver(new GenericComponentReceiver("r", "", 0, 1, 1, {}, 0, 1, nullptr));
  std::string text = written(set);
  EXPECT_NE(text.find("<list name=\"channels\"/>"), std::string::npos) << text;
  auto back = readBack(text);
  EXPECT_EQ(back->getReceiver(0)->getChannels()[0], nullptr);
  EXPECT_TRUE(back->getReceiver(0)->isDisconnectIfSlow());
  EXPECT_STREQ(back->getReceiver(0)->getRemoteHost(), "");
  EXPECT_EQ(back->getReceiver(0)->getRemotePort(), 0);
}

// Inserts both texts as given, so a caller can supply values the formatter would not write. The
// host and the extra parameters are absent, which shows that reading does not require them.
std::string receiverMap(const char* slow, const char* port) {
  return std::string("<map name=\"veloq-response\"><list name=\"senders\"/><list name=\"receivers\"><map name=\"r\">") +
         "<prop name=\"remotePort\">" + port + "</prop><prop name=\"physicalId\">0x10</prop>"
         "<prop name=\"logicalId\">5</prop><prop name=\"slow\">" + slow + "</prop>"
         "<prop name=\"disconnectIfSlow\">true</prop><list name=\"channels\"/></map></list></map>";
}

TEST(GenericComponentConnectionSet, ReadingConversions) {
  // The port becomes 70000 - 65536 = 4464, and the id 0x10 is read as hexadecimal, giving 16.
  auto back = readBack(receiverMap("TRUE", "70000"));
  GenericComponentReceiver* r = back->getReceiver(0);
  EXPECT_FALSE(r->isSlow());  // only the exact text "true"
  EXPECT_EQ(r->getRemotePort(), 4464);  // truncated to 16 bits
  EXPECT_EQ(r->getPhysicalId(), 16u);
  EXPECT_TRUE(r->getExtraParams().empty());  // no extraParams map
}

TEST(GenericComponentConnectionSet, SortByPhysicalId) {
  GenericComponentConnectionSetImplementation set;
  for (unsigned long id : {9UL, 2UL, 5UL}) {
    // Receivers get 100 - id, so names 9, 2, 5 carry the ids 91, 98, 95 and must end up as 9, 5,
    // 2, the reverse of the senders. Sorting by name or keeping the order of adding would fail.
    set.addSender(new GenericComponentSender(std::to_string(id).c_str(), "", 0, id, 0, {}));
    set.addReceiver(new GenericComponentReceiver(std::to_string(id).c_str(), "", 0, 100 - id, 0, {}, 0, 0, nullptr));
  }
  set.sort();
  EXPECT_STREQ(set.getSender(0)->getName(), "2");
  EXPECT_STREQ(set.getSender(1)->getName(), "5");
  EXPECT_STREQ(set.getSender(2)->getName(), "9");
  EXPECT_STREQ(set.getReceiver(0)->getName(), "9");
  EXPECT_STREQ(set.getReceiver(2)->getName(), "2");
  std::string text = written(set);
  EXPECT_LT(text.find("map name=\"2\""), text.find("map name=\"5\""));
}

// One malformed body, without the head, and the exact message expected for it.
struct BadSet {
  const char* body;
  const char* message;
};

class GenericComponentConnectionSetErrors : public ::testing::TestWithParam<BadSet> {};

TEST_P(GenericComponentConnectionSetErrors, ReadingFails) { EXPECT_EQ(readError(GetParam().body), GetParam().message); }

// The cases move from the outer lists inward: a list missing, an element of the wrong kind in its
// place, a wrong entry, an id missing, a wrong channel entry. Everything else in the last receiver
// is valid, so the channel entry is all that can be refused.
INSTANTIATE_TEST_SUITE_P(
    Documents, GenericComponentConnectionSetErrors,
    ::testing::Values(
        BadSet{"<map name=\"veloq-response\"><list name=\"senders\"/></map>",
               "Error reading XML: map does not contain key \"receivers\""},
        BadSet{"<map name=\"veloq-response\"><map name=\"senders\"/><list name=\"receivers\"/></map>",
               "Error reading XML: expecting \"senders\" element to be a list"},
        BadSet{"<map name=\"veloq-response\"><list name=\"senders\"><prop name=\"x\"/></list>"
               "<list name=\"receivers\"/></map>",
               "Error reading XML: Expecting a map element"},
        // the first sender is read, then the second fails: nothing leaks
        BadSet{"<map name=\"veloq-response\"><list name=\"senders\"><map name=\"a\"><prop name=\"physicalId\">1</prop>"
               "<prop name=\"logicalId\">1</prop></map><map name=\"b\"><prop name=\"physicalId\">1</prop></map></list>"
               "<list name=\"receivers\"/></map>",
               "Error reading XML: map does not contain key \"logicalId\""},
        BadSet{"<map name=\"veloq-response\"><list name=\"senders\"/><list name=\"receivers\"><map name=\"r\">"
               "<prop name=\"physicalId\">1</prop><prop name=\"logicalId\">1</prop><prop name=\"slow\">true</prop>"
               "<prop name=\"disconnectIfSlow\">true</prop><list name=\"channels\"><map name=\"\"/></list></map>"
               "</list></map>",
               "Error reading XML: Expecting a prop element"}));

}  // namespace
}  // namespace com::veloq::generic_component
