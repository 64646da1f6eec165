#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "java/applications/ZIvo.h"
#include "runtime/ZavuvivivuException.h"

namespace com::veloq::zavuvivivu {
namespace {

TEST(ZIvoDescriptorsTest, FullNamesOfDescriptors) {
  struct Case {
    const char* descriptor;
    const char* name;
  } cases[] = {
      {"event A { integer n; }", "A"},
      {"  \n package com.x; event Tick { string sym; }", "com.x.Tick"},
      {"package #com.#x;\nevent #Tick {}", "com.x.Tick"},
      {"package a_b.$c.d9; event _E$1{}", "a_b.$c.d9._E$1"},
      {"package com.x;event\tE{}", "com.x.E"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.name, ZIvo::getEventName(c.descriptor)) << c.descriptor;
}

TEST(ZIvoDescriptorsTest, MalformedDescriptorsAreRefusedWithTheirTexts) {
  struct Case {
    const char* descriptor;
    const char* message;
  } cases[] = {
      {"package com.x; monitor M {}", "Internal error: malformed type descriptor when creating java application"},
      {"event 9E {}",
       "Internal error: name \"9E {}\" doesn't begin with a letter, _ or $, when creating java application"},
      {"package com..x; event E {}",
       "Internal error: name \".x; event E {}\" doesn't begin with a letter, _ or $, when creating java application"},
      {"event ## {}", "Internal error: name \"# {}\" doesn't begin with a letter, _ or $, when creating java application"},
  };
  for (const Case& c : cases) {
    try {
      ZIvo::getEventName(c.descriptor);
      ADD_FAILURE() << c.descriptor;
    } catch (const ZavuvivivuException& e) {
      EXPECT_STREQ(c.message, e.what());
      EXPECT_STREQ("OtherInternalException", e.getType());
    }
  }
}

TEST(ZIvoDescriptorsTest, ContainmentNeedsTheFullNameBetweenBoundaries) {
  struct Case {
    const char* descriptor;
    bool contained;
  } cases[] = {
      {"package com.y; event B { com.x.A a; }", true},
      {"event B { sequence<com.x.A> s; }", true},
      {"event B { dictionary<integer,com.x.A> d;}", true},
      {"event B {com.x.A}", true},
      {"event B { com.x.A", true},  // the text's end is a boundary
      {"event B { com.x.Ab a; }", false},
      {"event B { com.x.A1 a; }", false},
      {"event B { com.x.A$ a; }", false},
      {"event B { com.x.A_ a; }", false},
      {"event B { com.x.A.b a; }", false},
      {"event B { acom.x.A a; }", false},
      {"event B { 1com.x.A a; }", false},
      {"event B { .com.x.A a; }", false},
      {"event B { _com.x.A a; }", false},
      {"event B { $com.x.A a; }", false},
      {"package com.x; event B { A a; }", false},    // a bare identifier of the same package
      {"package com.x; event com.x.A { }", false},  // the header is never searched
  };
  for (const Case& c : cases) EXPECT_EQ(c.contained, ZIvo::containsEvent("com.x.A", c.descriptor)) << c.descriptor;
  EXPECT_THROW(ZIvo::containsEvent("com.x.A", "event B com.x.A"), ZavuvivivuException);
}

std::vector<std::string> namesOf(const std::vector<std::string>& descriptors) {
  std::vector<std::string> names;
  for (const std::string& d : descriptors) names.push_back(ZIvo::getEventName(d));
  return names;
}

TEST(ZIvoDescriptorsTest, TypesAreOrderedAfterWhatTheyContainKeepingInputOrderOtherwise) {
  using Names = std::vector<std::string>;
  struct Case {
    std::vector<std::string> descriptors;
    Names order;
  } cases[] = {
      {{}, {}},
      {{"package com.x; event B { com.x.A a; }", "package com.x; event A { integer n; }"}, {"com.x.A", "com.x.B"}},
      {{"event C {}", "event B {}", "event A {}"}, {"C", "B", "A"}},
      // A type naming only itself is no cycle.
      {{"event Self { sequence<Self> children; }", "event Z {}"}, {"Self", "Z"}},
      // The bare identifier of a type of the same package does not order them.
      {{"package com.x; event B { A a; }", "package com.x; event A {}"}, {"com.x.B", "com.x.A"}},
      // D needs B and C; B needs A: the earliest ready type always goes first.
      {{"event D { B b; C c; }", "event B { A a; A again; }", "event C {}", "event A {}"}, {"C", "A", "B", "D"}},
      {{"event X { Y y; }", "event W {}", "event Y {}"}, {"W", "Y", "X"}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.order, namesOf(ZIvo::sortTypes(c.descriptors)));
}

TEST(ZIvoDescriptorsTest, TypesContainingEachOtherAreACycle) {
  for (const std::vector<std::string>& cycle :
       {std::vector<std::string>{"package com.x; event A { com.x.B b; }", "package com.x; event B { com.x.A a; }"},
        std::vector<std::string>{"event Q {}", "event A { B b; }", "event B { C c; }", "event C { A a; }"}}) {
    try {
      ZIvo::sortTypes(cycle);
      ADD_FAILURE() << "no cycle found";
    } catch (const ZavuvivivuException& e) {
      EXPECT_STREQ("The Event type graph contains a cycle", e.what());
      EXPECT_STREQ("OtherInternalException", e.getType());
    }
  }
  EXPECT_THROW(ZIvo::sortTypes({"event A { }", "event B"}), ZavuvivivuException);  // no "{" to search
}

// Thousands of types, each naming the previous one: the order is still found in one pass.
TEST(ZIvoDescriptorsTest, LongChainsAreOrderedFromTheirRoot) {
  std::vector<std::string> descriptors;
  const int n = 5000;
  for (int i = n - 1; i >= 0; --i)
    descriptors.push_back("package p; event T" + std::to_string(i) + " {" +
                          (i ? " p.T" + std::to_string(i - 1) + " prev;" : std::string()) + " }");
  std::vector<std::string> names = namesOf(ZIvo::sortTypes(descriptors));
  ASSERT_EQ(static_cast<size_t>(n), names.size());
  for (int i = 0; i < n; ++i) ASSERT_EQ("p.T" + std::to_string(i), names[i]);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
