// The handler cache over keys whose identity only a functor knows, as Java
// references are filed: stand-in keys whose hash collides on purpose, told
// apart by their identity, and receivers that record being stopped. The
// default form (a key is its own hash) is what the C++ plug-ins' handlers
// use and is exercised by their own tests.
#include "plugins/PluginHandlerCache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/RefCountedObject.h"

namespace com::veloq {
namespace {

// A key of another runtime: `identity` is what sameness compares, `hash`
// what it is filed under (many keys share one).
struct Key {
  int identity;
  int hash;
};

struct KeyHash {
  int operator()(const Key& key) const { return key.hash; }
};
struct SameKey {
  bool operator()(const Key& a, const Key& b) const { return a.identity == b.identity; }
};

class Receiver : public RefCountedObject {
 public:
  explicit Receiver(std::string name) : name(std::move(name)) {}
  void invalidate() { invalidated = true; }
  std::string name;
  bool invalidated = false;
};

using Cache = PluginHandlerCache<Key, Key, Receiver, KeyHash, SameKey>;
using Ref = IntrusivePtr<Receiver>;

TEST(PluginHandlerCacheTest, KeysWithOneHashAreToldApartByIdentity) {
  Cache cache;
  const Key classA{1, 7}, classB{2, 7}, h1{10, 3}, h2{11, 3}, h3{12, 4};
  Ref a1(new Receiver("a1")), a2(new Receiver("a2")), b1(new Receiver("b1"));
  cache.insert(classA, h1, a1);
  cache.insert(classA, h2, a2);
  cache.insert(classB, h1, b1);

  const struct {
    Key type;
    Key handler;
    const char* found;  // null: no entry
  } lookups[] = {
      {classA, h1, "a1"},      {classA, h2, "a2"},         {classB, h1, "b1"},
      {classB, h2, nullptr},   {classA, h3, nullptr},      {Key{3, 7}, h1, nullptr},
      {classA, Key{10, 99}, nullptr},  // the same object filed under another hash is not searched for
  };
  for (const auto& lookup : lookups) {
    auto at = cache.find(lookup.type, lookup.handler);
    if (lookup.found == nullptr) {
      EXPECT_FALSE(at) << lookup.type.identity << "/" << lookup.handler.identity;
    } else {
      ASSERT_TRUE(at) << lookup.found;
      EXPECT_EQ(at->receiver()->name, lookup.found);
    }
  }
}

TEST(PluginHandlerCacheTest, ErasingStopsTheReceiversAndHandsThemBack) {
  Cache cache;
  const Key classA{1, 7}, classB{2, 7}, h1{10, 3}, h2{11, 3};
  Ref a1(new Receiver("a1")), a2(new Receiver("a2")), b1(new Receiver("b1"));
  cache.insert(classA, h1, a1);
  cache.insert(classA, h2, a2);
  cache.insert(classB, h1, b1);

  Ref erased = cache.erase(*cache.find(classA, h1));
  EXPECT_EQ(erased.get(), a1.get());
  EXPECT_TRUE(a1->invalidated);
  EXPECT_FALSE(cache.find(classA, h1));
  EXPECT_TRUE(cache.find(classA, h2));

  // A class's entries go together; another class with its hash stays.
  std::vector<Ref> removed = cache.eraseClass(classA);
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(removed[0].get(), a2.get());
  EXPECT_TRUE(a2->invalidated);
  EXPECT_FALSE(b1->invalidated);
  EXPECT_TRUE(cache.find(classB, h1));
  EXPECT_TRUE(cache.eraseClass(classA).empty());
  cache.eraseClass(classB);
  EXPECT_TRUE(cache.empty());
}

}  // namespace
}  // namespace com::veloq
