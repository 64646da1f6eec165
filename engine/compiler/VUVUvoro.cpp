/*
 * Answers requests made of byte strings: a verb, then its arguments. MON queues a compilation in
 * pending_, BUILD runs the queue and moves it to built_, and BADNESS and TYPEFLAGS read results
 * from there. MON and DEL clear built_, so results must be read before either. NOEFFECT holds for
 * each MON up to the next BUILD. The remaining queries work on the name store or a compilation of
 * their own, without touching the queue.
 */
#include "compiler/VUVUvoro.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <span>
#include <string_view>

#include "types/CodeSource.h"
#include "compiler/Compiler.h"
#include "compiler/TypeDeriver.h"
#include "compiler/VUVUvoroCache.h"
#include "compiler/VUVUvoroCompiler.h"
#include "events/ZavuvivivuEventType.h"
#include "types/Monitor.h"
#include "threads/Semaphore.h"
#include "threads/Thread.h"
#include "types/NameStore.h"
#include "types/NamedObject.h"
#include "runtime/ZavuvivivuException.h"
#include "events/ZavuvivivuLocationType.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuType.h"
#include "vqtl/HashSetIterator.h"
#include "vqcommon/vq_sysinfo.h"

namespace com::veloq::zavuvivivu {

// At least 1 even when the processor count comes back as zero or less.
uint32_t VUVUvoro::threadLimit = static_cast<uint32_t>(std::max(1, vq_numberOfCPUs()));

namespace {

std::string text(const VUVUvoro::ByteString& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A view, not a copy: it is valid only while the compilation lives and its problem list does not
// change.
std::span<const Compiler::Problem> problemsOf(const Compiler& compilation) {
  const vqtl::Vector<Compiler::Problem>& problems = compilation.getProblems();
  return {problems.items(), problems.count()};
}

// Clamped again at each use because threadLimit can be changed. With a limit of 0, the test active
// >= limit in build would hold for ever and BUILD would never return.
uint32_t jobLimit() { return std::max<uint32_t>(1, VUVUvoro::threadLimit); }

}  // namespace

VUVUvoro::VUVUvoro() : cache_(std::make_unique<VUVUvoroCache>()) {
  static std::once_flag firstService;
  // Runs once per process, whichever service is constructed first; if it throws, the next
  // constructor tries again. The name store stays locked while the built-in types are made. The
  // pool size is fixed from the limit at this moment, so a later change of threadLimit alters only
  // how build holds jobs back.
  std::call_once(firstService, [] {
    TypeDeletionMode::markNoMonitorsRun();
    NameStore::Locker locked;
    ZavuvivivuType::initialiseTypes();
    NameStore::finishBuiltins();
    Compiler::setPoolSize(jobLimit());
  });
}

VUVUvoro::~VUVUvoro() = default;

VUVUvoro::Reply VUVUvoro::request(const std::vector<std::string>& request) {
  std::vector<ByteString> bytes;
  bytes.reserve(request.size());
  for (const std::string& element : request) bytes.emplace_back(element.begin(), element.end());
  // The parameter hides the method's name, hence the explicit this.
  return this->request(bytes);
}

VUVUvoro::Reply VUVUvoro::request(const std::vector<ByteString>& request) {
  using Request = const std::vector<ByteString>&;
  // Each verb with the arguments it needs after itself.
  struct Verb {
    std::string_view word;
    size_t arguments;
    Reply (*handle)(VUVUvoro& service, Request request);
  };
  static const Verb verbs[] = {
      {"MON", 2, [](VUVUvoro& service, Request r) {
         service.mon(text(r[1]), r[2]);
         return Reply();
       }},
      {"NOEFFECT", 0, [](VUVUvoro& service, Request) {
         service.noEffect_ = true;
         return Reply();
       }},
      {"BUILD", 0, [](VUVUvoro& service, Request) {
         service.build();
         return Reply();
       }},
      {"BADNESS", 1, [](VUVUvoro& service, Request r) { return service.badness(text(r[1])); }},
      {"TYPEFLAGS", 1, [](VUVUvoro& service, Request r) { return service.typeFlags(text(r[1])); }},
      {"DEL", 1,
       [](VUVUvoro& service, Request r) {
         // Unlike the deletion inside MON, this also drops the file's cache entry.
         std::string fileName = text(r[1]);
         service.built_.clear();
         service.del(fileName);
         service.cache_->remove(fileName);
         return Reply();
       }},
      {"PURGE", 0, [](VUVUvoro&, Request) {
         purge();
         return Reply();
       }},
      {"EXISTS", 1, [](VUVUvoro&, Request r) { return exists(text(r[1])); }},
      {"TYPEDERIVER", 1, [](VUVUvoro&, Request r) { return typeDeriver(text(r[1])); }},
      {"FIELDLIST", 1, [](VUVUvoro&, Request r) { return fieldList(text(r[1])); }},
      {"TEST_OOM", 0, [](VUVUvoro&, Request) { return Reply(); }},
      // A fault-injection verb for tools: nothing here may bring the host down.
      {"TEST_CRASH", 0, [](VUVUvoro&, Request) { return Reply(); }},
  };
  if (request.empty()) return {};
  std::string_view verb(reinterpret_cast<const char*>(request[0].data()), request[0].size());
  for (const Verb& known : verbs) {
    // The size counts the verb itself. MON needs 2 arguments, so a request of "MON" and a file
    // name has size 2, fails 2 > 2 and gets an empty reply. Surplus elements are ignored.
    if (known.word == verb) return request.size() > known.arguments ? known.handle(*this, request) : Reply();
  }
  return {};
}

void VUVUvoro::mon(const std::string& fileName, const ByteString& text) {
  // A code source counts its bytes in 32 bits and appends a NUL.
  if (text.size() >= std::numeric_limits<uint32_t>::max()) {
    throw ZavuvivivuException("Source text of " + fileName + " is too long", "OtherInternalException");
  }
  built_.clear();
  CodeSource::Ref replaced;
  // Without effect, the source now known under this name keeps its declarations and is handed to
  // the compilation as the one replaced. Otherwise its names are deleted before the new source is
  // made.
  if (noEffect_) {
    replaced = CodeSource::getSourceFromFilename(fileName);
  } else {
    del(fileName);
  }
  CodeSource::Ref source(new CodeSource(CodeSource::VUZEZEZOVUVER, fileName,
                                        reinterpret_cast<const char*>(text.data()),
                                        static_cast<uint32_t>(text.size())));
  pending_.push_back(std::make_shared<VUVUvoroCompiler>(std::move(source), *cache_, noEffect_, std::move(replaced)));
}

// Starts the queued compilations in the order of their MON requests. Each is given the semaphore
// of the one before and returns its own, which forms a chain. With a limit of 4, the loop starts
// no further job while active_ reads 4 or more. Each compilation received its no-effect flag when
// it was queued, so resetting the flag here touches only later MONs.
void VUVUvoro::build() {
  noEffect_ = false;
  active_.store(0);
  const uint32_t limit = jobLimit();
  Semaphore* previous = nullptr;
  try {
    for (const CompilerRef& compilation : pending_) {
      previous = compilation->go(previous, &active_);
      while (active_.load() >= limit) Thread::sleepFloat(kBuildPollSeconds);
    }
  } catch (...) {
    // The pool refused a job: the started ones still run and wait for each
    // other, so the last of them finishing means all have. The pending ones
    // are not started again.
    if (previous != nullptr) previous->wait();
    pending_.clear();
    throw;
  }
  if (previous != nullptr) previous->wait();
  // Replaces the former results even when nothing was pending; built_ is then empty.
  built_ = std::move(pending_);
  pending_.clear();
}

// Null for a file that the last build did not include. If a file was queued twice, the compilation
// queued first is found.
VUVUvoroCompiler* VUVUvoro::findBuilt(const std::string& fileName) const {
  for (const CompilerRef& compilation : built_) {
    if (fileName == compilation->getSource()->getFilename()) return compilation.get();
  }
  return nullptr;
}

VUVUvoro::Reply VUVUvoro::badness(const std::string& fileName) const {
  Reply reply;
  VUVUvoroCompiler* compilation = findBuilt(fileName);
  if (compilation == nullptr) return reply;
  for (const Compiler::Problem& problem : problemsOf(*compilation)) {
    reply.emplace_back(problem.error ? "ERR" : "WARN");
    reply.push_back(std::to_string(problem.line));
    reply.push_back(problem.message);
  }
  return reply;
}

VUVUvoro::Reply VUVUvoro::typeFlags(const std::string& fileName) const {
  Reply reply;
  VUVUvoroCompiler* compilation = findBuilt(fileName);
  if (compilation == nullptr) return reply;
  for (const VUVUvoroCompiler::TypeFlag& flag : compilation->getFlags()) {
    reply.emplace_back("TYPEFLAG");
    reply.push_back(std::to_string(flag.line));
    reply.push_back(std::to_string(flag.column));
    reply.push_back(flag.typeName);
    // The usage word is left out when there is none, so a flag takes four or five elements and a
    // reader must look for the next "TYPEFLAG".
    if (const char* word = VUVUvoroCompiler::TypeFlag::usageWord(flag.usage)) reply.emplace_back(word);
  }
  return reply;
}

// Deletes what the file's source declared. The manifest is copied under the read lock, which the
// inner block releases before the Locker is taken, and the loop walks that copy, so deletions
// cannot disturb it. Names no longer found are skipped.
void VUVUvoro::del(const std::string& fileName) {
  CodeSource::Ref source = CodeSource::getSourceFromFilename(fileName);
  if (!source) return;
  CodeSource::Manifest manifest;
  {
    NameStoreReadLock reading(false);
    manifest = source->getManifest();
  }
  NameStore::Locker locked;
  for (vqtl::HashSetIterator<std::string> it(manifest); it.item() != nullptr; it.next()) {
    NamedObject* object = NameStore::lookupLocked(it.item()->c_str(), true);
    if (object != nullptr) delete object;
  }
}

void VUVUvoro::purge() {
  NameStore::Locker locked;
  // Ids are gathered first because deleting while iterating would change the namespace being
  // walked, and ids, unlike pointers, can be looked up again after an object has gone.
  std::vector<uint32_t> ids;
  ids.reserve(32);
  for (auto entry = NameStore::namespaceIterator(); entry != NameStore::namespaceEnd(); ++entry) {
    ids.push_back((*entry).value->getId());
  }
  // An object deleted with an earlier one is no longer found by its id.
  for (uint32_t id : ids) {
    NamedObject* object = NameStore::lookupLocked(id);
    if (object == nullptr || object->isBuiltin()) continue;
    if (dynamic_cast<ZavuvivivuEventType*>(object) != nullptr || dynamic_cast<Monitor*>(object) != nullptr) {
      delete object;
    }
  }
}

VUVUvoro::Reply VUVUvoro::exists(const std::string& name) {
  NameStoreReadLock reading(false);
  NamedObject* object = NameStore::lookupLocked(name.c_str(), false);
  const char* what = "OTHER";
  if (object == nullptr) {
    what = "NO";
  } else if (dynamic_cast<ZavuvivivuEventType*>(object) != nullptr &&
             dynamic_cast<ZavuvivivuLocationType*>(object) == nullptr) {
    what = "EVENT";
  } else if (dynamic_cast<NameSpace*>(object) != nullptr) {
    what = "NAMESPACE";
  }
  return {"EXISTS", what};
}

VUVUvoro::Reply VUVUvoro::typeDeriver(const std::string& text) {
  // Lives until the return, so the name store's change locks are held while the type's name is
  // read.
  TypeDeriver deriver(text.c_str());
  std::string error;
  // Only the first error is sent; warnings are dropped. Text that does not parse therefore yields
  // "TYPEDERIVER_BAD" and "-".
  for (const Compiler::Problem& problem : problemsOf(deriver)) {
    if (problem.error) {
      error = problem.message;
      break;
    }
  }
  if (!error.empty()) return {"TYPEDERIVER_BAD", error};
  Reply reply{"TYPEDERIVER", deriver.getType() != nullptr ? deriver.getType()->getFullName() : std::string()};
  std::vector<std::string> annotations = deriver.getAnnotations();
  std::sort(annotations.begin(), annotations.end());
  reply.insert(reply.end(), annotations.begin(), annotations.end());
  return reply;
}

VUVUvoro::Reply VUVUvoro::fieldList(const std::string& name) {
  Reply reply{"FIELDLIST"};
  NameStoreReadLock reading(false);
  // The cast of a null lookup is null, so an unknown name and a name of another kind both answer
  // with "FIELDLIST" alone.
  auto* type = dynamic_cast<ZavuvivivuEventType*>(NameStore::lookupLocked(name.c_str(), false));
  if (type == nullptr) return reply;
  for (unsigned i = 0; i < type->numMembers(); ++i) {
    ZavuvivivuMember* member = type->getMember(i);
    if (member == nullptr || member->type == Compiler::errorType) continue;
    // A member without a name still sends an empty string, which keeps the name and type pairs
    // aligned.
    reply.emplace_back(member->name != nullptr ? member->name : "");
    reply.push_back(member->type->getFullName());
  }
  return reply;
}

}  // namespace com::veloq::zavuvivivu
