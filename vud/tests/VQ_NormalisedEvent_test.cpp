/*
 * Checks the normalised event, a map from C-string names to values that may be null, through the
 * function tables that events and iterators carry. VQ_NormalisedEvent_globalInit runs before the
 * first event is made, and events then come from a constructor function and return through a
 * destructor function. Iterators are separate objects that the caller destroys, even when they
 * point at no entry. The tests cover duplicate names, null values, storage of short and long
 * texts, compaction under many replacements, reuse of destroyed events and use from several
 * threads. One test prints the underlying hash map directly.
 */
#include "vqiaf/VQ_NormalisedEvent.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Returns the event through its C-style destructor, so an ASSERT that leaves a test early still
// gives it back.
struct EventDeleter {
  void operator()(VQ_NormalisedEvent* event) const { VQ_NormalisedEvent_dtor(event); }
};
using Event = std::unique_ptr<VQ_NormalisedEvent, EventDeleter>;

// Runs the global initialisation before each construction, so every test can run alone or in any
// order; the call is therefore repeated many times in one process.
Event makeEvent() {
  VQ_NormalisedEvent_globalInit();
  return Event(VQ_NormalisedEvent_ctor());
}

// The caller owns the rendered buffer and must free it with the event's own char8free, so the text
// is copied out first.
std::string text(const VQ_NormalisedEvent* event) {
  char* rendered = event->functions->toString(event);
  std::string result(rendered);
  event->functions->char8free(rendered);
  return result;
}

// Every field read through the iterator table, first to last.
std::map<std::string, std::string> fields(VQ_NormalisedEvent* event) {
  std::map<std::string, std::string> result;
  VQ_NormalisedEventIterator* it = event->functions->first(event);
  // An empty event has no first iterator, so the loop is skipped. Otherwise next moves the same
  // iterator on and returns false past the last entry.
  for (bool more = it != nullptr; more; more = it->functions->next(it)) {
    const char* value = it->functions->value(it);
    // A std::string must not be built from a null pointer, so a null value gets a marker text. A
    // field that really holds "(null)" would look the same here.
    result[it->functions->key(it)] = value != nullptr ? value : "(null)";
  }
  VQ_NormalisedEventIterator_dtor(it);
  return result;
}

TEST(VQ_NormalisedEvent, AddKeepsTheFirstValueAndReplaceTakesTheLast) {
  Event event = makeEvent();
  const VQ_NormalisedEventFunctions* f = event->functions;
  EXPECT_TRUE(f->empty(event.get()));
  VQ_NormalisedEventIterator* added = f->add(event.get(), "a", "1");
  ASSERT_TRUE(added->functions->valid(added));
  EXPECT_STREQ(added->functions->value(added), "1");
  VQ_NormalisedEventIterator_dtor(added);
  // Adding a name that is already present changes nothing and yields an iterator that is not null
  // but not valid. It still has to be destroyed.
  VQ_NormalisedEventIterator* again = f->add(event.get(), "a", "2");
  EXPECT_FALSE(again->functions->valid(again));
  VQ_NormalisedEventIterator_dtor(again);
  f->addQuick(event.get(), "a", "3");
  EXPECT_STREQ(f->findValue(event.get(), "a"), "1");
  f->replace(event.get(), "a", "4");
  EXPECT_STREQ(f->findValue(event.get(), "a"), "4");
  // Four writes used the name "a", yet there is one entry.
  EXPECT_EQ(f->size(event.get()), 1);
  EXPECT_FALSE(f->empty(event.get()));
}

TEST(VQ_NormalisedEvent, NullValuesExistButReadAsNull) {
  Event event = makeEvent();
  const VQ_NormalisedEventFunctions* f = event->functions;
  f->addQuick(event.get(), "a", "1");
  f->addQuick(event.get(), "b", nullptr);
  EXPECT_TRUE(f->exists(event.get(), "b"));
  // findValue gives null both for a null value and for a missing name; only exists tells "b" from
  // "c".
  EXPECT_EQ(f->findValue(event.get(), "b"), nullptr);
  EXPECT_FALSE(f->exists(event.get(), "c"));
  std::string rendered = text(event.get());
  // Map order is not fixed: either order of the two entries.
  EXPECT_TRUE(rendered == "{\"a\"=\"1\" \"b\"=null}" || rendered == "{\"b\"=null \"a\"=\"1\"}") << rendered;
  // The found flag separates the two meanings of a null result: the first removal of "b" returns
  // null with found 1, the second returns null with found 0.
  unsigned char found = 0;
  EXPECT_EQ(f->findValueAndRemove2(event.get(), "b", &found), nullptr);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(f->findValueAndRemove2(event.get(), "b", &found), nullptr);
  EXPECT_EQ(found, 0);
  // The returned text is read after its entry has left the event, so removal must not invalidate
  // it at once.
  EXPECT_STREQ(f->findValueAndRemove(event.get(), "a"), "1");
  EXPECT_EQ(text(event.get()), "{}");
}

TEST(VQ_NormalisedEvent, NamesAndValuesAreCopiedInlineBelowSixteenBytes) {
  struct Case {
    std::string text;
    bool inlineCopy;
  };
  // The lengths sit on both sides of the limit: 15 characters and the terminator fill 16 bytes,
  // while 16 characters need 17. The same text serves as name and value, so both are stored the
  // same way.
  for (const Case& c : {Case{"", true}, Case{std::string(15, 'n'), true}, Case{std::string(16, 'n'), false},
                        Case{std::string(300, 'n'), false}}) {
    SCOPED_TRACE(c.text.size());
    Event event = makeEvent();
    std::string name = c.text + "k";
    std::string value = c.text;
    event->functions->addQuick(event.get(), c.text.c_str(), value.c_str());
    VQ_NormalisedEventIterator* it = event->functions->find(event.get(), c.text.c_str());
    ASSERT_NE(it, nullptr);
    const char* key = it->functions->key(it);
    const char* stored = it->functions->value(it);
    EXPECT_NE(key, c.text.c_str());
    EXPECT_NE(stored, value.c_str());
    EXPECT_EQ(std::string(stored), value);
    // An inline copy lives in the slot, 16 bytes before the slot's heap
    // pointer; a duplicate is elsewhere on the heap: the key and value of
    // one addition are then one block-half apart only when inline.
    bool bothInline = static_cast<size_t>(stored - key) == 64 * (16 + sizeof(char*));
    EXPECT_EQ(bothInline, c.inlineCopy);
    VQ_NormalisedEventIterator_dtor(it);
  }
}

TEST(VQ_NormalisedEvent, CompactionKeepsEveryPresentField) {
  Event event = makeEvent();
  const VQ_NormalisedEventFunctions* f = event->functions;
  std::map<std::string, std::string> expected;
  // 40 and 7 share no factor, so the removals wander over all the names. The last 40 rounds, 2460
  // to 2499, decide the result: six of them are multiples of 7, which leaves 34 fields.
  for (int i = 0; i < 2500; ++i) {
    std::string name = "field" + std::to_string(i % 40);
    std::string value = "value-number-" + std::to_string(i);  // 16 bytes or more: duplicated
    f->replace(event.get(), name.c_str(), value.c_str());
    expected[name] = value;
    if (i % 7 == 0) {
      f->remove(event.get(), name.c_str());
      expected.erase(name);
    }
  }
  EXPECT_EQ(fields(event.get()), expected);
}

TEST(VQ_NormalisedEvent, ReplaceWithAValueOfTheSameEventSurvivesCompaction) {
  // The value handed to replace points into the event; the 1001st addition
  // compacts the event while that value is being stored.
  Event event = makeEvent();
  const VQ_NormalisedEventFunctions* f = event->functions;
  f->addQuick(event.get(), "a", "a value long enough to be duplicated");
  f->addQuick(event.get(), "s", "short");
  // Two additions and 998 replacements (i from 2 to 999) make 1000, so the replace of "b" is the
  // 1001st. Changing either count moves the compaction away from the line under test.
  for (int i = 2; i < 1000; ++i) f->replace(event.get(), "filler", "x");
  f->replace(event.get(), "b", f->findValue(event.get(), "a"));
  f->replace(event.get(), "t", f->findValue(event.get(), "s"));
  EXPECT_STREQ(f->findValue(event.get(), "b"), "a value long enough to be duplicated");
  EXPECT_STREQ(f->findValue(event.get(), "t"), "short");
  EXPECT_STREQ(f->findValue(event.get(), "a"), "a value long enough to be duplicated");
}

TEST(VQ_NormalisedEvent, CopyIsIndependentAndDestroyedEventsAreReused) {
  Event event = makeEvent();
  const VQ_NormalisedEventFunctions* f = event->functions;
  for (int i = 0; i < 100; ++i) f->addQuick(event.get(), ("n" + std::to_string(i)).c_str(), std::to_string(i).c_str());
  f->addQuick(event.get(), "null", nullptr);
  // The null value is copied as a present field, so the copy holds 100 + 1 = 101 entries, and it
  // keeps them when the source is emptied.
  Event copy(VQ_NormalisedEvent_copy(event.get()));
  EXPECT_EQ(fields(copy.get()), fields(event.get()));
  EXPECT_TRUE(f->exists(copy.get(), "null"));
  f->removeAll(event.get());
  EXPECT_EQ(f->size(event.get()), 0);
  EXPECT_EQ(f->size(copy.get()), 101);

  // Ownership is released so that the event is destroyed once, by hand; afterwards the address
  // serves only for comparison.
  VQ_NormalisedEvent* handle = copy.release();
  VQ_NormalisedEvent_dtor(handle);
  Event reused(VQ_NormalisedEvent_ctor());
  EXPECT_EQ(reused.get(), handle);  // same thread: the list it went back to
  // The reused event held 101 fields before, so none of them may show through.
  EXPECT_TRUE(f->empty(reused.get()));
  EXPECT_EQ(text(reused.get()), "{}");
}

TEST(VQ_NormalisedEvent, IteratorWalksBothWaysAndStopsAtTheEnds) {
  Event event = makeEvent();
  const VQ_NormalisedEventFunctions* f = event->functions;
  EXPECT_EQ(f->first(event.get()), nullptr);
  EXPECT_EQ(f->last(event.get()), nullptr);
  EXPECT_EQ(f->find(event.get(), "x"), nullptr);
  for (const char* name : {"x", "y", "z"}) f->addQuick(event.get(), name, name);
  std::vector<std::string> forward;
  std::vector<std::string> backward;
  VQ_NormalisedEventIterator* it = f->first(event.get());
  // The key is read before next moves on, so it is never read from an iterator past the end.
  // Starting with true is fine because three entries exist.
  for (bool more = true; more; more = it->functions->next(it)) forward.emplace_back(it->functions->key(it));
  EXPECT_FALSE(it->functions->valid(it));
  VQ_NormalisedEventIterator_dtor(it);
  it = f->last(event.get());
  for (bool more = true; more; more = it->functions->back(it)) backward.emplace_back(it->functions->key(it));
  EXPECT_FALSE(it->functions->valid(it));
  VQ_NormalisedEventIterator_dtor(it);
  ASSERT_EQ(forward.size(), 3u);
  // The order of entries is not fixed, so the two walks are compared with each other and not with
  // x, y, z.
  EXPECT_EQ(std::vector<std::string>(backward.rbegin(), backward.rend()), forward);
  // Destroying a null iterator must do nothing; fields relies on this for an empty event.
  VQ_NormalisedEventIterator_dtor(nullptr);
}

TEST(VQ_NormalisedEvent, HashMapTextOfAnEmptyMapIsOneBlank) {
  HashMap* map = vq_HashMap_ctor(&vq_String_hash, &vq_String_compare, nullptr, nullptr, 16, false);
  CStringBuffer text;
  vq_strbufInit(&text, 0);
  HashMap_toString(map, &text);
  EXPECT_STREQ(vq_strbufGetString(&text), " ");
  char key[] = "k";
  char value[] = "v";
  vq_HashMap_addQuick(map, key, value);
  // The buffer is emptied first so that the next check sees the text of the second call alone.
  vq_strbufTruncate(&text, 0);
  HashMap_toString(map, &text);
  EXPECT_STREQ(vq_strbufGetString(&text), "\"k\"=\"v\" ");
  vq_strbufDestroy(&text, true);
  vq_HashMap_dtor(map);
}

TEST(VQ_NormalisedEvent, ThreadsCreateAndDestroyConcurrently) {
  VQ_NormalisedEvent_globalInit();
  // The vector has its full size before the threads start and each thread writes only its own
  // element, so no lock is needed. The joins come before the main thread reads it.
  std::vector<VQ_NormalisedEvent*> handedOver(4, nullptr);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &handedOver] {
      for (int i = 0; i < 2000; ++i) {
        VQ_NormalisedEvent* event = VQ_NormalisedEvent_ctor();
        event->functions->addQuick(event, "thread", std::to_string(t).c_str());
        EXPECT_EQ(event->functions->size(event), 1);
        VQ_NormalisedEvent_dtor(event);
      }
      handedOver[t] = VQ_NormalisedEvent_ctor();
      handedOver[t]->functions->addQuick(handedOver[t], "from", std::to_string(t).c_str());
    });
  }
  for (auto& thread : threads) thread.join();
  // Events made on one thread are destroyed on another.
  for (VQ_NormalisedEvent* event : handedOver) VQ_NormalisedEvent_dtor(event);
}

}  // namespace
