#include "connectivity/data_t.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "connectivity/Data_tToString.h"
#include "connectivity/Message.h"
#include "connectivity/hashes.h"
#include "platform/Decimal64.h"

namespace {

using namespace com::tarnwell::connectivity10_11_1;

int64_t count_of(const char* text) {
  return reinterpret_cast<const trw_underlying_string_t*>(text - offsetof(trw_underlying_string_t, text))->count;
}

trw_underlying_decimal_t dec(const char* text) { return {decimal64::parse(text).bits()}; }

// Hands a raw value back to a data_t, which releases it.
void drop(trw_underlying_data_t& raw) { data_t owner(std::move(raw)); }

// A custom object that counts its copies and deletions.
struct Probe {
  static int copies;
  static int deletions;
  int id;
  explicit Probe(int id) : id(id) {}
  Probe(const Probe& other) : id(other.id) { ++copies; }
  ~Probe() { ++deletions; }
};
int Probe::copies = 0;
int Probe::deletions = 0;

TEST(DataT, LayoutsMatchTheCLayer) {
  EXPECT_EQ(sizeof(data_t), 16u);
  EXPECT_EQ(sizeof(list_t), 8u);
  EXPECT_EQ(sizeof(map_t), 8u);
  EXPECT_EQ(sizeof(buffer_t), 8u);
  EXPECT_EQ(sizeof(custom_t<Probe>), 8u);
  EXPECT_EQ(offsetof(trw_underlying_map_table_t, slots), 32u);
  EXPECT_EQ(offsetof(trw_underlying_list_table_t, slots), 16u);
  EXPECT_EQ(offsetof(trw_underlying_string_t, text), 16u);
}

// One value of every kind: its tag, and a deep copy equals it (custom
// values equal nothing, NaN not even itself).
TEST(DataT, EveryKindRoundTripsThroughCopyAndMove) {
  struct Case {
    const char* label;
    std::function<data_t()> make;
    trw_data_tag tag;
    bool equalsCopy;
  };
  const char* lent = "lent";
  std::vector<Case> cases = {
      {"empty", [] { return data_t(); }, trw_empty, true},
      {"boolean", [] { return data_t(true); }, trw_boolean, true},
      {"float", [] { return data_t(2.5); }, trw_float, true},
      {"NaN", [] { return data_t(std::nan("")); }, trw_float, false},
      {"integer", [] { return data_t(INT64_MIN); }, trw_integer, true},
      {"decimal", [] { return data_t(dec("1.25")); }, trw_decimal, true},
      {"string", [] { return data_t("text"); }, trw_string, true},
      {"borrowed", [&] { return data_t::borrowed(lent); }, trw_borrowed_string, true},
      {"list",
       [] {
         list_t l;
         l.emplace_back(1);
         l.emplace_back("two");
         return data_t(std::move(l));
       },
       trw_list, true},
      {"map",
       [] {
         map_t m;
         m[data_t("k")] = data_t(3.0);
         m.set_name("Named");
         return data_t(std::move(m));
       },
       trw_map, true},
      {"buffer", [] { return data_t(buffer_t("\x01\x02", 2)); }, trw_buffer, true},
      {"custom", [] { return data_t(custom_t<Probe>(new Probe(1))); }, trw_custom, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    data_t v = c.make();
    EXPECT_EQ(v.type(), c.tag);
    data_t copy = v.copy();
    EXPECT_EQ(copy.type(), c.tag);
    EXPECT_EQ(copy == v, c.equalsCopy);
    EXPECT_EQ(copy.apply_visitor(Data_tToString()), v.apply_visitor(Data_tToString()));
    data_t moved(std::move(copy));
    EXPECT_TRUE(copy.empty());
    EXPECT_EQ(moved.type(), c.tag);
  }
}

TEST(DataT, EqualityFollowsKindsAndEncodings) {
  struct Case {
    const char* label;
    data_t a;
    data_t b;
    bool equal;
  };
  Case cases[] = {
      {"integer vs float", data_t(1), data_t(1.0), false},
      {"zero signs", data_t(0.0), data_t(-0.0), true},
      {"owned vs borrowed", data_t("x"), data_t::borrowed("x"), false},
      {"decimal encodings", data_t(dec("1.0")), data_t(dec("1.00")), false},
      {"same decimal", data_t(dec("1.5")), data_t(dec("1.5")), true},
      {"booleans", data_t(false), data_t(false), true},
      {"null list vs empty table", data_t(list_t()), data_t(list_t(trw_allocate_vector(4))), true},
      {"null buffer vs empty buffer", data_t(buffer_t()), data_t(buffer_t(size_t{0})), true},
      {"buffers differ", data_t(buffer_t("ab", 2)), data_t(buffer_t("ac", 2)), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.a == c.b, c.equal);
    EXPECT_EQ(c.b == c.a, c.equal);
  }
}

TEST(DataT, ANullTextIsRefusedRatherThanRead) {
  const char* none = nullptr;
  for (int form = 0; form < 2; ++form) {
    try {
      data_t v = form == 0 ? data_t(none) : data_t(none, 3);
      ADD_FAILURE() << "a null text was accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(),
                   "Cannot use a null char* as a data_t value (consider using an empty data_t() instead)");
    }
  }
}

TEST(TrwData, MapAndListTablesFollowTheSizeClasses) {
  struct Case {
    size_t asked;
    uint64_t capacity;
  };
  for (Case c : {Case{0, 8}, Case{1, 8}, Case{8, 8}, Case{9, 16}, Case{257, 512}}) {
    trw_underlying_map_t m = trw_allocate_map(c.asked);
    EXPECT_EQ(m.table->capacity, c.capacity) << c.asked;
    EXPECT_EQ(m.table->size, 0u);
    EXPECT_EQ(m.table->name, nullptr);
    trw_free_map(m);
  }
  for (Case c : {Case{0, 2}, Case{3, 4}, Case{17, 64}, Case{65, 256}, Case{257, 257}}) {
    trw_underlying_vector_t l = trw_allocate_vector(c.asked);
    EXPECT_EQ(l.table->capacity, c.capacity) << c.asked;
    EXPECT_EQ(l.table->length, 0u);
    trw_free_vector(l);
  }
}

TEST(TrwData, ReallocateVectorKeepsElements) {
  list_t list;
  for (int i = 0; i < 3; ++i) list.emplace_back(std::to_string(i));
  trw_underlying_vector_t raw = list.release();
  EXPECT_EQ(trw_reallocate_vector(raw, 4).table, raw.table);
  EXPECT_EQ(trw_reallocate_vector(raw, 2).table, raw.table);
  trw_underlying_vector_t grown = trw_reallocate_vector(raw, 20);
  EXPECT_EQ(grown.table->capacity, 64u);
  list_t back(grown);
  ASSERT_EQ(back.size(), 3u);
  EXPECT_STREQ(back[2].raw().payload.string, "2");
}

TEST(TrwData, ListAppendDoublesThroughTheSizeClasses) {
  list_t list;
  std::vector<size_t> seen;
  for (int i = 0; i < 600; ++i) {
    list.emplace_back(i);
    if (seen.empty() || seen.back() != list.capacity()) seen.push_back(list.capacity());
  }
  EXPECT_EQ(seen, (std::vector<size_t>{2, 4, 8, 16, 64, 256, 512, 1024}));
  EXPECT_EQ(list[599].raw().payload.integer, 599);
}

TEST(TrwData, WholeTextCopiesShareTheInternedBlocks) {
  const char* a = trw_copy_string("true");
  int64_t before = count_of(a);
  const char* b = trw_copy_string("true");
  EXPECT_EQ(a, b);
  EXPECT_EQ(count_of(a), before + 1);
  const char* partial = trw_copy_partial_string("true", 4);
  EXPECT_NE(partial, a);
  EXPECT_STREQ(partial, "true");
  EXPECT_EQ(trw_copy_string(""), trw_copy_string(""));
  EXPECT_EQ(trw_copy_string("0"), trw_copy_string("0"));
  // Other texts are copied: each copy is a block of its own.
  const char* tru1 = trw_copy_string("tru");
  const char* tru2 = trw_copy_string("tru");
  EXPECT_NE(tru1, tru2);
  trw_free_string(tru1);
  trw_free_string(tru2);
  for (const char* s : {a, b, partial}) trw_free_string(s);
  EXPECT_EQ(count_of(a), before - 1);
}

TEST(TrwData, PartialStrings) {
  const char* abc = trw_copy_partial_string("abcdef", 3);
  EXPECT_STREQ(abc, "abc");
  const char* whole = trw_copy_partial_string("abcdef", SIZE_MAX);
  EXPECT_STREQ(whole, "abcdef");
  // A length past the text's end stops at its NUL instead of reading on.
  const char* shorter = trw_copy_partial_string("ab", 100);
  EXPECT_STREQ(shorter, "ab");
  trw_underlying_string_t* block = create_string_struct("xyz", true, SIZE_MAX);
  EXPECT_EQ(block->count, 1);
  EXPECT_NE(block->hash, 0u);
  for (const char* s : {abc, whole, shorter, static_cast<const char*>(block->text)}) trw_free_string(s);
  trw_free_string(nullptr);
}

TEST(TrwData, StringHashIsCachedInTheBlock) {
  const char* text = trw_copy_partial_string("abc", 3);
  auto* block = reinterpret_cast<trw_underlying_string_t*>(const_cast<char*>(text) - 16);
  EXPECT_EQ(block->hash, 0u);
  EXPECT_EQ(trw_hash_string(text), 0x0E903061F4C485B4u);
  EXPECT_EQ(block->hash, 0x0E903061F4C485B4u);
  block->hash = 42;  // the cached word is trusted: the text is not read again
  EXPECT_EQ(trw_hash_string(text), 42u);
  trw_free_string(text);
}

TEST(TrwData, CopyDataKeepsBorrowedPointersAndBooleanByteZero) {
  const char* lent = "lent text";
  trw_underlying_data_t borrowed = data_t::borrowed(lent).release();
  trw_underlying_data_t copy = trw_copy_data(borrowed);
  EXPECT_EQ(copy.tag, static_cast<uint32_t>(trw_borrowed_string));
  EXPECT_EQ(copy.payload.string, lent);

  trw_underlying_data_t b{};
  b.tag = trw_boolean;
  b.payload.raw = 0xFF00FF01;
  trw_underlying_data_t bc = trw_copy_data(b);
  EXPECT_EQ(bc.payload.raw, 1u);

  trw_underlying_data_t bad{};
  bad.tag = 11;
  bad.payload.raw = 77;
  trw_underlying_data_t bad_copy = trw_copy_data(bad);
  EXPECT_EQ(bad_copy.tag, 11u);
  EXPECT_EQ(bad_copy.payload.raw, 0u);

  trw_underlying_data_t s = data_t("shared").release();
  trw_underlying_data_t sc = trw_copy_data(s);
  EXPECT_EQ(sc.payload.string, s.payload.string);
  EXPECT_EQ(count_of(s.payload.string), 2);
  drop(s);
  drop(sc);
}

TEST(TrwData, CustomHoldersCountAndCopy) {
  Probe::copies = Probe::deletions = 0;
  {
    custom_t<Probe> original(new Probe(7));
    data_t value(std::move(original));
    data_t deep = value.copy();
    EXPECT_EQ(Probe::copies, 1);
    trw_underlying_custom_t h = deep.raw().payload.custom;
    EXPECT_NE(h.holder, value.raw().payload.custom.holder);
    EXPECT_EQ(h.holder->count, 1);

    trw_underlying_custom_t shared = trw_copy_custom(h, true);
    EXPECT_EQ(shared.holder, h.holder);
    EXPECT_EQ(h.holder->count, 2);
    EXPECT_EQ(Probe::copies, 1);
    trw_free_custom(shared);
    EXPECT_EQ(h.holder->count, 1);
    EXPECT_EQ(Probe::deletions, 0);
  }
  EXPECT_EQ(Probe::deletions, 2);

  trw_underlying_custom_t empty = trw_allocate_custom(nullptr, nullptr, nullptr);
  trw_underlying_custom_t empty_copy = trw_copy_custom(empty, false);
  EXPECT_EQ(empty_copy.holder->object, nullptr);
  trw_free_custom(empty);
  trw_free_custom(empty_copy);
  EXPECT_EQ(trw_copy_custom({nullptr}, false).holder, nullptr);
}

// Popping the head of a chain of objects that hold the next one: the value
// assigned from lives inside the object that the assignment lets go.
TEST(TrwData, CustomMoveAssignedFromInsideItsOwnObject) {
  struct Node {
    int id;
    custom_t<Node> next;
  };
  custom_t<Node> head(new Node{1, custom_t<Node>(new Node{2, custom_t<Node>()})});
  head = std::move(head->next);
  ASSERT_NE(head.get(), nullptr);
  EXPECT_EQ(head->id, 2);
  EXPECT_EQ(head->next.get(), nullptr);
}

// A copier that throws (a plug-in type whose copy fails) ends a deep copy
// part way: what was copied so far is released and the source is unchanged.
TEST(TrwData, AFailedDeepCopyReleasesWhatItHadCopied) {
  struct Brittle {
    Brittle() = default;
    Brittle(const Brittle&) { throw std::runtime_error("cannot copy"); }
  };
  struct Case {
    const char* label;
    std::function<data_t(const char*)> make;
  };
  std::vector<Case> cases = {
      {"list",
       [](const char* text) {
         list_t l;
         l.emplace_back(custom_t<Probe>(new Probe(1)));
         l.emplace_back(text);
         map_t inner;
         inner[data_t("p")] = data_t(custom_t<Probe>(new Probe(2)));
         l.emplace_back(std::move(inner));
         l.emplace_back(custom_t<Brittle>(new Brittle()));
         return data_t(std::move(l));
       }},
      {"map",
       [](const char* text) {
         map_t m;
         for (int i = 0; i < 6; ++i) m[data_t(i)] = data_t(custom_t<Probe>(new Probe(i)));
         m[data_t(text)] = data_t(text);
         m[data_t("brittle")] = data_t(custom_t<Brittle>(new Brittle()));
         return data_t(std::move(m));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    data_t text("counted text");
    const char* t = text.raw().payload.string;
    data_t source = c.make(t);
    int64_t references = count_of(t);
    std::string before = source.apply_visitor(Data_tToString());
    Probe::copies = Probe::deletions = 0;
    EXPECT_THROW(source.copy(), std::runtime_error);
    EXPECT_EQ(Probe::deletions, Probe::copies);
    EXPECT_EQ(count_of(t), references);
    EXPECT_EQ(source.apply_visitor(Data_tToString()), before);
  }
}

// A type that cannot be copied: a deep copy shares its holder rather than
// calling a copier that does not exist.
TEST(TrwData, CustomWithoutCopierIsSharedByDeepCopies) {
  struct Unique {
    Unique() = default;
    Unique(const Unique&) = delete;
  };
  data_t value(custom_t<Unique>(new Unique()));
  data_t copy = value.copy();
  EXPECT_EQ(copy.raw().payload.custom.holder, value.raw().payload.custom.holder);
  EXPECT_EQ(value.raw().payload.custom.holder->count, 2);
}

TEST(TrwData, BuffersCopyAndFree) {
  trw_underlying_buffer_t* zero = trw_allocate_buffer(0);
  trw_underlying_buffer_t* zero_copy = trw_copy_buffer(zero);
  EXPECT_NE(zero_copy, zero);
  EXPECT_EQ(zero_copy->length, 0u);
  EXPECT_EQ(trw_copy_buffer(nullptr), nullptr);
  for (size_t n : {256u, 257u, 5000u}) {
    trw_underlying_buffer_t* b = trw_allocate_buffer(n);
    std::memset(b->bytes, 0xAB, n);
    trw_underlying_buffer_t* c = trw_copy_buffer(b);
    EXPECT_EQ(c->length, n);
    EXPECT_EQ(std::memcmp(c->bytes, b->bytes, n), 0);
    trw_free_buffer(b);
    trw_free_buffer(c);
  }
  trw_free_buffer(zero);
  trw_free_buffer(zero_copy);
  trw_free_buffer(nullptr);
}

TEST(TrwDataDeathTest, SizesThatCannotBeAllocatedEndTheProcessCleanly) {
  EXPECT_EXIT(trw_allocate_buffer(SIZE_MAX - 3), testing::ExitedWithCode(1), "out of memory");
  EXPECT_EXIT(trw_allocate_vector(SIZE_MAX / 2), testing::ExitedWithCode(1), "out of memory");
  EXPECT_EXIT(trw_allocate_map(SIZE_MAX), testing::ExitedWithCode(1), "out of memory");
}

TEST(TrwData, DataToStringReturnsInternedBlocks) {
  const char* interned_true = trw_copy_string("true");
  trw_underlying_data_t t = trw_data_to_string(data_t(true).raw());
  EXPECT_EQ(t.tag, static_cast<uint32_t>(trw_string));
  EXPECT_EQ(t.payload.string, interned_true);
  trw_underlying_data_t zero = trw_data_to_string(data_t(0).raw());
  EXPECT_EQ(zero.payload.string, trw_copy_string("0"));
  trw_underlying_data_t f = trw_data_to_string(data_t(false).raw());
  EXPECT_STREQ(f.payload.string, "false");
  EXPECT_EQ(f.payload.string, trw_copy_string("false"));
  trw_underlying_data_t e = trw_data_to_string(data_t("").raw());
  EXPECT_EQ(e.payload.string, trw_copy_string(""));
  trw_underlying_data_t i = trw_data_to_string(data_t(42).raw());
  EXPECT_STREQ(i.payload.string, "42");
  for (auto* v : {&t, &zero, &f, &e, &i}) drop(*v);
}

TEST(TrwData, ThreadCacheCallsAreHarmlessWithoutAGetter) {
  void* cache = trw_create_thread_cache();
  ASSERT_NE(cache, nullptr);
  trw_set_thread_cache(cache);
  data_t m{map_t()};
  trw_set_thread_cache(nullptr);
  trw_destroy_thread_cache(cache);
  trw_destroy_thread_cache(nullptr);
}

TEST(Message, CopyIsDeep) {
  map_t metadata;
  metadata[data_t("channel")] = data_t("out");
  Message m(data_t("payload"), std::move(metadata));
  Message c = m.copy();
  EXPECT_EQ(c.getPayload(), m.getPayload());
  EXPECT_TRUE(c.getMetadataMap() == m.getMetadataMap());
  c.getMetadataMap()[data_t("extra")] = data_t(1);
  EXPECT_EQ(m.getMetadataMap().size(), 1u);
  EXPECT_EQ(sizeof(Message), sizeof(trw_underlying_message_t));
}

// Data nested far deeper than any stack could recurse: every walk keeps its
// own frames, so copy, equality, hashing, text and release all finish.
TEST(DataT, DeeplyNestedValuesNeverExhaustTheStack) {
  constexpr int kDepth = 200000;
  auto build = [] {
    data_t v(7);
    for (int i = 0; i < kDepth; ++i) {
      if (i % 2 == 0) {
        list_t l;
        l.push_back(std::move(v));
        v = data_t(std::move(l));
      } else {
        map_t m;
        m[data_t("k")] = std::move(v);
        v = data_t(std::move(m));
      }
    }
    return v;
  };
  data_t a = build();
  data_t b = a.copy();
  EXPECT_TRUE(a == b);
  EXPECT_EQ(hashes::hash(a), hashes::hash(b));
  std::string text = a.apply_visitor(Data_tToString());
  EXPECT_EQ(text.size(), static_cast<size_t>(kDepth / 2 * 2 + kDepth / 2 * 4 + 1));
  EXPECT_EQ(text.substr(0, 7), "{k:[{k:");
}

}  // namespace
