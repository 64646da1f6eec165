// TreeText: the text of a syntax subtree, by which the checker tells
// whether an expression of an aggregate projection is written exactly as
// one of the query's group-by keys.
//
// The form: a node without children is its text ("(null)" when it has
// none); a node with children is "(" its text, each child after a blank,
// ")". Built iteratively (any depth), into a std::string that lives only
// for the comparison, and abandoned once longer than the caller's limit
// (the longest key), so that comparing a big expression costs no more than
// the longest key.
//
// Thread safety: reads the tree only.
#ifndef VQENGINE_COMPILER_CHECKER_TREETEXT_H
#define VQENGINE_COMPILER_CHECKER_TREETEXT_H

#include <cstddef>
#include <string>

struct ANTLR3_BASE_TREE_struct;

namespace com::veloq::zavuvivivu {

// Writes the text of the subtree at node into out; false (out then holds a
// prefix) as soon as the text is longer than limit.
bool subtreeText(ANTLR3_BASE_TREE_struct* node, std::size_t limit, std::string& out);

}  // namespace com::veloq::zavuvivivu

#endif
