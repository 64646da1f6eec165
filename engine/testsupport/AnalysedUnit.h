// testsupport::AnalysedUnit: ROZ sources compiled as an injection compiles
// them (UnitCompilation, so each in a package of its own), keeping of the
// last compilation's checked tree a flat record: every node in tree order
// with its type, text, line, the analysis' transient flag and the code
// object the checker attached. The actions the records point to live in the
// name store until the unit goes (only after a compilation without errors).
//
//   AnalysedUnit unit;
//   ASSERT_EQ(Messages{}, unit.compile("monitor M { action onload() { ... } }"));
//   const AnalysedNode& on = unit.first(AnalysedUnit::kOn);
//   EXPECT_TRUE(on.action->usedLocals);
//
// Thread safety: one thread.
#ifndef VQENGINE_TESTSUPPORT_ANALYSEDUNIT_H
#define VQENGINE_TESTSUPPORT_ANALYSEDUNIT_H

#include <cstdint>
#include <string>
#include <vector>

#include "testsupport/UnitCompilation.h"
#include "vqtl/BitSet.h"

namespace com::veloq::zavuvivivu {
class ZavuvivivuAction;
class ZavuvivivuTypeDependent;
}  // namespace com::veloq::zavuvivivu

namespace com::veloq::zavuvivivu::testsupport {

struct AnalysedNode {
  uint32_t type = 0;
  std::string text;
  int line = 0;
  bool transient = false;
  // The annotation's code object as an action (listener and clause nodes,
  // action bodies); meaningless for other nodes.
  ZavuvivivuAction* action = nullptr;
};

class AnalysedUnit {
 public:
  // Node types the tests look for (the shared token vocabulary).
  static constexpr uint32_t kActionBody = 49;
  static constexpr uint32_t kListenerAction = 50;
  static constexpr uint32_t kIdentifier = 115;
  static constexpr uint32_t kOn = 170;
  static constexpr uint32_t kEnqueue = 185;
  static constexpr uint32_t kSend = 186;
  static constexpr uint32_t kWhere = 205;
  static constexpr uint32_t kSelect = 68;
  static constexpr uint32_t kAggregateSelect = 73;
  static constexpr uint32_t kGroupBy = 75;
  static constexpr uint32_t kHaving = 76;
  static constexpr uint32_t kPartitionBy = 61;
  static constexpr uint32_t kRetain = 62;
  static constexpr uint32_t kWithin = 63;
  static constexpr uint32_t kEvery = 72;
  static constexpr uint32_t kWithUnique = 60;
  static constexpr uint32_t kEquiJoinKey = 69;

  // The errors of compiling text, printed, as UnitCompilation::compile.
  std::vector<std::string> compile(const std::string& text);
  const std::vector<AnalysedNode>& nodes() const { return nodes_; }
  // The nodes of a type (and text, when given), in tree order.
  std::vector<AnalysedNode> nodesOf(uint32_t type, const std::string& text = "") const;
  // The first such node; a node of type 0 when there is none.
  AnalysedNode first(uint32_t type, const std::string& text = "") const;
  // The type (monitor, event) the package holds under name, or null.
  ZavuvivivuTypeDependent* type(const std::string& name) const;
  // The action of that type named action, or null.
  ZavuvivivuAction* action(const std::string& typeName, const std::string& action) const;
  UnitCompilation& unit() { return unit_; }

 private:
  UnitCompilation unit_;
  std::vector<AnalysedNode> nodes_;
};

// The slots of a bit set that are set, in ascending order.
std::vector<unsigned> bitsOf(const vqtl::BitSet& set);

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
