// NamedObjectDeleter: the job that every context runs before a named object
// is destroyed.
//
// injectNamedObjectDeleter(id) makes one deleter, hands it to every context
// and returns the deletion's result record. On each context, execute() looks
// for monitor instances that still reach a value of the dying type through an
// `any`; each one found clears the result's succeeded flag and adds its
// monitor's full name to the holders. The deleter is destroyed on the thread
// of the last context that runs it: when nothing held the type it destroys
// the object there, under the name store's change locks; otherwise the object
// stays and the deletion decides what to do. A deleter made only-if-unused
// also keeps a type that has dependants again by then.
//
// While a deleter lives it counts in NameStore::numDeleters, so no
// persistence snapshot is taken.
//
// Thread safety: execute runs on every context's thread at once; the result's
// succeeded flag and holders change only under its mutex.
#ifndef VQENGINE_TYPES_NAMEDOBJECTDELETER_H
#define VQENGINE_TYPES_NAMEDOBJECTDELETER_H

#include <cstdint>
#include <memory>

#include "execution/Executor.h"
#include "types/NameStore.h"

namespace com::veloq::zavuvivivu {

class NamedObjectDeleter : public NotPersistentDistExecutor {
 public:
  NamedObjectDeleter(uint32_t id, std::shared_ptr<NameStore::DeleteResult> result, bool onlyIfUnused);
  ~NamedObjectDeleter() override;

  ExecResult execute(Context* context) override;
  // "NamedObject Deleter: " and the id.
  void toString(StringBuffer& out) override;
  int getProfilerNumber() override { return 0; }
  bool canIgnoreIdle() override { return false; }

  // Runs a deleter for id through every context; the result tells whether
  // the object was destroyed.
  static std::shared_ptr<NameStore::DeleteResult> injectNamedObjectDeleter(uint32_t id, bool onlyIfUnused = false);

 private:
  uint32_t objectId;
  bool onlyIfUnused_;
  NameStore::ScopedPersistenceDisabler disabler_;
  std::shared_ptr<NameStore::DeleteResult> result;
};

}  // namespace com::veloq::zavuvivivu

#endif
