/*
 * Builds event types and wildcard listeners directly, without compiling any source, and runs
 * single jobs on a context in the test's own thread.
 */
#include "testsupport/EventListening.h"

#include "events/EventTemplateNode.h"
#include "events/ZavuvivivuEventType.h"
#include "execution/Executor.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuMember.h"

namespace com::veloq::zavuvivivu::testsupport {

ZavuvivivuEventType* makeEventType(const std::string& name,
                                   const std::vector<std::pair<const char*, ZavuvivivuType*>>& fields) {
  // Held from the type's construction through its activation, as the type is entered under the
  // shared root.
  NameStore::Locker locked;
  auto* type = new ZavuvivivuEventType(name, NameStore::root);
  for (const auto& [field, fieldType] : fields) type->addMember(new ZavuvivivuMember(field, fieldType));
  type->activate();
  return type;
}

FakeEventExpression* listenToEvery(Context& context, ZavuvivivuEventType* type, ListenerRecord& record) {
  auto* listener = new FakeEventExpression(&context, nullptr, 0, record);
  listener->setTemplates({{type, nullptr}});
  // This node is only a local pattern: the listener gets the copy made by copyFromRoot, which
  // outlives this function.
  RepeatingWildcardEventTemplateNode compiled(0, -1);
  auto* leaf = static_cast<EventTemplateBaseNode*>(compiled.copyFromRoot(listener));
  listener->addTree(leaf);
  leaf->evaluate(false);
  return listener;
}

bool runUnit(Executor* job, Context& context) {
  Executor::ExecResult r = job->execute(&context);
  if (!r.isDone()) return false;
  // A null result means there is no follow-up step, and the unit counts as finished.
  return r.value() == nullptr || r.value()->postexecute(&context).isDone();
}

}  // namespace com::veloq::zavuvivivu::testsupport
