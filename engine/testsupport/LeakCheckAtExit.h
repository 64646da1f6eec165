// LeakCheckAtExit: LeakSanitizer's check in a whole program that a test
// runs as a child process. The server ends through _exit, which skips the
// sanitizer's own check at exit; in AddressSanitizer builds the program
// runs it just before (vq_immediateExit) when its environment asks.
//
//   ChildProcess server(path, args, testsupport::leakCheckAtExit());
//   ...
//   EXPECT_EQ(server.waitForExit(kTimeoutMs), 0);   // 23 when it leaked
//   EXPECT_EQ(testsupport::leakReport(server.lines()), "");
//
// In other builds the environment is empty and no report is ever found.
// The engine's teardown drops the monitor instances still alive at the
// stop without freeing them (the process ends right after), and the check
// reports those: a test that checks asks for it in a run whose instances
// have ended.
//
// Thread safety: plain functions over their arguments.
#ifndef VQENGINE_TESTSUPPORT_LEAKCHECKATEXIT_H
#define VQENGINE_TESTSUPPORT_LEAKCHECKATEXIT_H

#include <string>
#include <vector>

namespace com::veloq::zavuvivivu::testsupport {

// The extra environment of a child program that checks for leaks at its
// exit ({"VQ_LEAK_CHECK_AT_EXIT=1"} in AddressSanitizer builds, else
// none), followed by more.
std::vector<std::string> leakCheckAtExit(std::vector<std::string> more = {});
// The leak report among a child's output lines, from LeakSanitizer's
// first line to the end, each line ended by a line feed; empty when the
// child reported none.
std::string leakReport(const std::vector<std::string>& lines);

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
