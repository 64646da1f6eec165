// VUVUvoro: the tool-facing analysis service. It answers a development
// tool's questions about ROZ source files without running them: it compiles
// files as the engine would (parse and semantic check only), reports each
// file's problems and type usages, lists the fields of event types, tells
// what a name denotes and derives the type of an expression.
//
// Nothing inside the engine creates the service: an outside host constructs
// one (after changing threadLimit if it wants) and hands each tool request to
// request(), which returns the reply. A request is a list of byte strings,
// the verb first ("MON", "NOEFFECT", "BUILD", "BADNESS", "TYPEFLAGS", "DEL",
// "PURGE", "EXISTS", "TYPEDERIVER", "FIELDLIST", "TEST_OOM", "TEST_CRASH");
// an unknown verb, or a request with fewer arguments than its verb needs,
// gets an empty reply and has no effect. "TEST_CRASH" does nothing: no tool
// may bring its host down.
//
// The declarations of the compiled sources stay in the process's name store
// (so later compilations find them) unless "NOEFFECT" was requested before
// their "MON": such compilations hide the file's known version while they
// check and undo what they declared.
//
// The first construction in the process marks the service live for good
// (live() never turns false again: unused types are then deleted at once,
// and monitors are deleted with them since the service runs none), registers
// the built-in types, ends the name store's built-in phase and sizes the
// compiler pool to threadLimit.
//
// Thread safety: request, del and the destructor are called by one host
// thread at a time; the compilations of a "BUILD" run on the compiler pool
// while that thread waits. live() may be called from any thread.
#ifndef VQENGINE_COMPILER_VUVUVORO_H
#define VQENGINE_COMPILER_VUVUVORO_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "types/TypeDeletionMode.h"

namespace com::veloq::zavuvivivu {

class VUVUvoroCache;
class VUVUvoroCompiler;

class VUVUvoro {
 public:
  using ByteString = std::vector<uint8_t>;
  using Reply = std::vector<std::string>;

  // How often "BUILD" looks whether a running job has finished while the
  // pool is full.
  static constexpr double kBuildPollSeconds = 0.0002;

  // The compiler pool's size once the first service is made, and the bound
  // on the running jobs of every "BUILD"; the number of CPUs at process
  // start. A value of 0 counts as 1. Changed by the host thread only.
  static uint32_t threadLimit;

  VUVUvoro();
  // Waits for nothing: a "BUILD" has always finished its compilations.
  ~VUVUvoro();
  VUVUvoro(const VUVUvoro&) = delete;
  VUVUvoro& operator=(const VUVUvoro&) = delete;

  // Handles one request. A "BUILD" after Compiler::release() throws the
  // pool's ZavuvivivuException once the compilations it already started
  // have finished; a "MON" text of 4 GiB or more is refused with a
  // ZavuvivivuException before anything changes.
  Reply request(const std::vector<ByteString>& request);
  // The same over texts (their bytes).
  Reply request(const std::vector<std::string>& request);

  // Deletes what the code source registered under fileName produced; does
  // nothing when there is none.
  void del(const std::string& fileName);

  // Whether a service was ever constructed in this process.
  static bool live() { return TypeDeletionMode::noMonitorsRun(); }

  VUVUvoroCache& getCache() { return *cache_; }

 private:
  using CompilerRef = std::shared_ptr<VUVUvoroCompiler>;

  void mon(const std::string& fileName, const ByteString& text);
  void build();
  // The first compilation of the last "BUILD" whose source has fileName,
  // or null.
  VUVUvoroCompiler* findBuilt(const std::string& fileName) const;
  Reply badness(const std::string& fileName) const;
  Reply typeFlags(const std::string& fileName) const;
  static void purge();
  static Reply exists(const std::string& name);
  static Reply typeDeriver(const std::string& text);
  static Reply fieldList(const std::string& name);

  // Declared first, destroyed last: the compilations refer to it.
  std::unique_ptr<VUVUvoroCache> cache_;
  // Compilations queued by "MON" since the last "BUILD".
  std::vector<CompilerRef> pending_;
  // The compilations of the last "BUILD", until the next "MON" or "DEL".
  std::vector<CompilerRef> built_;
  bool noEffect_ = false;
  // The running jobs of the current "BUILD" (those waiting for their
  // predecessor excluded). Kept here, not on the request's stack, so that
  // jobs still running when a "BUILD" fails never write to a dead frame.
  std::atomic<uint32_t> active_{0};
};

}  // namespace com::veloq::zavuvivivu

#endif
