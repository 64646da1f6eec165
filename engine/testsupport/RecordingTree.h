// RecordingTree: a logging tree whose every category writes into memory, so
// that a test reads back the lines a component logged through its category
// loggers (CustomLogger) or the tree itself, with their levels.
//
//   testsupport::RecordingTree log;
//   log.tree.setThreshold(logging::LoggingService::INFO);
//   ... component logging through &log.tree ...
//   EXPECT_EQ(log.linesAt(logging::LoggingService::WARN).size(), 1u);
//
// Thread safety: lines are kept under a mutex; any thread may log.
#ifndef VQENGINE_TESTSUPPORT_RECORDINGTREE_H
#define VQENGINE_TESTSUPPORT_RECORDINGTREE_H

#include <string>
#include <vector>

#include "logging/TreeLoggingService.h"

namespace com::veloq::zavuvivivu::testsupport {

class RecordingTree {
 public:
  struct Line {
    int level;
    std::string text;
  };

  RecordingTree();

  std::vector<Line> lines();
  std::vector<std::string> linesAt(int level);
  // The lines whose text begins with prefix.
  std::vector<std::string> linesStartingWith(const std::string& prefix);
  void clear();

  logging::TreeLoggingService tree;

 private:
  class Sink;
  Sink* sink_;  // owned by the tree
};

}  // namespace com::veloq::zavuvivivu::testsupport

#endif  // VQENGINE_TESTSUPPORT_RECORDINGTREE_H
