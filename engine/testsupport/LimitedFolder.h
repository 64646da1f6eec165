// LimitedFolder: a folder of a test that a child program finds unable to
// take what it writes there, as a full file system or a read-only one
// does, made without privileges wherever the machine allows it: for tests
// of what a program does when its writes fail.
//
//   LimitedFolder cache(scratch.path(), scratch.path() + "/small", LimitedFolder::kFull);
//   ChildProcess server(cache.program(), cache.args(VQ_ZAVUVIVIVU_PATH, {...}));
//   ... once it runs: cache.fill(server.pid());
//
// The ways, the first the machine allows (probed once per process):
//  - kNamespace: the child runs in a user and mount namespace of its own
//    (unshare -rm: the test's own user, seen as root inside), where the
//    folder is a tmpfs of kTmpfsBytes (kFull; fill() takes whatever room is
//    left, through the child's view of it, /proc/<pid>/root) or is bound
//    read-only over itself (kReadOnly). The child's writes there fail with
//    ENOSPC or EROFS.
//  - without namespaces, kFull: kReplaced, fill() moves the folder aside
//    (to "<folder>.aside") and puts a file in its place, so that nothing
//    more can be made in it (ENOTDIR), while what the child holds open
//    stays open.
//    kReadOnly: kPermissions, the write permission of the folder and of
//    every folder in it is taken away (mode 0500); a test run as root runs
//    the child as root without the capabilities that override modes
//    (setpriv), so that the modes hold for it while the tree it owns
//    stays reachable. Writes there fail with EACCES.
// VQ_TEST_NO_NAMESPACES set makes the tests take the other ways, as on a
// machine without namespaces.
// The other ways change the test's own tree; a process of the object's
// own puts it back as it was (the modes, the folder in its place) once the
// object goes, or the test process ends in any way, killed included, so
// that nothing is left that a plain "rm -rf" cannot remove.
// What the folder holds before the child starts is seen by it only in the
// read-only ways (a tmpfs starts empty).
//
// Thread safety: one thread uses the object.
#ifndef VQENGINE_TESTSUPPORT_LIMITEDFOLDER_H
#define VQENGINE_TESTSUPPORT_LIMITEDFOLDER_H

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace com::veloq::zavuvivivu::testsupport {

class LimitedFolder {
 public:
  enum Limit { kFull, kReadOnly };
  enum Way { kNamespace, kReplaced, kPermissions };

  static constexpr size_t kTmpfsBytes = 1024 * 1024;

  // folder (made when missing) lies in root, the tree the child reads and
  // writes. Throws std::runtime_error when no way can be set up.
  LimitedFolder(std::string root, std::string folder, Limit limit);
  // Puts the folder back as it was (kPermissions: the folders' write
  // permission; kReplaced: the folder in its place) and waits until that
  // is done.
  ~LimitedFolder();
  LimitedFolder(const LimitedFolder&) = delete;
  LimitedFolder& operator=(const LimitedFolder&) = delete;

  Way way() const { return way_; }
  // The system's text for the error the child's writes get ("No space left
  // on device", "Not a directory", "Read-only file system", "Permission
  // denied").
  std::string reason() const;

  // The program to run and its arguments (for ChildProcess), which run
  // program with args under the limit.
  const std::string& program() const { return launcher_; }
  std::vector<std::string> args(const std::string& program, const std::vector<std::string>& args) const;

  // kFull: fills the folder as the running child pid sees it, until it
  // takes no more (or replaces it, kReplaced). Throws std::runtime_error
  // when the folder cannot be reached. Does nothing for kReadOnly.
  void fill(pid_t pid) const;

 private:
  std::string root_;
  std::string folder_;
  Limit limit_;
  Way way_;
  std::string launcher_;
  pid_t guardPid_ = -1;
  int guardPipe_ = -1;

  // Starts the process that undoes the limit (see the .cpp).
  void startGuard();
};

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
