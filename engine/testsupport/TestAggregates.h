// testsupport::TestAggregates: ROZ declarations of small aggregate functions
// for tests of stream-query projections, to put in front of a program that
// calls them.
//
//   count()         counts items; no init, no remove, no item metadata
//   msum(integer)   a removable sum: init resets it, add returns the added
//                   value as the item's metadata, remove takes it back
//   mcount()        counts items with metadata and no arguments: add keeps
//                   1 per item, remove subtracts it
//
// Thread safety: constants.
#ifndef VQENGINE_TESTSUPPORT_TESTAGGREGATES_H
#define VQENGINE_TESTSUPPORT_TESTAGGREGATES_H

namespace com::veloq::zavuvivivu::testsupport {

inline constexpr const char* kCountAggregate =
    "aggregate count() returns integer {\n"
    "  integer n;\n"
    "  action add() { n := n + 1; }\n"
    "  action value() returns integer { return n; }\n"
    "}\n";

inline constexpr const char* kRemovableSumAggregate =
    "aggregate bounded msum(integer x) returns integer {\n"
    "  integer total;\n"
    "  action init() { total := 0; }\n"
    "  action add(integer x) returns integer { total := total + x; return x; }\n"
    "  action remove(integer x, integer added) { total := total - added; }\n"
    "  action value() returns integer { return total; }\n"
    "}\n";

inline constexpr const char* kMetadataCountAggregate =
    "aggregate bounded mcount() returns integer {\n"
    "  integer n;\n"
    "  action add() returns integer { n := n + 1; return 1; }\n"
    "  action remove(integer one) { n := n - one; }\n"
    "  action value() returns integer { return n; }\n"
    "}\n";

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
