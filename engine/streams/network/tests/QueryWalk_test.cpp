// The node selection of stream queries: which node kinds a definition's
// network gets, upstream first, with the sub-networks of partitions and
// groups, and the refusal of shapes no network has.
#include "streams/network/QueryWalk.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "types/CompilerException.h"
#include "streams/network/NodeKind.h"

namespace com::veloq::zavuvivivu::esq {
namespace {

using Definition = StreamQueryDefinition;

// Writes the kinds it is handed as their names; a partition's nodes in
// "[...]", a group's in "{...}", the inputs of a join separated by " | ".
struct Recorder {
  // A space goes before a name only when something is already written, so a chain has no leading
  // blank.
  template <Node::Kind K>
  void node() {
    text += (text.empty() ? "" : " ") + std::string(kNodeKinds[K].name);
  }
  Recorder partition() { return Recorder{}; }
  // The bracket follows the last name without a space, so Partition[Unique] comes out only if the
  // walk hands over the Partition node before it closes the sub-network. The sub-network has a
  // fresh Recorder, so its first name gets no space either.
  void partitioned(Recorder& sub) { text += "[" + sub.text + "]"; }
  Recorder group() { return Recorder{}; }
  void grouped(Recorder& sub) { text += "{" + sub.text + "}"; }

  std::string text;
};

// Takes the place of a builder for a whole query: each input gets its own Recorder, unjoined or
// join turns them into the one chain that the output nodes are added to, and finish keeps its
// text. Recorders are handed on by value, so text stays empty until finish.
struct Walker {
  Recorder input(unsigned /*index*/) { return Recorder{}; }
  Recorder unjoined(Recorder& in) { return in; }
  template <Node::Kind K>
  Recorder join(Recorder& left, Recorder& right) {
    Recorder out;
    // Two RetainWindow inputs give "RetainWindow | RetainWindow |". The text is then not empty, so
    // node puts a space before the join's name.
    out.text = left.text + " | " + right.text + " |";
    out.node<K>();
    return out;
  }
  void finish(Recorder& out) { text = out.text; }

  std::string text;
};

// Any non-null action: the walk only asks whether a clause is there.
ZavuvivivuAction* const kClause = reinterpret_cast<ZavuvivivuAction*>(alignof(void*));

// An input with a window kind and the clauses named by letters: r retain,
// w within, e every, p partition by, u with unique, k join key.
Definition::Input input(uint32_t window, const std::string& clauses) {
  Definition::Input in;
  in.windowKind = window;
  for (char clause : clauses) {
    // The letters are independent of the window kind, so a case can pair them freely. Any letter
    // not listed, k included, sets the join key.
    ZavuvivivuAction** slot = clause == 'r'   ? &in.retainAction
                              : clause == 'w' ? &in.withinAction
                              : clause == 'e' ? &in.everyAction
                              : clause == 'p' ? &in.partitionKeyAction
                              : clause == 'u' ? &in.uniqueKeyAction
                                              : &in.joinKeyAction;
    *slot = kClause;
  }
  return in;
}

std::string walked(const Definition& definition) {
  Walker walker;
  QueryWalk::query(definition, walker);
  return walker.text;
}

// Leaves all but the input at its default, which by the plain select case means a SimpleProjection
// and no where, group or RStream.
Definition unjoined(const Definition::Input& in) {
  Definition definition;
  definition.inputs.add(in);
  return definition;
}

struct InputCase {
  // Only the label printed on failure; the clauses themselves are set from letters.
  const char* clauses;
  uint32_t window;
  const char* letters;
  const char* nodes;
};

// Under Within the timed window stays outside the partition and a retain clause becomes a
// QualifiedRetainWindow inside it; under Retain the whole window, EveryN included, moves inside.
// Unique comes last in its chain. A partition key with nothing to put inside, as in pw, adds no
// Partition, and an unknown window kind adds no node.
TEST(QueryWalkTest, EachInputShapeGetsItsChainAndPartitionSubNetwork) {
  const InputCase cases[] = {
      {"none", Definition::NoWindow, "", "ImmediateWindow"},
      {"unbounded", Definition::Unbounded, "", "UnboundedWindow"},
      {"within", Definition::Within, "w", "TimedWindow"},
      {"within every", Definition::Within, "we", "TimedEveryWindow"},
      {"within retain", Definition::Within, "wr", "TimedWindow QualifiedRetainWindow"},
      {"retain", Definition::Retain, "r", "RetainWindow"},
      {"retain every", Definition::Retain, "re", "EveryN RetainWindow"},
      {"partition by retain", Definition::Retain, "pr", "Partition[RetainWindow]"},
      {"partition by retain every", Definition::Retain, "pre", "Partition[EveryN RetainWindow]"},
      {"partition by within retain", Definition::Within, "pwr", "TimedWindow Partition[QualifiedRetainWindow]"},
      {"retain with unique", Definition::Retain, "ru", "RetainWindow Unique"},
      {"with unique alone", Definition::NoWindow, "u", "ImmediateWindow Unique"},
      {"partition by with unique", Definition::Unbounded, "pu", "UnboundedWindow Partition[Unique]"},
      {"partition by retain with unique", Definition::Retain, "pru", "Partition[RetainWindow Unique]"},
      {"partition by within (no retain, no unique)", Definition::Within, "pw", "TimedWindow"},
      {"an unknown window kind", 7, "", ""},
  };
  for (const InputCase& c : cases) {
    Recorder recorder;
    // Walks the input part on its own, so no output node such as SimpleProjection shows up in the
    // text.
    QueryWalk::visitInput(input(c.window, c.letters), recorder);
    EXPECT_EQ(c.nodes, recorder.text) << c.clauses;
  }
}

struct OutputCase {
  const char* shape;
  std::function<void(Definition&)> make;
  const char* nodes;
};

// Where comes before the projection and RStream after it. A group key moves just the projection
// into the sub-network. An unknown projection kind drops the projection without an error, yet the
// group is still built and stays empty, hence Group{}.
TEST(QueryWalkTest, TheOutputPartFollowsTheInputChain) {
  const OutputCase cases[] = {
      {"plain select", [](Definition&) {}, "ImmediateWindow SimpleProjection"},
      {"where, rstream",
       [](Definition& d) {
         d.whereAction = kClause;
         d.projectionKind = Definition::SimpleRStream;
       },
       "ImmediateWindow Where SimpleProjection RStream"},
      {"aggregate", [](Definition& d) { d.projectionKind = Definition::Aggregate; },
       "ImmediateWindow AggregateProjection"},
      {"grouped aggregate",
       [](Definition& d) {
         d.groupKeyAction = kClause;
         d.projectionKind = Definition::Aggregate;
       },
       "ImmediateWindow Group{AggregateProjection}"},
      {"grouped rstream puts RStream after Group",
       [](Definition& d) {
         d.groupKeyAction = kClause;
         d.projectionKind = Definition::SimpleRStream;
       },
       "ImmediateWindow Group{SimpleProjection} RStream"},
      {"an unknown projection kind", [](Definition& d) { d.projectionKind = 3; }, "ImmediateWindow"},
      {"an unknown projection kind in a group",
       [](Definition& d) {
         d.groupKeyAction = kClause;
         d.projectionKind = 3;
       },
       "ImmediateWindow Group{}"},
  };
  for (const OutputCase& c : cases) {
    Definition definition = unjoined(input(Definition::NoWindow, ""));
    c.make(definition);
    EXPECT_EQ(c.nodes, walked(definition)) << c.shape;
  }
}

TEST(QueryWalkTest, AJoinWalksTheLeftThenTheRightInputThenTheJoinNode) {
  Definition cross;
  cross.inputs.add(input(Definition::Retain, "r"));
  cross.inputs.add(input(Definition::Retain, "r"));
  cross.joinKind = Definition::CrossJoin;
  // The where clause of a join gets its node between the join and the Joiner, not on an input.
  cross.whereAction = kClause;
  EXPECT_EQ("RetainWindow | RetainWindow | Cross::Join Where Joiner SimpleProjection", walked(cross));

  Definition equi;
  // The join key adds no node of its own: wk gives the same TimedWindow as w.
  equi.inputs.add(input(Definition::Within, "wk"));
  equi.inputs.add(input(Definition::Unbounded, "k"));
  equi.joinKind = Definition::EquiJoin;
  equi.groupKeyAction = kClause;
  equi.projectionKind = Definition::Aggregate;
  EXPECT_EQ("TimedWindow | UnboundedWindow | Equi::Join Joiner Group{AggregateProjection}", walked(equi));
}

TEST(QueryWalkTest, ADefinitionOfNoInputOrMoreThanTwoIsRefused) {
  // The counts just outside the valid 1 and 2.
  for (unsigned inputs : {0u, 3u}) {
    Definition definition;
    for (unsigned i = 0; i < inputs; ++i) definition.inputs.add(input(Definition::NoWindow, ""));
    try {
      walked(definition);
      // ADD_FAILURE carries on where FAIL would return, so 3 inputs are tried even if 0 were
      // accepted.
      ADD_FAILURE() << inputs << " inputs walked";
    } catch (const CompilerException& e) {
      EXPECT_STREQ("Internal error in code generator", e.what());
      EXPECT_EQ("OtherInternalException", std::string(e.getType()));
    }
  }
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::esq
