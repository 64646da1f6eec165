/*
 * Derives the type within the constructor: a pool job parses the text, has the semantic checker
 * walk it and renders the type's annotations while the constructor waits. The constructor then
 * settles the outcome, so that one error among the problems is enough to leave neither type nor
 * annotations.
 */
#include "compiler/TypeDeriver.h"

#include "compiler/BigStackJob.h"
#include "compiler/ExpressionResult.h"
#include "compiler/TreeWalkers.h"
#include "platform/IntrusivePtr.h"
#include "threads/AutoMutex.h"
#include "types/EPLAnnotation.h"
#include "types/ReflectionResult.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {

namespace {
const char kNoType[] = "expression has no type";
}  // namespace

TypeDeriver::TypeDeriver(const char* text) : Compiler(text, nullptr), log_(std::make_unique<NameStoreLog>(true)) {
  // Being local to a member function, the job class may call the private doIt.
  class typeDeriverJob : public BigStackJob {
   public:
    explicit typeDeriverJob(TypeDeriver* deriver) : BigStackJob(deriver), deriver_(deriver) {}

   protected:
    void runImpl() override { deriver_->doIt(); }

   private:
    TypeDeriver* deriver_;
  };
  com::veloq::IntrusivePtr<typeDeriverJob> job(new typeDeriverJob(this), "TypeDeriver");
  job->run(true);

  // Also reached when doIt returned early, so an unlinked checker, which reports nothing itself,
  // still ends as an error.
  if (type_ == nullptr || type_ == errorType) addProblem(Problem{true, false, 0, 0, kNoType});
  vqtl::Vector<Problem>& problems = getProblems();
  for (unsigned long i = 0; i < problems.count(); ++i) {
    // A client asking for a type learns only that the text did not parse.
    if (problems[i].syntax) problems[i].message.assign(1, '-');
    if (problems[i].error) {
      type_ = nullptr;
      annotations_.clear();
    }
  }
}

TypeDeriver::~TypeDeriver() = default;

void TypeDeriver::doIt() {
  if (parseEntry(Entry::typeDeriver) == nullptr || !safe()) return;
  const TreeWalkers& walkers = treeWalkers();
  if (walkers.semanticChecker.create == nullptr || walkers.rules.checkTypeDeriver == nullptr) return;
  // Held to the end of doIt, so the annotations are read and rendered under the walk lock too.
  com::veloq::AutoMutex walking(&walkMutex);
  semanticCheckerInit();
  type_ = walkers.rules.checkTypeDeriver(getChecker(), log_.get()).type;
  if (type_ == nullptr) return;
  // A copy: rendering a value must not meet a map that changes under it.
  const auto annotations = type_->getAnnotations();
  for (const auto& [name, annotation] : annotations) {
    annotations_.push_back(
        ReflectionResult::textForm(annotation->getAnnotationType(), ZavuvivivuValue::fromObject(annotation.get())));
  }
}

}  // namespace com::veloq::zavuvivivu
