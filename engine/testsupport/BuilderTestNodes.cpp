/*
 * Tracks the current record in a static pointer; each record restores the one it displaced, so
 * nested records must end in reverse order.
 */
#include "testsupport/BuilderTestNodes.h"

namespace com::veloq::zavuvivivu::testsupport {

BuiltNodeRecord* BuiltNodeRecord::current_ = nullptr;

BuiltNodeRecord::BuiltNodeRecord() : previous_(current_) { current_ = this; }

BuiltNodeRecord::~BuiltNodeRecord() { current_ = previous_; }

std::vector<std::string> BuiltNodeRecord::kinds() const {
  std::vector<std::string> names;
  for (const BuiltNode& node : built) names.push_back(node.kind);
  return names;
}

}  // namespace com::veloq::zavuvivivu::testsupport
