// Event, aggregate and field declarations, and the annotations written
// before declarations: the types made in the name store and listed in the
// compilation's log, the limits on fields, re-declared events checked
// against the type they re-declare, and the actions an aggregate must have.
#include <antlr3.h>

#include <string>

#include "compiler/VUVUvoroCompiler.h"
#include "compiler/checker/CheckerScopes.h"
#include "compiler/checker/CheckerSupport.h"
#include "compiler/checker/ExpressionChecks.h"
#include "compiler/checker/StatementChecks.h"
#include "compiler/checker/TypeUse.h"
#include "events/ZavuvivivuEventType.h"
#include "types/AggregateFamilyRegistry.h"
#include "types/EPLAnnotationType.h"
#include "types/Monitor.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuMember.h"

namespace com::veloq::zavuvivivu::checker {

namespace {

// Records the declaration of a type for the analysis service.
template <typename Named>
void flagDeclaration(Ctx* ctx, Node name, const Named& type) {
  // Any other compiler fails the cast and records nothing.
  if (auto* service = dynamic_cast<VUVUvoroCompiler*>(compilerOf(ctx))) {
    service->addFlag(VUVUvoroCompiler::TypeFlag(name, type, VUVUvoroCompiler::TypeFlag::TYPEDECL));
  }
}

}  // namespace

// Resolves the name to an annotation type, picks the constructor that fits the argument types and
// builds the value from it. Errors in the name or the arguments are reported at the name's node.
std::shared_ptr<EPLAnnotation> annotationValue(Ctx* ctx, NamedObject* named, Node nameNode,
                                               const vqtl::Vector<ZavuvivivuType*>& argTypes,
                                               const std::vector<ZavuvivivuValue>& values) {
  ZavuvivivuType* used = useType(ctx, named, nameNode, false);
  EPLAnnotationType* type =
      AnnotationBinder::annotationType(used, [&](const std::string& message) { error(ctx, nameNode, message); });
  WalkSite site(ctx);
  return AnnotationBinder::build(type, getConstructor(site, type, nameNode, argTypes), values);
}

// Every message goes to the one node passed in, the name of the declaration, and not to the
// annotation that caused it.
void applyAnnotations(Ctx* ctx, const Annotations& annotations, const AnnotationBinder::Target& target,
                      const AnnotationBinder::Attach& attach, Node node) {
  AnnotationBinder::apply(annotations, target, attach, [&](const std::string& message) { error(ctx, node, message); });
}

// Opens an event declaration. A new type is made even when the name already belongs to an event;
// event.existing then holds the earlier type, and the later steps choose between the two. Making
// the new type the owner is what directs the following fields and actions into it.
void declareEvent(Ctx* ctx, Node name, EventDeclaration& event) {
  stopIfRequesterGone(ctx);
  auto* unit = CHECKER_TOP(ctx, global);
  auto* monitor = CHECKER_TOP(ctx, monitor);
  NamedParent* parent = monitor != nullptr ? static_cast<NamedParent*>(monitor->monitorType) : nullptr;
  // The check has to see the parent while it is still null for a top-level event; only afterwards
  // does the namespace take its place as the new type's parent.
  checkName(ctx, name, true, &event.existing, parent);
  if (parent == nullptr) parent = unit->nameSpace;
  event.type = new ZavuvivivuEventType(nodeText(name), parent, false, true, IntrusivePtr<CodeSource>(unit->codeSource));
  CHECKER_TOP(ctx, TopLevelScope)->owner = event.type;
  flagDeclaration(ctx, name, static_cast<const ZavuvivivuType*>(event.type));
}

void eventFieldsDeclared(Ctx* ctx, Node name, EventDeclaration& event, unsigned slots) {
  // The message spells out 32, so a change to kMaxIndexDimensions needs a change to the text as
  // well. Going over the limit is reported but does not stop the type from being logged below.
  if (slots > ZavuvivivuEventType::kMaxIndexDimensions) {
    error(ctx, name,
          "Event type \"" + event.type->getFullName() +
              "\" has more than 32 indexed fields. Hint: \"location\" members occupy two fields instead of one.");
  }
  Compiler::NameStoreLog* log = CHECKER_TOP(ctx, global)->nameStoreLog;
  if (event.existing != nullptr) {
    // Built only to be compared with the type it re-declares.
    log->scratch().addToEnd(event.type);
    if (CHECKER_TOP(ctx, monitor) == nullptr) log->redeclared().addToEnd(event.existing);
  } else {
    // A nested event lives and goes with its monitor.
    if (CHECKER_TOP(ctx, monitor) == nullptr) log->types().addToEnd(event.type);
    event.type->activate();
  }
  // A re-declaration leaves null here, so the node never leads to the type that was built only for
  // comparison.
  meta(ctx, name)->typeObject = event.existing != nullptr ? nullptr : event.type;
}

// Annotations go on the newly built type even for a re-declaration, so the existing type is left
// unchanged.
void annotateEvent(Ctx* ctx, Node name, EventDeclaration& event, const Annotations& annotations) {
  ZavuvivivuEventType* type = event.type;
  applyAnnotations(
      ctx, annotations, AnnotationBinder::kEvent,
      [type](const std::shared_ptr<EPLAnnotation>& annotation) { type->addAnnotation(annotation); }, name);
}

// Gives the type that the rest of the walk should use: the new one, or the existing one after
// comparison. It belongs after the fields, annotations and actions, since it compares what the new
// type has gathered. An empty message means that the types agree.
ZavuvivivuType* concludeEvent(Ctx* ctx, Node name, EventDeclaration& event) {
  if (event.existing == nullptr) return event.type;
  std::string message;
  event.type->checkConformance(event.existing, message, CHECKER_TOP(ctx, global)->fieldsOnly);
  if (!message.empty()) error(ctx, name, message);
  return event.existing;
}

// Registers the aggregate under its name and signature, then puts it in both scopes before its
// members are read: checkAggregateAction takes the signature from aggregateDeclaration, and
// currentOwner needs the owner. Unlike an event, it is logged at once and not after its fields.
void declareAggregate(Ctx* ctx, Node name, const vqtl::Vector<ZavuvivivuType*>& paramTypes, WindowKind kind,
                      ZavuvivivuType* returnType) {
  stopIfRequesterGone(ctx);
  auto* unit = CHECKER_TOP(ctx, global);
  checkName(ctx, name, true, nullptr, nullptr);
  const AggregateTypeView::WindowKind window = kind == WindowKind::bounded     ? AggregateTypeView::bounded
                                               : kind == WindowKind::unbounded ? AggregateTypeView::unbounded
                                                                               : AggregateTypeView::either;
  AggregateTypeView* type = AggregateFamilyRegistry::declare(nodeText(name), unit->nameSpace,
                                                             AggregateTypeView::Sig(paramTypes, window), returnType);
  type->setSource(unit->codeSource);
  type->initHierarchicalLogging();
  CHECKER_TOP(ctx, aggregateDeclaration)->aggregateType = type;
  CHECKER_TOP(ctx, TopLevelScope)->owner = type;
  unit->nameStoreLog->types().addToEnd(type);
  // The flag carries the full name of the type's parent, not of the type made here.
  flagDeclaration(ctx, name, type->getParent()->getFullName());
}

// Checks for required actions once all members are known, since "add", "remove" and "value" may
// come in any order. The type is activated even when one is missing.
void concludeAggregate(Ctx* ctx, Node name) {
  auto* declaration = CHECKER_TOP(ctx, aggregateDeclaration);
  AggregateTypeView* type = declaration->aggregateType;
  const bool hasAdd = type->getAction("add") != nullptr;
  const bool hasRemove = type->getAction("remove") != nullptr;
  // Nothing clears the suppression between these: the first one that
  // fails is the one reported.
  if (!hasAdd) error(ctx, name, "An aggregate must have an \"add\" action");
  if (type->getAction("value") == nullptr) error(ctx, name, "An aggregate must have a \"value\" action");
  // Only a bounded window demands "remove"; an aggregate declared for either kind may leave it
  // out.
  if (type->getSig().windowKind == AggregateTypeView::bounded && !hasRemove) {
    error(ctx, name, "A bounded aggregate must have a \"remove\" action");
  }
  // A non-null checkedType means that "add" returned a value or "remove" took an extra parameter.
  // An unbounded aggregate whose "add" returns integer therefore fails here, as it may not have
  // the "remove" that metadata calls for.
  if (declaration->checkedType != nullptr && (!hasAdd || !hasRemove)) {
    error(ctx, name, "An aggregate must have both an \"add\" and a \"remove\" action in order to use metadata");
  }
  type->activate();
  meta(ctx, name)->typeObject = type;
}

// Adds one field to the current owner and returns the index slots it takes up. The count is
// returned even when the field is refused, so a caller's total still covers every field written.
// Annotations are checked against the field target, but with no attach function they are not
// stored on the member.
unsigned declareField(Ctx* ctx, Node nameNode, ZavuvivivuType* type, bool wildcard, const Annotations& annotations) {
  applyAnnotations(ctx, annotations, AnnotationBinder::kField, nullptr, nameNode);
  // A wildcard field takes no slots, whatever its type.
  const unsigned slots = wildcard ? 0 : type->indexDimensions;
  ZavuvivivuTypeDependent* owner = currentOwner(ctx);
  if (owner == nullptr) return slots;
  // At least, not exactly: constants, imports and actions are added
  // without this test and may already have passed the limit.
  if (owner->numMemberNames() >= kMemberLimit) {
    error(ctx, nameNode, "Member variable limit reached");
    return slots;
  }
  // Comes after the limit test, so a field refused for the limit does not also raise a name error.
  if (!memberNameClaim(ctx, nameNode)) return slots;
  const std::string name = nodeText(nameNode);
  auto* member = new ZavuvivivuMember(name.c_str(), type);
  if (wildcard) member->setWildcard();
  owner->addMember(member);
  validateMemberName(ctx, name, nameNode);
  return slots;
}

}  // namespace com::veloq::zavuvivivu::checker
