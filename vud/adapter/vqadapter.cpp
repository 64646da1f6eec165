// vqadapter: runs an adapter from its configuration file.
//
//   vqadapter [-p port] <config.xml>
//
// port is the adapter's messaging port, on which engines and tools connect
// to it (16903 when not given). SIGHUP reloads the configuration; SIGINT or
// SIGTERM stops the adapter, which then exits with status 0.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "Adapter.h"
#include "platform/WholeNumber.h"

namespace {

constexpr const char kUsage[] = "Usage: vqadapter [-p port] <config.xml>\n";

// The line that names what could not be read, then the usage.
int usage(const std::string& why) {
  std::fprintf(stderr, "vqadapter: %s\n", why.c_str());
  std::fprintf(stderr, "%s", kUsage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int32_t port = 16903;
  int at = 1;
  // Help asked for anywhere on the line is help, whatever else is there.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-h") != 0 && std::strcmp(argv[i], "--help") != 0) continue;
    std::printf("%s", kUsage);
    std::printf("  -p port      the messaging port engines and tools connect to (16903 when not given)\n");
    std::printf("  config.xml   the adapter's configuration; SIGHUP reads it again, SIGINT or SIGTERM stops\n");
    std::printf("               the adapter\n");
    return 0;
  }
  if (at < argc && std::strcmp(argv[at], "-p") == 0) {
    if (at + 1 == argc) return usage("option -p needs a port");
    const std::optional<long long> value = com::veloq::wholeInteger(argv[at + 1], 1, 65535);
    if (!value) {
      return usage(std::string("invalid port \"") + argv[at + 1] + "\" (a number from 1 to 65535): " +
                   com::veloq::wholeIntegerFault(argv[at + 1], 1, 65535));
    }
    port = static_cast<int32_t>(*value);
    at += 2;
  }
  if (at < argc && argv[at][0] == '-' && argv[at][1] != '\0') {
    return usage(std::string("unknown option \"") + argv[at] + "\"");
  }
  if (at == argc) return usage("no configuration file given");
  if (at + 1 != argc) return usage(std::string("unexpected argument \"") + argv[at + 1] + "\"");

  // The signals are taken by this thread alone: every thread the library
  // starts inherits the blocked set.
  sigset_t signals;
  sigemptyset(&signals);
  for (int s : {SIGHUP, SIGINT, SIGTERM}) sigaddset(&signals, s);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  vud::Adapter adapter(argv[at], port);
  if (!adapter.start()) return 1;
  for (;;) {
    int received = 0;
    if (sigwait(&signals, &received) != 0) continue;
    if (received != SIGHUP) break;
    adapter.reconfigure();
  }
  adapter.stop();
  return 0;
}
