// VUVUvoroCompiler: one compilation of the tool-facing analysis service. It
// parses one code source (or reuses the service's cached parse of the same
// text, VUVUvoroCache) and runs the semantic checker over the tree, nothing
// more: no local tracking, optimisation or code generation. It collects the
// compilation's problems and the type flags the checker records (where a
// type is used in the source, and how) for the service to hand to tools.
//
// In normal mode the names the check declares stay in the name store. In
// no-effect mode they are undone when the check ends, and while it runs the
// names of the file's already known version (the replaced source) are hidden,
// so the check sees the new text alone.
//
// The compilations of one build run as jobs on the compiler pool, started in
// order with go(previousDone, &active): the parses run side by side, each
// check waits for the previous compilation's done semaphore, so the checks
// run one after another in creation order, each under the name store's
// change locks. `active` counts the build's jobs that are parsing or
// checking (not those waiting for their predecessor); the service bounds it.
//
//   auto a = std::make_shared<VUVUvoroCompiler>(sourceA, cache, false, nullptr);
//   auto b = std::make_shared<VUVUvoroCompiler>(sourceB, cache, false, nullptr);
//   std::atomic<uint32_t> active{0};
//   a->go(nullptr, &active);
//   b->go(a->getDone(), &active)->wait();   // both have finished now
//
// Thread safety: construct, go and the readers (problems, flags) on the
// service's thread; the job runs on a pool worker between go and the post of
// the done semaphore, and only then may the results be read. The done
// semaphore is posted exactly once per go, whatever the job throws.
#ifndef VQENGINE_COMPILER_VUVUVOROCOMPILER_H
#define VQENGINE_COMPILER_VUVUVOROCOMPILER_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "types/CodeSource.h"
#include "compiler/Compiler.h"
#include "threads/Semaphore.h"
#include "types/NamedObject.h"

namespace com::veloq::zavuvivivu {

class VUVUvoroCache;
class ZavuvivivuPluginType;
class ZavuvivivuType;

class VUVUvoroCompiler : public Compiler {
 public:
  // One place in the source where a type is used.
  struct TypeFlag {
    // How the type is used; the service replies usageWord for each.
    enum usage_t : uint32_t { LISTENER = 0, TYPEDECL = 1, ENQUEUE = 2, ROUTE = 3, EMIT = 4, SEND = 5, VALUE = 6 };

    // Line and column of node (column 1 is the first character of a line);
    // the type's full name without backquotes, or empty for a null type.
    TypeFlag(ANTLR3_BASE_TREE_struct* node, const ZavuvivivuType* type, usage_t usage);
    // The same with a type name as given (backquotes removed).
    TypeFlag(ANTLR3_BASE_TREE_struct* node, const std::string& typeName, usage_t usage);

    // "LISTENER", "TYPEDECL", "ENQUEUE", "ROUTE", "EMIT", "SEND", "VALUE";
    // null for a value outside those.
    static const char* usageWord(usage_t usage);

    uint32_t line;
    uint32_t column;
    std::string typeName;
    usage_t usage;
  };

  using SuppressorRef = std::shared_ptr<NamedObject::Suppressor>;

  // The plug-in type the checker binds an import to while the analysis
  // service lives in the process, in place of loading the plug-in (".plugins."
  // + "<import>"); the checker treats its values as it treats the error type.
  // Made once at start-up with the compiler's other placeholders.
  static ZavuvivivuPluginType* dummyPlugin;

  // A compilation of source over the parse cached for its current text
  // (a touching lookup), or over a new, not yet run parse on a miss.
  // replaced: in no-effect mode, the known version of the same file, whose
  // names the check hides; may be null. cache must outlive the compilation.
  VUVUvoroCompiler(CodeSource::Ref source, VUVUvoroCache& cache, bool noEffect, CodeSource::Ref replaced);
  ~VUVUvoroCompiler() override;

  // Starts the compilation's job on the compiler pool without waiting:
  // counts it in *active (which must outlive the job) and makes its check
  // wait for predecessorDone (null for the first of a build). Returns the
  // done semaphore. Called once per compilation: the finished job gives up
  // its parse. When the pool has been released the job is not started,
  // *active is left as it was, and the ZavuvivivuException
  // ("Zavuvivivu is shutting down") leaves go.
  com::veloq::Semaphore* go(com::veloq::Semaphore* predecessorDone, std::atomic<uint32_t>* active);
  // The job's work, on a pool worker: parse unless the parse came from the
  // cache, wait for the predecessor, cache a clean parse, then check the
  // tree under a name-store log, keeping its changes in normal mode and
  // undoing them in no-effect mode. A CompilerException or another
  // std::runtime_error from the check becomes an error problem; anything
  // else leaves (the job runner records it), and the job still finishes.
  void goImpl();

  com::veloq::Semaphore* getDone() { return &done_; }
  CodeSource::Ref getSource() const { return source_; }
  bool isNoEffect() const { return noEffect_; }

  // Called by the semantic checker, on the job's thread.
  void addFlag(const TypeFlag& flag) { flags_.push_back(flag); }
  const std::vector<TypeFlag>& getFlags() const { return flags_; }

  // The compilation's single metadata record, whatever the node: a tree may
  // be shared with the cache and later compilations, so no record is
  // attached to its nodes.
  ASTNode* getNodeMeta(ANTLR3_BASE_TREE_struct* node) override;

  // One suppressor for each name of the replaced source's manifest that the
  // name store still holds (invisible objects included); empty without a
  // replaced source. The caller holds the name store's change locks while
  // it takes and releases them.
  std::vector<SuppressorRef> suppressCurrentSource();

 private:
  class goJob;

  // Steps that end every run of the job, after whatever it threw was
  // recorded: releases the parse and the check's node stream, lowers the
  // active count, posts done.
  void finish();
  // Runs the semantic checker over the tree, turning what it throws as a
  // CompilerException or std::runtime_error into a problem.
  void check(NameStoreLog& log);

  com::veloq::Semaphore done_{0};
  com::veloq::Semaphore* predecessor_ = nullptr;
  std::atomic<uint32_t>* active_ = nullptr;
  CodeSource::Ref source_;
  std::vector<TypeFlag> flags_;
  VUVUvoroCache& cache_;
  ASTNode nodeMeta_;
  bool noEffect_;
  CodeSource::Ref replaced_;
};

}  // namespace com::veloq::zavuvivivu

#endif
