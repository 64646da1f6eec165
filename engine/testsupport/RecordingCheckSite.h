// A CheckSite for tests of the checker's helpers: keeps every error it is
// given (no suppression), in order, with the node it was given at.
//
// Thread safety: one test thread.
#ifndef VQENGINE_TESTSUPPORT_RECORDINGCHECKSITE_H
#define VQENGINE_TESTSUPPORT_RECORDINGCHECKSITE_H

#include <string>
#include <utility>
#include <vector>

#include "compiler/checker/CheckSite.h"

namespace com::veloq::zavuvivivu::testsupport {

class RecordingCheckSite : public CheckSite {
 public:
  void error(Node* node, const std::string& message) override { errors.emplace_back(node, message); }
  ZavuvivivuTypeDependent* owner() const override { return ownerType; }
  bool inMemberDeclaration() const override { return memberDeclaration; }
  bool fromPackage() const override { return package; }

  // The messages alone, in order.
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const auto& e : errors) out.push_back(e.second);
    return out;
  }
  // The first message, or "" when there was none.
  std::string first() const { return errors.empty() ? std::string() : errors.front().second; }

  std::vector<std::pair<Node*, std::string>> errors;
  ZavuvivivuTypeDependent* ownerType = nullptr;
  bool memberDeclaration = false;
  bool package = false;
};

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
