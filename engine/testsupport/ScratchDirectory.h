// ScratchDirectory: a fresh owner-only directory under the test temporary
// folder, for tests that write files. path() is its real path (no link on the
// way), so tests can compare it with what the code under test resolves; the
// directory goes with everything in it when the object is destroyed.
// readFile: a whole file as text, empty when it cannot be read; filesIn: the
// names a directory holds.
#ifndef VQENGINE_TESTSUPPORT_SCRATCHDIRECTORY_H
#define VQENGINE_TESTSUPPORT_SCRATCHDIRECTORY_H

#include <string>
#include <vector>

namespace com::veloq::zavuvivivu::testsupport {

class ScratchDirectory {
 public:
  // Makes "<temp folder>/<prefix>_XXXXXX"; throws std::runtime_error when
  // it cannot.
  explicit ScratchDirectory(const std::string& prefix);
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::string readFile(const std::string& path);

// The names in directory dir, leaving out those that start with a dot
// (none when it cannot be read), in the order the directory lists them.
std::vector<std::string> filesIn(const std::string& dir);

}  // namespace com::veloq::zavuvivivu::testsupport

#endif  // VQENGINE_TESTSUPPORT_SCRATCHDIRECTORY_H
