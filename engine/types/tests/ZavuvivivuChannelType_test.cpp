/*
 * Checks a channel type whose values hold either a name or a context, and how that choice shows in
 * emptiness, equality, ordering, hashing, text, data maps, reflection, cloning and stored rows.
 * Fixture helpers build values against one MThread member and pass them through the shared type
 * object, whose methods must be installed before any lookup by name. The last test uses persistent
 * owners of its own: it writes a snapshot, then rebuilds the channel from the stored rows under a
 * second owner with the same id.
 */
#include "types/ZavuvivivuChannelType.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "connectivity/data_t.h"
#include "connectivity/get.h"
#include "connectivity/map_t.h"
#include "engineclient/StringBuffer.h"
#include "execution/Context.h"
#include "execution/MThread.h"
#include "execution/MThreadRecoverer.h"
#include "testsupport/SnapshotStore.h"
#include "testsupport/ValueTextHelpers.h"
#include "types/ZavuvivivuContext.h"
#include "types/ZavuvivivuContextType.h"
#include "runtime/ZavuvivivuException.h"
#include "types/ZavuvivivuMethod.h"
#include "types/ZavuvivivuSequence.h"
#include "types/ZavuvivivuString.h"
#include "vqtl/Hash.h"

namespace com::veloq::zavuvivivu {
namespace {

namespace conn = com::tarnwell::connectivity10_11_1;
using testsupport::thrownBy;
using Channel = ZavuvivivuChannel;

ZavuvivivuChannelType* channelType() { return static_cast<ZavuvivivuChannelType*>(ZavuvivivuType::channelType); }

// The cast is unchecked, so the value must hold a string object and not null.
std::string textOf(ZavuvivivuValue v) { return static_cast<ZavuvivivuString*>(v.o)->getText(); }

class ChannelTypeTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The type object outlives the suite, and suite setup can run again in one process when tests
    // are repeated. The flag keeps the methods from being added a second time.
    static bool methodsAdded = false;
    if (!methodsAdded) {
      channelType()->initialiseMethods();
      methodsAdded = true;
    }
  }

  CorrObjBaseConstructorArgs args() const { return MThread::getCorrObjConsArgs(&instance); }

  ZavuvivivuValue named(const char* name) {
    return ZavuvivivuValue::fromObject(Channel::factory(ZavuvivivuString::create(name, args(), false), &instance));
  }
  // The name is mostly decoration in these tests, because two contexts with the same id count as
  // equal whatever they are called.
  ZavuvivivuContext* contextValue(uint64_t id, const char* name = "worker") {
    return ZavuvivivuContextType::create(id, name, false, args());
  }
  ZavuvivivuValue forContext(uint64_t id, const char* name = "worker") {
    return ZavuvivivuValue::fromObject(Channel::factory(contextValue(id, name), &instance));
  }
  // Builds the value through the type's own initialise, which gives the default channel: a context
  // channel with id 0 and an empty name.
  ZavuvivivuValue fresh() {
    ZavuvivivuValue v;
    channelType()->initialise(v, args());
    return v;
  }
  ZavuvivivuValue key(const char* k) {
    return ZavuvivivuValue::fromObject(ZavuvivivuString::create(k, args(), false));
  }

  // The buffer has to be terminated before its data is turned into a std::string, which reads up
  // to the closing NUL.
  static std::string print(ZavuvivivuValue v) {
    StringBuffer out;
    channelType()->toStringGraph(v, out, true);
    out.terminate();
    return out.data;
  }

  // The final cursor position is dropped, so callers learn whether the text was accepted but not
  // how much of it was consumed.
  ZavuvivivuValue parse(const char* text) {
    const char* cursor = text;
    ZavuvivivuType::StringParseArgs parseArgs(&cursor, args(), nullptr, nullptr);
    ZavuvivivuValue out;
    channelType()->parse(out, parseArgs);
    return out;
  }

  // A name that is missing, or is not a method, throws here instead of ending in a null call. The
  // receiver's address serves as an argument array of one element.
  ZavuvivivuValue call(const char* name, ZavuvivivuValue receiver) {
    auto* method = dynamic_cast<ZavuvivivuMethod*>(channelType()->getRoutine(name));
    if (method == nullptr) throw std::runtime_error(std::string("no method ") + name);
    return method->methodImplementation(&instance, &receiver).second;
  }

  conn::data_t toData(ZavuvivivuValue v, bool structured, bool tagged = false) {
    ZavuvivivuType::DataSerialiseArgs write;
    write.structuredForms = structured;
    write.typeTagged = tagged;
    return channelType()->toDataGraph(v, write);
  }
  // The true passed to DataParseArgs lets an empty datum stand for the default channel instead of
  // being an error.
  ZavuvivivuValue fromData(const conn::data_t& datum, bool structured) {
    const CorrObjBaseConstructorArgs owner = args();
    ZavuvivivuType::DataParseArgs read(datum, owner, true);
    read.structuredForms = structured;
    read.withinEngine = true;
    ZavuvivivuValue out;
    channelType()->parse(out, read);
    return out;
  }

  // The third argument is false here and true in the persistence test, where the factory yields a
  // Channel::PersistentType instead.
  MThread instance{nullptr, nullptr, false};
};

TEST_F(ChannelTypeTest, BuiltInTypeWithItsMethods) {
  ASSERT_NE(channelType(), nullptr);
  EXPECT_EQ(channelType()->getFullName(), "com.veloq.Channel");
  EXPECT_TRUE(channelType()->isComparable);
  EXPECT_TRUE(channelType()->isParsable);
  EXPECT_TRUE(channelType()->isRoutable);
  EXPECT_TRUE(channelType()->isSendable);
  for (const char* name : {"::init::", "empty", "toString", "hash", "parse", "canParse", "clone"}) {
    EXPECT_NE(channelType()->getRoutine(name), nullptr) << name;
  }
}

TEST_F(ChannelTypeTest, OnlyTheDefaultChannelIsEmpty) {
  EXPECT_TRUE(call("empty", fresh()).b);
  EXPECT_FALSE(call("empty", named("")).b) << "a name channel, even with the empty name";
  EXPECT_FALSE(call("empty", named("prices")).b);
  EXPECT_FALSE(call("empty", forContext(5)).b) << "an actual context";
  // This context is still called "worker", so a context with id 0 counts as empty whatever its
  // name.
  EXPECT_TRUE(call("empty", forContext(0)).b) << "the default context value";
}

TEST_F(ChannelTypeTest, EqualityOrderAndHash) {
  ZavuvivivuValue a = named("a"), a2 = named("a"), b = named("b"), c5 = forContext(5), c6 = forContext(6);
  EXPECT_TRUE(channelType()->equalImpl(a, a2));
  EXPECT_EQ(channelType()->hashImpl(a), channelType()->hashImpl(a2));
  EXPECT_FALSE(channelType()->equalImpl(a, b));
  EXPECT_FALSE(channelType()->equalImpl(a, c5)) << "a name channel never equals a context channel";
  EXPECT_TRUE(channelType()->equalImpl(c5, forContext(5, "other name")));
  // The kind is compared before the contents: "a" and "b" both sort below context 5. Within a
  // kind, names order by text and contexts by id.
  EXPECT_LT(channelType()->compareImpl(a, c5), 0) << "name channels sort first";
  EXPECT_GT(channelType()->compareImpl(c5, b), 0);
  EXPECT_LT(channelType()->compareImpl(a, b), 0);
  EXPECT_LT(channelType()->compareImpl(c5, c6), 0);
  EXPECT_EQ(channelType()->compareImpl(c5, forContext(5)), 0);

  // Both members always take part, combined by two plain shifts.
  auto combine = [](uint64_t s, uint64_t v) { return ((s << 13) | (s >> 19)) ^ v; };
  Channel* channel = static_cast<Channel*>(a.o);
  // The chain starts from the hash of 0 and takes the name first, then the context, so swapping
  // them changes the result. The shifts add up to 32 on a 64-bit value, which makes this no
  // rotation: a state of 2^19 becomes 2^32 + 1 before the xor.
  uint64_t expected = combine(vqtl::murmurHash64A8(0), ZavuvivivuType::stringType->hashImpl(channel->field(0)));
  expected = combine(expected, ZavuvivivuType::contextType->hashImpl(channel->field(1)));
  EXPECT_EQ(channelType()->hashImpl(a), expected);
  EXPECT_NE(channelType()->hashImpl(c5), channelType()->hashImpl(c6));
}

TEST_F(ChannelTypeTest, TextForms) {
  EXPECT_EQ(print(named("prices")), "com.veloq.Channel(\"prices\")");
  // A quote inside the context's name is escaped with a backslash, so it cannot be taken for the
  // end of the quoted text.
  EXPECT_EQ(print(forContext(5, "w\"1")), "com.veloq.Channel(context(5,\"w\\\"1\",false))");
  EXPECT_EQ(print(fresh()), "com.veloq.Channel(context(0,\"\",false))");

  // Spaces are accepted before the type name, inside the brackets and after the closing one.
  ZavuvivivuValue back = parse("  com.veloq.Channel( \"prices\" ) ");
  EXPECT_TRUE(channelType()->equalImpl(back, named("prices")));
  EXPECT_FALSE(static_cast<Channel*>(back.o)->isContext());

  // A context is never read from text: the context type's refusal passes
  // through.
  auto refused = thrownBy([&] { parse("com.veloq.Channel(context(5,\"w\",false))"); });
  EXPECT_EQ(refused.message, "Illegal to try and send a context into a zavuvivivu");
  // The full type name is required, so the short "Channel" is refused, and so is text that lacks
  // the closing bracket.
  EXPECT_EQ(thrownBy([&] { parse("Channel(\"x\")"); }).type, "ParseException");
  EXPECT_EQ(thrownBy([&] { parse("com.veloq.Channel(\"x\""); }).type, "ParseException");
}

TEST_F(ChannelTypeTest, PlainDataForms) {
  EXPECT_EQ(conn::get<std::string>(toData(named("prices"), false)), "prices");
  // The plain form has no place for a context. The id 5 is replaced by a fixed sentence, and
  // reading that back gives a channel with the sentence as its name, so this direction loses data.
  conn::data_t placeholder = toData(forContext(5), false);
  EXPECT_EQ(conn::get<std::string>(placeholder), "this used to be a channel for a context");
  ZavuvivivuValue back = fromData(placeholder, false);
  EXPECT_FALSE(static_cast<Channel*>(back.o)->isContext()) << "comes back as a name channel";
  EXPECT_TRUE(channelType()->equalImpl(back, named("this used to be a channel for a context")));
  EXPECT_TRUE(call("empty", fromData(conn::data_t(), false)).b) << "an empty datum is the default channel";
}

TEST_F(ChannelTypeTest, StructuredDataForms) {
  conn::data_t byName = toData(named("prices"), true, true);
  const conn::map_t& map = conn::get<conn::map_t>(byName);
  EXPECT_STREQ(map.name(), "com.veloq.Channel");
  // Only the member in use is written. A name channel gives a single entry, with nothing for its
  // default context.
  EXPECT_EQ(map.size(), 1u);
  EXPECT_TRUE(channelType()->equalImpl(fromData(byName, true), named("prices")));
  EXPECT_EQ(conn::get<conn::map_t>(toData(forContext(5), true)).name(), nullptr) << "untagged";
  // Unlike the plain form, the structured form keeps the context id, so context 5 survives the
  // round trip.
  EXPECT_TRUE(channelType()->equalImpl(fromData(toData(forContext(5), true), true), forContext(5)));
  // Structured reading still accepts a bare string and takes it as the channel name.
  EXPECT_TRUE(channelType()->equalImpl(fromData(conn::data_t("plain"), true), named("plain")));

  using Entry = std::pair<const char*, conn::data_t>;
  // Elements of an initializer list are const and cannot be moved from, so each datum is copied
  // into the map. The finished map itself is moved into the result.
  auto mapOf = [](std::initializer_list<Entry> entries) {
    conn::map_t m;
    for (const Entry& e : entries) {
      m.maybe_insert(std::pair<conn::data_t, conn::data_t>(conn::data_t(e.first), e.second.copy()));
    }
    return conn::data_t(std::move(m));
  };
  const conn::data_t id7(int64_t(7));
  // The same two keys are tried in both places: nested under "context" by way of this datum, and
  // directly in the outer map.
  conn::data_t contextDatum = mapOf({{"contextId", id7.copy()}, {"name", conn::data_t("w")}});

  // "contextId" wins over "channel"; "channel" wins over "context".
  conn::data_t both = mapOf({{"channel", conn::data_t("c")}, {"contextId", id7.copy()}, {"name", conn::data_t("w")}});
  // The map names its context "w" while forContext(7) uses "worker". They still match because
  // context equality goes by id.
  EXPECT_TRUE(channelType()->equalImpl(fromData(both, true), forContext(7)));
  conn::data_t nameAndContext = mapOf({{"channel", conn::data_t("c")}, {"context", contextDatum.copy()}});
  EXPECT_TRUE(channelType()->equalImpl(fromData(nameAndContext, true), named("c")));
  EXPECT_TRUE(channelType()->equalImpl(fromData(mapOf({{"context", contextDatum.copy()}}), true), forContext(7)));

  auto neither = thrownBy([&] { fromData(mapOf({{"other", conn::data_t("x")}}), true); });
  EXPECT_EQ(neither.message, "Unable to parse channel: Incoming map does not contain a value for channel or context ");
  EXPECT_EQ(neither.type, "ParseException");
  auto notAMap = thrownBy([&] { fromData(conn::data_t(int64_t(3)), true); });
  // Only the start of the message is pinned: rfind with position 0 returns 0 exactly when the text
  // begins with that prefix.
  EXPECT_EQ(notAMap.message.rfind("Unable to parse channel: ", 0), 0u) << notAMap.message;
}

TEST_F(ChannelTypeTest, Reflection) {
  ZavuvivivuValue byContext = forContext(5);
  ZavuvivivuValue context = channelType()->getEntry(byContext, key("context"), args());
  EXPECT_EQ(static_cast<ZavuvivivuContext*>(context.o)->getContextId(), 5u);
  // Only the member in use is visible as a key, so asking a context channel for "channel" fails as
  // it would for an unknown key.
  auto missing = thrownBy([&] { channelType()->getEntry(byContext, key("channel"), args()); });
  EXPECT_EQ(missing.message, "Cannot find key 'channel'");
  EXPECT_EQ(missing.type, "IllegalArgumentException");
  EXPECT_EQ(textOf(channelType()->getEntry(named("p"), key("channel"), args())), "p");
  // The channel value is passed as the key on purpose, to show that a key that is not a string is
  // refused with its own message.
  EXPECT_EQ(thrownBy([&] { channelType()->getEntry(named("p"), byContext, args()); }).message,
            "Type mismatch: key cannot be converted to string");
  // Even a key that exists is refused, so a channel cannot be changed through reflection.
  EXPECT_EQ(thrownBy([&] { channelType()->setEntry(byContext, key("context"), byContext, args()); }).message,
            "Cannot set entries of this type via setEntry or setField method");

  using Reflect = void (ZavuvivivuType::*)(const ZavuvivivuValue&, ZavuvivivuSequence*,
                                           const CorrObjBaseConstructorArgs&);
  // The member pointer lets one helper drive getKeys, getFieldTypes and getFieldValues, which all
  // fill a sequence passed in by the caller. Each element is read with textOf, so the helper only
  // suits results made of strings.
  auto strings = [&](Reflect op, ZavuvivivuValue v) {
    ZavuvivivuSequence* out = ZavuvivivuSequence::factory(ZavuvivivuType::seqStringType, args(), 0, false);
    (channelType()->*op)(v, out, args());
    std::vector<std::string> texts;
    for (uint64_t i = 0; i < out->size(); ++i) texts.push_back(textOf((*out)[i]));
    return texts;
  };
  EXPECT_EQ(strings(&ZavuvivivuType::getKeys, byContext), std::vector<std::string>{"context"});
  EXPECT_EQ(strings(&ZavuvivivuType::getKeys, named("p")), std::vector<std::string>{"channel"});
  EXPECT_EQ(strings(&ZavuvivivuType::getFieldTypes, byContext), std::vector<std::string>{"context"});
  EXPECT_EQ(strings(&ZavuvivivuType::getFieldTypes, named("p")), std::vector<std::string>{"string"});
  // Only the name channel is asked for its values, because a context channel would put a context
  // object in the sequence and textOf would misread it.
  EXPECT_EQ(strings(&ZavuvivivuType::getFieldValues, named("p")), std::vector<std::string>{"p"});
}

TEST_F(ChannelTypeTest, CloneCopiesBothMembers) {
  ZavuvivivuValue original = forContext(9);
  ZavuvivivuValue copy = call("clone", original);
  EXPECT_NE(copy.o, original.o);
  EXPECT_TRUE(channelType()->equalImpl(copy, original));
  // The copy is deep: the context inside is a new object as well, though both channels still
  // compare equal.
  EXPECT_NE(static_cast<Channel*>(copy.o)->getContext(), static_cast<Channel*>(original.o)->getContext());
  // A value that holds no object clones to null instead of failing.
  EXPECT_EQ(call("clone", ZavuvivivuValue()).o, nullptr);
}

TEST_F(ChannelTypeTest, PersistentChannelWritesItsRowAndRecovers) {
  // Created once and kept for the rest of the process, so repeated runs of this test share one
  // store.
  static auto* store = new testsupport::SnapshotStore;
  channelType()->initPersistenceSchema();
  ASSERT_NE(channelType()->table, nullptr);

  MThread owner{nullptr, nullptr, true};
  // Taking the id from the shared counter keeps this owner apart from other objects numbered from
  // it.
  owner.setObjId(Context::nextObjId.fetch_add(1));
  const CorrObjBaseConstructorArgs ownerArgs = MThread::getCorrObjConsArgs(&owner);
  Channel* channel = Channel::factory(ZavuvivivuString::create("orders", ownerArgs, false), &owner);
  // The factory picks the persistent class from the owner, and only that class is asked for an
  // object id here.
  auto* persistent = dynamic_cast<Channel::PersistentType*>(channel);
  ASSERT_NE(persistent, nullptr);
  store->snapshot({&owner});
  unsigned mine = 0;
  for (auto& row : store->rows("com.veloq.Channel")) {
    // The table may hold rows of other channels, so only rows with this object's id are counted.
    // Exactly one must remain, with the context flag 0 and the name in the next column.
    if (row[1].u != persistent->getObjId()) continue;
    ++mine;
    EXPECT_EQ(row[2].u, 0u) << "+isContext";
    EXPECT_STREQ(row[3].s, "orders");
  }
  EXPECT_EQ(mine, 1u);

  MThread recovered{nullptr, nullptr, true};
  // The second owner takes over the first one's id and is registered under it, so stored
  // references to the old owner resolve to this object.
  recovered.setObjId(owner.getObjId());
  MThreadRecoverer recoverer;
  recoverer.addInstance(owner.getObjId(), &recovered);
  // The channel's (default) context value has a row of its own.
  ASSERT_NE(static_cast<ZavuvivivuContextType*>(ZavuvivivuType::contextType)->table, nullptr);
  ZavuvivivuType::contextType->recoverObjectsImpl(recoverer);
  channelType()->recoverObjectsImpl(recoverer);
  // Runs only after both types have read their rows, so the channel and its context value are
  // already known to the recoverer when the second phase starts.
  recoverer.phase2Objects();
  // The rebuilt channel is found under its original object id. Its printed form then shows that it
  // came back as a name channel, not as the default one.
  auto* back = dynamic_cast<Channel*>(recoverer.find(persistent->getObjId()));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(print(ZavuvivivuValue::fromObject(back)), "com.veloq.Channel(\"orders\")");
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
