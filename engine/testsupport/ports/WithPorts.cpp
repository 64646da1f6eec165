// vq_with_ports: runs a test program that is no C++ process of ours (a Java
// test, say) on ports claimed as freePort() claims them, so that it takes
// its ports the way every other test does.
//
//   vq_with_ports COUNT PROGRAM [ARGUMENT...]
//
// Claims COUNT ports, runs PROGRAM with them in VQ_TEST_PORTS (separated by
// commas) and ends with its exit status (128 plus the signal's number when
// a signal ended it). The claims are this process's: it keeps them while
// the program runs, and the program is killed if this process dies first,
// so no program runs on ports that are no longer claimed. Status 2 when the
// arguments are wrong, 125 when the ports cannot be claimed, 127 when the
// program cannot be run.
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "testsupport/ports/FreePort.h"

int main(int argc, char** argv) {
  char* end = nullptr;
  const long count = argc >= 3 ? std::strtol(argv[1], &end, 10) : 0;
  if (argc < 3 || *end != '\0' || count < 1 || count > 64) {
    std::fprintf(stderr, "usage: %s COUNT PROGRAM [ARGUMENT...] (COUNT from 1 to 64)\n", argv[0]);
    return 2;
  }
  std::string ports;
  try {
    for (long i = 0; i < count; ++i) {
      ports += (i == 0 ? "" : ",") + std::to_string(com::veloq::zavuvivivu::testsupport::freePort());
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
    return 125;
  }
  ::setenv("VQ_TEST_PORTS", ports.c_str(), 1);
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child < 0) {
    std::perror("fork");
    return 125;
  }
  if (child == 0) {
    // The claims end with this process's parent: so must the program.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(125);
    ::execvp(argv[2], argv + 2);
    std::fprintf(stderr, "%s: cannot run %s: %s\n", argv[0], argv[2], std::strerror(errno));
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      std::perror("waitpid");
      return 125;
    }
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
