#include "compiler/VUVUvoroCompiler.h"

#include <antlr3.h>

#include <stdexcept>
#include <utility>

#include "compiler/BigStackJob.h"
#include "types/CompilerException.h"
#include "compiler/TreeWalkers.h"
#include "compiler/VUVUvoroCache.h"
#include "platform/IntrusivePtr.h"
#include "types/NameStore.h"
#include "threads/AutoMutex.h"
#include "types/ZavuvivivuType.h"
#include "vqtl/HashSetIterator.h"

namespace com::veloq::zavuvivivu {

// ---------------------------------------------------------------- type flags

namespace {
const char* const kUsageWords[] = {"LISTENER", "TYPEDECL", "ENQUEUE", "ROUTE", "EMIT", "SEND", "VALUE"};

uint32_t lineOf(ANTLR3_BASE_TREE_struct* node) { return node->getLine(node); }
// Columns count from 1 for tools.
uint32_t columnOf(ANTLR3_BASE_TREE_struct* node) { return node->getCharPositionInLine(node) + 1; }
}  // namespace

VUVUvoroCompiler::TypeFlag::TypeFlag(ANTLR3_BASE_TREE_struct* node, const std::string& typeName, usage_t usage)
    : line(lineOf(node)), column(columnOf(node)), typeName(NamedObject::deAliasForHumans(typeName)), usage(usage) {}

VUVUvoroCompiler::TypeFlag::TypeFlag(ANTLR3_BASE_TREE_struct* node, const ZavuvivivuType* type, usage_t usage)
    : TypeFlag(node, type != nullptr ? type->getFullName() : std::string(), usage) {}

ZavuvivivuPluginType* VUVUvoroCompiler::dummyPlugin = nullptr;

const char* VUVUvoroCompiler::TypeFlag::usageWord(usage_t usage) {
  return usage <= VALUE ? kUsageWords[usage] : nullptr;
}

// ---------------------------------------------------------------- the job

// Runs the compilation on a pool worker; signals its end in finished(), which
// the job runner calls after it has recorded whatever goImpl let out, so the
// service never reads problems that are still being written.
class VUVUvoroCompiler::goJob : public Compiler::BigStackJob {
 public:
  explicit goJob(VUVUvoroCompiler* compilation) : BigStackJob(compilation), compilation_(compilation) {}

 protected:
  void runImpl() override { compilation_->goImpl(); }
  void finished() noexcept override { compilation_->finish(); }

 private:
  VUVUvoroCompiler* compilation_;
};

// ---------------------------------------------------------------- the compilation

VUVUvoroCompiler::VUVUvoroCompiler(CodeSource::Ref source, VUVUvoroCache& cache, bool noEffect,
                                   CodeSource::Ref replaced)
    : Compiler(source->getContent() != nullptr ? source->getContent() : "", cache.lookup(*source, true)),
      source_(std::move(source)),
      cache_(cache),
      noEffect_(noEffect),
      replaced_(std::move(replaced)) {}

// Members go in reverse order: the replaced source, the node record, the
// flags, the source, then the done semaphore.
VUVUvoroCompiler::~VUVUvoroCompiler() = default;

ASTNode* VUVUvoroCompiler::getNodeMeta(ANTLR3_BASE_TREE_struct*) { return &nodeMeta_; }

com::veloq::Semaphore* VUVUvoroCompiler::go(com::veloq::Semaphore* predecessorDone, std::atomic<uint32_t>* active) {
  predecessor_ = predecessorDone;
  active_ = active;
  active_->fetch_add(1);
  com::veloq::IntrusivePtr<goJob> job(new goJob(this), "VUVUvoroCompiler");
  try {
    job->run(false);
  } catch (...) {
    // Not started: it will never lower the count itself.
    active_->fetch_sub(1);
    throw;
  }
  return &done_;
}

void VUVUvoroCompiler::goImpl() {
  if (getTree() == nullptr) parseCode(source_.get());
  if (predecessor_ != nullptr) {
    // A job waiting for its turn to check leaves its place to another parse.
    active_->fetch_sub(1);
    predecessor_->wait();
    active_->fetch_add(1);
  }
  if (getTree() == nullptr) return;
  if (getProblems().count() == 0) cache_.add(*source_, getParse());
  // Declared in this order so that the suppressors go before the log closes
  // (and, with its records left in no-effect mode, undoes the check).
  NameStoreLog log(true);
  std::vector<SuppressorRef> suppressors;
  if (noEffect_) suppressors = suppressCurrentSource();
  check(log);
  if (!noEffect_) {
    log.monitors().clear();
    log.types().clear();
  }
}

void VUVUvoroCompiler::check(NameStoreLog& log) {
  // Without a linked checker nothing is declared and nothing reported.
  const TreeWalkers& walkers = treeWalkers();
  if (walkers.semanticChecker.create == nullptr || walkers.rules.checkCode == nullptr) return;
  com::veloq::AutoMutex walking(&walkMutex);
  try {
    semanticCheckerInit();
    walkers.rules.checkCode(getChecker(), source_.get(), &log);
  } catch (const CompilerException& e) {
    addProblem(Problem{true, false, e.getLine(), -1, e.what()});
  } catch (const std::runtime_error& e) {
    addProblem(Problem{true, false, -1, -1, e.what()});
  }
}

void VUVUvoroCompiler::finish() {
  releaseParse();
  active_->fetch_sub(1);
  // The service may destroy the compilation once it is posted.
  done_.post();
}

std::vector<VUVUvoroCompiler::SuppressorRef> VUVUvoroCompiler::suppressCurrentSource() {
  std::vector<SuppressorRef> suppressors;
  if (!replaced_) return suppressors;
  CodeSource::Manifest manifest = replaced_->getManifest();
  for (vqtl::HashSetIterator<std::string> it(manifest); it.item() != nullptr; it.next()) {
    NamedObject* object = NameStore::lookupLocked(it.item()->c_str(), true);
    if (object != nullptr) suppressors.push_back(std::make_shared<NamedObject::Suppressor>(object));
  }
  return suppressors;
}

}  // namespace com::veloq::zavuvivivu
