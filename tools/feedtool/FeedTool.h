// feedtool: hands ROZ text, Java application archives or VIZ package files
// to a running engine, or prints their MD5 digests (-s) without connecting.
//
// vq_main reads the command line, initialises the engine client library
// under "feedtool (<user>)", connects, runs a me_inject over the inputs in
// command-line order (each checked before any is injected, each read as its
// turn comes) and stops at the first failure. Exit status 0 on success, 2
// for a refused command line or injection, 1 when the library cannot be
// initialised or the server cannot be reached; Control-C ends it with 2.
//
// Thread safety: vq_main runs on the main thread; a Control-C is handled on
// a thread of its own (InterruptRelay).
#ifndef VQTOOLS_FEEDTOOL_FEEDTOOL_H
#define VQTOOLS_FEEDTOOL_FEEDTOOL_H

#include <sys/stat.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/SignalHandler.h"

namespace com::veloq::engine {
class EngineManagement;
}

namespace com::veloq::tools::feedtool {

// The program's main, after the process entry converted the arguments.
int vq_main(int argc, char** argv);

// The usage text on the error stream; port decides the range lines.
void printUsage(int port);

// Thrown when an interruption was asked for.
class me_inject_shutdown_exception {};

// Injects (or hashes) every input of a list. The connection is borrowed and
// null in hash mode. Failures are EngineException, the loops' messages led
// by the input's name. Every input is checked before the first is
// injected: it is standard input that is not empty, or a regular file
// (not a folder, a device or a pipe) below 4 GiB that opens and reads; one
// that is not fails the run with nothing injected. A checked file is
// closed again and kept by its identity (device, inode, size, time of its
// last change), so that any number of inputs goes in whatever the limit of
// open files; its read opens it once more, and a file whose identity
// changed meanwhile (replaced, written to) fails the run at its turn. Each
// input is read whole and injected before the next is read, so that the
// tool holds one input and one descriptor at a time; a later failure (a
// file changed since its check, a ROZ
// text with a NUL byte, a refused injection) names the inputs injected
// before it. Digests are printed as each input is read, each input checked
// at its turn.
class me_inject {
 public:
  me_inject(engine::EngineManagement* engine, const std::vector<const char*>& files, bool verbose, bool convert,
            bool hashes);
  ~me_inject();

  void injectAllVuzezezOvuver();
  void injectAllJava();
  void injectAllVIZ();

  static void printWarnings(const char* name, const char* const* warnings);
  static void printHash(const char* name, const unsigned char* data, size_t length);

  static void checkForShutdown();
  static void terminate();

  static const char* const stdinName;
  static std::atomic<bool> shutDown;
  // The input being injected, while its request is under way (null else).
  static std::atomic<const char*> injecting;
  // The input being read or injected (null else), as it is shown.
  static std::atomic<const char*> reading;
  // Whether the connection to the engine is being made.
  static std::atomic<bool> connecting;
  // The inputs injected so far: how many, and the last one as it is shown
  // (null before the first).
  static std::atomic<unsigned> injectedCount;
  static std::atomic<const char*> lastInjected;

 private:
  enum Kind { ROZ, JAVA, VIZ };
  // One input read whole: its name as shown, as given to the engine (null
  // for standard input; both point into the command line or at a
  // literal), and its bytes (ROZ text without its byte-order mark).
  struct Input {
    const char* shown = nullptr;
    const char* given = nullptr;
    std::string bytes;
  };
  using File = std::unique_ptr<FILE, int (*)(FILE*)>;
  // What tells a file checked from one put in its place or changed since;
  // known is false for standard input.
  struct Identity {
    bool known = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    bool operator==(const Identity& other) const;
  };
  void injectAll(Kind kind);
  // The identity of the input name, which is closed again; throws
  // EngineException naming name when it is an input that cannot be read
  // (see above).
  Identity check(Kind kind, const char* name);
  // Opens name, without waiting for a pipe's writer, and checks what it
  // opened (a regular file below the limit), whose identity it sets;
  // throws EngineException with the system's reason or the file's kind.
  static File open(const char* name, Identity& identity);
  // Reads the input name ("-": standard input) whole; a file whose
  // identity is not checked's (when given) is refused. Throws
  // EngineException led by its name.
  Input read(Kind kind, const char* name, const Identity* checked);
  // The whole of input; expected (its size, 0 when unknown) is reserved
  // first, so that the bytes are held once, not in a block twice their
  // size.
  std::string readRoz(FILE* input, size_t expected);
  static std::string readBinary(FILE* input, const char* name, size_t expected);
  // The engine's warnings.
  char** inject(Kind kind, const Input& input);

  engine::EngineManagement* engine_;
  std::vector<const char*> files_;
  bool verbose_;
  bool convert_;
  bool hashes_;
};

// SIGINT's handler object: it only wakes the relay thread.
class me_inject_sighandler : public ShutdownSignalHandler {
 public:
  ~me_inject_sighandler() override = default;
  void invoke(int signal) override;
};

}  // namespace com::veloq::tools::feedtool

#endif
