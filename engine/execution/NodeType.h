// NodeType: which of an event's three passes a template leaf listens to:
// the matched pass (plain templates), the completed pass (templates that
// wait until a context has finished with the event) or the unmatched pass
// (templates that fire only when nothing else matched in the context).
// Contexts keep one any-type listener set per value; the names appear in
// trace texts.
//
// Thread safety: constants only.
#ifndef VQENGINE_EXECUTION_NODETYPE_H
#define VQENGINE_EXECUTION_NODETYPE_H

namespace com::veloq::zavuvivivu {

enum NodeType : int { MATCHED = 0, COMPLETED = 1, UNMATCHED = 2 };

// "MATCHED", "COMPLETED" or "UNMATCHED"; "UNKNOWN" for any other value.
inline const char* nodeTypeToString(NodeType kind) {
  switch (kind) {
    case MATCHED:
      return "MATCHED";
    case COMPLETED:
      return "COMPLETED";
    case UNMATCHED:
      return "UNMATCHED";
  }
  return "UNKNOWN";
}

}  // namespace com::veloq::zavuvivivu

#endif
