/*
 * Walks the tree of an event expression and builds the listener's node tree, while filling side
 * tables that the nodes refer to by slot: timers, time patterns, template types, match volumes,
 * wildcard bits, coassignment names and parameter setters. Control runs from eventExpression
 * through operators and timers to eventTemplateCoassign, and from there into eventTemplate, which
 * checks the fields and narrows a match volume. Several members hold state for the template at
 * hand, so templates are handled strictly one after another. initialize has to run before the
 * walk, and the destructor frees whatever the tables still hold.
 */
#include "java/expressions/EmbeddedEventExpressionGenerator.h"

#include <antlr/NoViableAltException.hpp>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "EmbeddedEventExpressionParser.hpp"
#include "types/CompilerException.h"
#include "events/AllNode.h"
#include "events/AndNode.h"
#include "events/AtNode.h"
#include "events/EventTemplateNode.h"
#include "events/FollowbyNode.h"
#include "events/HyperVolume.h"
#include "events/NotNode.h"
#include "events/OrNode.h"
#include "events/WaitNode.h"
#include "events/WithinNode.h"
#include "events/XorNode.h"
#include "events/ZavuvivivuEvent.h"
#include "events/ZavuvivivuEventType.h"
#include "java/expressions/PreparedEventExpressionSetter.h"
#include "platform/Platform.h"
#include "platform/PlatformText.h"
#include "runtime/EngineLogger.h"
#include "types/NameStore.h"
#include "types/NamedObject.h"
#include "events/ZavuvivivuLocation.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuObjectBase.h"
#include "types/ZavuvivivuString.h"
#include "types/ZavuvivivuType.h"
#include "vqcommon/vq_memory.h"

namespace com::veloq::zavuvivivu {

namespace {

using logging::LoggingService;
using Tree = EmbeddedEventExpressionGenerator::Tree;
using Operation = PEEEHyperVolumeSetter::Operation;

// Exception type name for refusals about how types and fields are used. Unknown names and members
// are reported as "CompilerException" instead.
const char* const kIllegalArgument = "IllegalArgumentException";

// Signals a tree shape the walk has no rule for. ANTLR's NoViableAltException is a
// RecognitionException, which parse reports as an internal error. Because this never returns, a
// switch can end in it without a return value.
[[noreturn]] void noViableAlt(const Tree& tree) { throw antlr::NoViableAltException(tree); }

// What a comparison root stands for: its operation and whether its operand
// is a parameter.
struct Comparison {
  Operation operation;
  bool parameter;
  // True for the form that names its field: the first child is then the name and the operand is
  // its sibling. In the positional form the first child is the operand itself.
  bool named;
};

// Returns false, leaving out untouched, for every root that is not a comparison, wildcards and
// ranges included; eventFieldExpression relies on that to tell them apart. A new comparison token
// needs a line here, or it is refused as an unknown shape.
bool comparisonOf(int type, Comparison& out) {
  using T = EmbeddedEventExpressionGeneratorTokenTypes;
  switch (type) {
    case T::EVEQUAL: out = {Operation::kExactMatch, false, false}; return true;
    case T::EVLESSTHAN: out = {Operation::kLessThan, false, false}; return true;
    case T::EVLESSTHANEQUAL: out = {Operation::kLessThanEqual, false, false}; return true;
    case T::EVGREATERTHAN: out = {Operation::kGreaterThan, false, false}; return true;
    case T::EVGREATERTHANEQUAL: out = {Operation::kGreaterThanEqual, false, false}; return true;
    case T::EVEQUALQUESTION: out = {Operation::kExactMatch, true, false}; return true;
    case T::EVLESSTHANQUESTION: out = {Operation::kLessThan, true, false}; return true;
    case T::EVLESSTHANEQUALQUESTION: out = {Operation::kLessThanEqual, true, false}; return true;
    case T::EVGREATERTHANQUESTION: out = {Operation::kGreaterThan, true, false}; return true;
    case T::EVGREATERTHANEQUALQUESTION: out = {Operation::kGreaterThanEqual, true, false}; return true;
    case T::NAMEDEVEQUAL: out = {Operation::kExactMatch, false, true}; return true;
    case T::NAMEDEVLESSTHAN: out = {Operation::kLessThan, false, true}; return true;
    case T::NAMEDEVLESSTHANEQUAL: out = {Operation::kLessThanEqual, false, true}; return true;
    case T::NAMEDEVGREATERTHAN: out = {Operation::kGreaterThan, false, true}; return true;
    case T::NAMEDEVGREATERTHANEQUAL: out = {Operation::kGreaterThanEqual, false, true}; return true;
    case T::NAMEDEVEQUALQUESTION: out = {Operation::kExactMatch, true, true}; return true;
    case T::NAMEDEVLESSTHANQUESTION: out = {Operation::kLessThan, true, true}; return true;
    case T::NAMEDEVLESSTHANEQUALQUESTION: out = {Operation::kLessThanEqual, true, true}; return true;
    case T::NAMEDEVGREATERTHANQUESTION: out = {Operation::kGreaterThan, true, true}; return true;
    case T::NAMEDEVGREATERTHANEQUALQUESTION: out = {Operation::kGreaterThanEqual, true, true}; return true;
    default: return false;
  }
}

// Each string is a format with exactly one %u, filled by matchField. The default stands for
// greater-than-or-equal; the four range bound operations do not come through here.
const char* debugLineOf(Operation operation) {
  switch (operation) {
    case Operation::kExactMatch: return "EmbeddedEventExpressionGenerator: Exact match on field %u";
    case Operation::kLessThan: return "EmbeddedEventExpressionGenerator: Less than match on field %u";
    case Operation::kLessThanEqual: return "EmbeddedEventExpressionGenerator: Less than equal match on field %u";
    case Operation::kGreaterThan: return "EmbeddedEventExpressionGenerator: Greater than match on field %u";
    default: return "EmbeddedEventExpressionGenerator: Greater than equal match on field %u";
  }
}

// The setter gets the volume's index, not its pointer. That index stays valid when parse moves the
// volumes into the expression, since their order is kept.
PreparedEventExpressionSetter* makeSetter(Operation operation, uint32_t volume, uint32_t field) {
  switch (operation) {
    case Operation::kExactMatch: return new PEEEHyperVolumeExactMatchSetter(volume, field);
    case Operation::kLessThan: return new PEEEHyperVolumeLessThanSetter(volume, field);
    case Operation::kLessThanEqual: return new PEEEHyperVolumeLessThanEqualSetter(volume, field);
    case Operation::kGreaterThan: return new PEEEHyperVolumeGreaterThanSetter(volume, field);
    case Operation::kGreaterThanEqual: return new PEEEHyperVolumeGreaterThanEqualSetter(volume, field);
    case Operation::kLHS: return new PEEEHyperVolumeLHSSetter(volume, field);
    case Operation::kLHSExclusive: return new PEEEHyperVolumeLHSExclusiveSetter(volume, field);
    case Operation::kRHS: return new PEEEHyperVolumeRHSSetter(volume, field);
    case Operation::kRHSExclusive: return new PEEEHyperVolumeRHSExclusiveSetter(volume, field);
  }
  return nullptr;
}

// The member's own index, used for log lines and the duplicate check. Matching and the wildcard
// bits go by routingIndex, and the two must not be mixed.
unsigned position(const ZavuvivivuMember* member) { return static_cast<unsigned>(member->index); }

// What the five comparison helpers share: the DEBUG line, then the
// comparison on the member's dimension of volume.
void matchField(Operation operation, HyperVolume& volume, ZavuvivivuMember* member, ZavuvivivuValue operand) {
  engineLog(LoggingService::DEBUG, debugLineOf(operation), position(member));
  PEEEHyperVolumeSetter::applyOperation(operation, volume, member->type, member->routingIndex(), operand);
}

// Empties a vector handed over to a consumer: its storage stays when small.
template <typename T>
void handOver(vqtl::Vector<T>& items) {
  // The vectors passed here hold pointers, so resetting the count gives them up without deleting
  // what they point to.
  items.setCount(0);
  items.shrink();
}

}  // namespace

EmbeddedEventExpressionGenerator::EmbeddedEventExpressionGenerator() = default;

// Frees only what was not handed over, since handed-over vectors have a count of zero. String and
// location literals are never handed over, so they die with the generator after a success too. A
// null volume is a valid entry, and deleting it does nothing.
EmbeddedEventExpressionGenerator::~EmbeddedEventExpressionGenerator() {
  for (unsigned long i = 0; i < stringLiterals.count(); ++i) stringLiterals[i]->del(nullptr);
  for (unsigned long i = 0; i < coassignmentNames.count(); ++i) std::free(const_cast<char*>(coassignmentNames[i]));
  for (unsigned long i = 0; i < volumes.count(); ++i) delete volumes[i];
  for (unsigned long i = 0; i < locationLiterals.count(); ++i) locationLiterals[i]->deepDelete();
  for (unsigned long i = 0; i < setters.count(); ++i) delete setters[i];
}

// The tables are not emptied here, while node numbers restart at 0. Numbers and table indexes
// therefore agree only for a generator that has not walked a tree before.
void EmbeddedEventExpressionGenerator::initialize(Context& c) {
  context = &c;
  templateNodeCount = 0;
  // A walk that threw inside an unmatched or completed template leaves its flag set, so both are
  // cleared here.
  inUnmatched = inCompleted = false;
}

// parse has already emptied the names and the volumes, so after it this call matters for the
// setters: from here on they belong to the caller. The type tables stay readable.
void EmbeddedEventExpressionGenerator::success() {
  handOver(coassignmentNames);
  handOver(volumes);
  handOver(setters);
}

int EmbeddedEventExpressionGenerator::getNumTokens() const { return EmbeddedEventExpressionParser::vocabularySize(); }

const char* EmbeddedEventExpressionGenerator::getTokenName(int type) const {
  // Valid types run from 0 to getNumTokens() - 1; anything else gives null instead of reading past
  // the table.
  if (type < 0 || type >= getNumTokens()) return nullptr;
  return getTokenNames()[type];
}

const char* const* EmbeddedEventExpressionGenerator::getTokenNames() const {
  return EmbeddedEventExpressionParser::vocabularyNames();
}

// ---------------------------------------------------------------- node tree

EventExpressionNode* EmbeddedEventExpressionGenerator::eventExpression(Tree tree) {
  if (!tree) noViableAlt(tree);
  // This form is accepted only at the root of the expression. Deeper down eventExpressionTree has
  // no case for it and refuses it.
  if (tree->getType() == OPTIMISEDALL) return onAllOptimisation(tree);
  return eventExpressionTree(tree);
}

// Recurses over the operators; each call returns a new node that the caller owns. Null children
// are caught by the check at the top of the next call, which is why the one-operand cases do not
// test for them.
EventExpressionNode* EmbeddedEventExpressionGenerator::eventExpressionTree(Tree tree) {
  if (!tree) noViableAlt(tree);
  switch (tree->getType()) {
    case FOLLOWBY:
    case LITERAL_or:
    case LITERAL_xor:
    case LITERAL_and: {
      const int type = tree->getType();
      Tree left = tree->getFirstChild();
      // Both operands are checked before anything is built, so a malformed node leaves no table
      // entries behind.
      if (!left || !left->getNextSibling()) noViableAlt(tree);
      // The right operand's node exists only once the left one is built, so
      // that numbering follows the text; the left is deleted when the
      // right fails.
      std::unique_ptr<EventExpressionNode> leftNode(eventExpressionTree(left));
      EventExpressionNode* rightNode = eventExpressionTree(left->getNextSibling());
      EventExpressionNode* l = leftNode.release();
      switch (type) {
        case FOLLOWBY: return new FollowbyNode(l, rightNode);
        case LITERAL_or: return new OrNode(l, rightNode);
        case LITERAL_xor: return new XorNode(l, rightNode);
        default: return new AndNode(l, rightNode);
      }
    }
    case LITERAL_all: return new AllNode(eventExpressionTree(tree->getFirstChild()));
    case LITERAL_not: return new NotNode(eventExpressionTree(tree->getFirstChild()));
    case LITERAL_wait:
    case WAITQUESTION:
    case LITERAL_within:
    case WITHINQUESTION:
    case LITERAL_at: return timer(tree);
    // The flag is passed by reference, so one helper serves both keywords and
    // eventTemplateCoassign picks the node class from whichever is set.
    case LITERAL_unmatched: return unmatchedOrCompleted(tree, inUnmatched);
    case LITERAL_completed: return unmatchedOrCompleted(tree, inCompleted);
    case COLON:
    case EVENTTEMPLATE: return eventTemplateCoassign(tree);
    default: noViableAlt(tree);
  }
}

EventExpressionNode* EmbeddedEventExpressionGenerator::onAllOptimisation(Tree tree) {
  // The template is built once as a plain node, so it takes one number and one set of table
  // entries. The repeating node is then made from it, and the plain one is deleted on return.
  match(tree, OPTIMISEDALL);
  std::unique_ptr<EventExpressionNode> plain(eventTemplateCoassign(tree->getFirstChild()));
  if (auto* leaf = dynamic_cast<EventTemplateNode*>(plain.get())) return new RepeatingEventTemplateNode(*leaf, nullptr);
  auto* wildcardLeaf = dynamic_cast<WildcardEventTemplateNode*>(plain.get());
  // Only the two plain node classes have a repeating counterpart here; another class would be an
  // unexpected tree.
  if (wildcardLeaf == nullptr) noViableAlt(tree);
  return new RepeatingWildcardEventTemplateNode(*wildcardLeaf, nullptr);
}

// Marks the single template below as unmatched or completed. The flag has to be lowered again
// before the walk goes on, or the next template would get the same node class.
EventExpressionNode* EmbeddedEventExpressionGenerator::unmatchedOrCompleted(Tree tree, bool& flag) {
  flag = true;
  EventExpressionNode* node = eventTemplateCoassign(tree->getFirstChild());
  flag = false;
  return node;
}

// Builds the node for one template, with or without a coassigned name. For a first template
// coassigned to t and a second without a name, the first gets number 0 and slot 0, the second
// number 1 and slot -1.
EventExpressionNode* EmbeddedEventExpressionGenerator::eventTemplateCoassign(Tree tree) {
  if (!tree) noViableAlt(tree);
  int32_t coassignSlot = -1;
  ZavuvivivuEventType* type = nullptr;
  Tree name;
  if (tree->getType() == EVENTTEMPLATE) {
    type = eventTemplate(tree);
  } else if (tree->getType() == COLON) {
    Tree templateTree = tree->getFirstChild();
    // This must run before the node class is chosen below, because it sets wildcardTemplate.
    type = eventTemplate(templateTree);
    name = templateTree->getNextSibling();
    match(name, IDENTIFIER);
    // The slot is the index the name will get when it is added at the end; nothing in between adds
    // names.
    coassignSlot = static_cast<int32_t>(coassignmentNames.count());
  } else {
    noViableAlt(tree);
  }
  // eventTemplate has just added one type, one volume and one bit set, so this number is also
  // their index in those tables.
  const int32_t number = templateNodeCount++;
  EventExpressionNode* node;
  if (inUnmatched) {
    node = wildcardTemplate ? static_cast<EventExpressionNode*>(new UnmatchedWildcardEventTemplateNode(number, coassignSlot))
                            : new UnmatchedEventTemplateNode(number, coassignSlot);
  } else if (inCompleted) {
    node = wildcardTemplate ? static_cast<EventExpressionNode*>(new CompletedWildcardEventTemplateNode(number, coassignSlot))
                            : new CompletedEventTemplateNode(number, coassignSlot);
  } else {
    node = wildcardTemplate ? static_cast<EventExpressionNode*>(new WildcardEventTemplateNode(number, coassignSlot))
                            : new EventTemplateNode(number, coassignSlot);
  }
  if (coassignSlot >= 0) {
    // The heap copy outlives the tree and is later released with free, which is what strdup
    // requires. Name and type are added together to keep the two tables parallel.
    char* copy = strdup(name->getText().c_str());
    if (copy == nullptr) vq_outOfMemory();
    coassignmentNames.add(copy);
    coassignmentTypes.add(type);
  }
  return node;
}

// ------------------------------------------------------------------- timers

unsigned EmbeddedEventExpressionGenerator::timerSlot(Tree duration) {
  // Taken before the add, so it is the index of the new entry. An empty duration means a
  // parameter.
  const auto slot = static_cast<unsigned>(timerDurations.count());
  if (duration) {
    timerDurations.add(floatLiteral(duration));
  } else {
    // The placeholder keeps later slots in step; the setter added next carries this slot and
    // supplies the real duration.
    timerDurations.add(0.0);
    addParameter(new PEEETimerSetter(slot), ZavuvivivuType::floatType);
  }
  return slot;
}

EventExpressionNode* EmbeddedEventExpressionGenerator::timer(Tree tree) {
  switch (tree->getType()) {
    case LITERAL_wait: return new WaitNode(timerSlot(tree->getFirstChild()));
    // An empty tree tells timerSlot that the duration is a parameter.
    case WAITQUESTION: return new WaitNode(timerSlot(Tree()));
    case LITERAL_within:
    case WITHINQUESTION: {
      Tree operand = tree->getFirstChild();
      // The child is built first, so timers and parameters inside it come before those of the
      // within itself: a wait inside a within takes slot 0 and the within slot 1.
      std::unique_ptr<EventExpressionNode> child(eventExpressionTree(operand));
      const unsigned slot = timerSlot(tree->getType() == LITERAL_within ? operand->getNextSibling() : Tree());
      return new WithinNode(slot, child.release());
    }
    case LITERAL_at: return at(tree);
    default: noViableAlt(tree);
  }
}

// Reads five mandatory fields and an optional sixth for seconds, packs their masks into one
// pattern, and returns a node that refers to the pattern by slot.
EventExpressionNode* EmbeddedEventExpressionGenerator::at(Tree tree) {
  match(tree, LITERAL_at);
  struct Field {
    unsigned size, first;
    const char* name;
  };
  // For each field the number of values and the lowest one, in the order the text gives them. Days
  // of the month are 31 values from 1, hours 24 from 0. The index in this table is used again for
  // masks and wildcards below.
  static const Field fields[] = {{60, 0, "minutes"}, {24, 0, "hours"}, {31, 1, "day of month"},
                                 {12, 1, "month"},   {7, 0, "day of week"}};
  uint64_t masks[5];
  bool wildcards[5];
  Tree field = tree->getFirstChild();
  for (unsigned i = 0; i < 5; ++i) {
    if (!field) noViableAlt(tree);
    masks[i] = atField(field, fields[i].size, fields[i].first, fields[i].name, wildcards[i]);
    field = field->getNextSibling();
  }
  TimePatternInfo info;
  if (field) {
    bool secondsWildcard = false;
    info.seconds = atField(field, 60, 0, "seconds", secondsWildcard);
  } else {
    // Without a sixth field the seconds mask has just its lowest bit set.
    info.seconds = 1;
  }
  info.minutes = masks[0];
  // The narrower types still hold every value of their field: 24 hours and 31 days in 32 bits, 12
  // months in 16, 7 weekdays in 8.
  info.hours = static_cast<uint32_t>(masks[1]);
  info.daysOfMonth = static_cast<uint32_t>(masks[2]);
  info.months = static_cast<uint16_t>(masks[3]);
  info.daysOfWeek = static_cast<uint8_t>(masks[4]);
  // Only the two day fields keep their wildcard flag beside the mask; parse passes both on to the
  // TimePattern.
  info.dowWildcard = wildcards[4];
  info.domWildcard = wildcards[2];
  const auto slot = static_cast<unsigned>(timePatterns.count());
  timePatterns.add(info);
  return new AtNode(slot);
}

uint64_t EmbeddedEventExpressionGenerator::atField(Tree tree, unsigned size, unsigned first, const char* name,
                                                   bool& wildcard) {
  match(tree, AT_FIELD);
  uint64_t mask = 0;
  wildcard = false;
  Tree item = tree->getFirstChild();
  if (!item) noViableAlt(tree);
  // Relies on the item token types being numbered in one run from AT_EXPR to AT_WILDCARD. A type
  // added inside that run would be handled as a range by the default case below. The masks of all
  // items are joined, so items for 0 and 30 select both.
  for (; item && item->getType() >= AT_EXPR && item->getType() <= AT_WILDCARD; item = item->getNextSibling()) {
    if (item->getType() == AT_WILDCARD) {
      mask |= TimePattern::wildcard(size, first, name);
      wildcard = true;
      continue;
    }
    // The pattern's own refusals are compilation errors here.
    try {
      switch (item->getType()) {
        case AT_EXPR: mask |= TimePattern::singleValue(integerLiteral(item->getFirstChild()), size, first, name); break;
        case AT_DIVISOR: mask |= TimePattern::divisor(integerLiteral(item->getFirstChild()), size, first, name); break;
        default: {
          Tree low = item->getFirstChild();
          if (!low) noViableAlt(item);
          // Read in its own statement because C++ does not fix the order in which arguments are
          // evaluated; a bad lower bound is thus reported before a bad upper one.
          const int64_t from = integerLiteral(low);
          mask |= TimePattern::range(from, integerLiteral(low->getNextSibling()), size, first, name);
          break;
        }
      }
    } catch (const CompilerException&) {
      // Already the right kind of error, so it passes unchanged; the next handler converts the
      // others and keeps their message and type.
      throw;
    } catch (const ZavuvivivuException& e) {
      throw CompilerException(e.what(), e.getType());
    }
  }
  return mask;
}

// ---------------------------------------------------------------- templates

ZavuvivivuEventType* EmbeddedEventExpressionGenerator::eventTemplate(Tree tree) {
  // These two describe the current template only. The first comparison or range turns
  // wildcardTemplate off, so a template with no fields, or with wildcards alone, keeps it on.
  namedFieldSeen = false;
  wildcardTemplate = true;
  match(tree, EVENTTEMPLATE);
  Tree typeName = tree->getFirstChild();
  ZavuvivivuEventType* type = typeidentifier(typeName);
  currentType_ = type;
  templateTypes.add(type);
  const uint32_t indexSize = type->getIndexSize();
  wildcardFields.size(indexSize);
  // Every field counts as a wildcard until markConstrained clears its bit.
  wildcardFields.setAll(true);
  const unsigned fields = type->numMembers();
  engineLog(LoggingService::DEBUG, "EmbeddedEventExpressionGenerator: EventTemplate for type %s with %u fields",
            type->getFullName().c_str(), fields);
  // Marks left by the previous template would otherwise keep its fields from being wildcarded
  // here.
  for (uint32_t r = 0; r < indexSize && r < sizeof fieldSet; ++r) fieldSet[r] = 0;
  // A type without a built index gets no volume. Such a template may still be used with wildcards;
  // constrainedVolume refuses any comparison or range on it.
  HyperVolume* volume = type->isIndexBuilt() ? new HyperVolume(type->getRoutingTable(*context), false) : nullptr;
  // Setters made for this template's parameters record this index.
  currentVolumeIndex = static_cast<uint32_t>(volumes.count());
  // A null volume is added as well, so that volumes stay parallel to templateTypes.
  volumes.add(volume);

  unsigned i = 0;
  // The bounds rely on the field token types being numbered in one run from WILDCARD to
  // NAMEDRANGE. The counter i covers positional and named fields alike.
  for (Tree field = typeName->getNextSibling(); field && field->getType() >= WILDCARD && field->getType() <= NAMEDRANGE;
       field = field->getNextSibling(), ++i) {
    // Checked before the field is handled, so getMember is not asked for a position past the last
    // member.
    if (i == fields) {
      throw ZavuvivivuException("Too many fields in event template for event " + type->getFullName(), kIllegalArgument);
    }
    eventFieldExpression(field, volume, type, i);
  }
  // A purely positional template must give all fields or none. For a type with three fields, zero
  // or three positions pass and two are refused; one position followed by a named field passes.
  if (!namedFieldSeen && i != fields && i != 0) {
    throw CompilerException(
        "Not all index-able fields specified. Use field name and comparison if only filtering some fields.",
        kIllegalArgument);
  }
  // Whatever the text left out must accept every value, so it is wildcarded now. Fields already
  // constrained are skipped, as wildcarding them would undo the constraint; so are those the text
  // wildcarded itself.
  vqtl::Vector<ZavuvivivuMember*>& indexable = type->getIndexableMembers();
  for (unsigned long k = 0; k < indexable.count(); ++k) {
    ZavuvivivuMember* member = indexable[k];
    if (fieldSet[member->routingIndex()] == 0) {
      wildcardField(volume, member);
    } else {
      engineLog(LoggingService::DEBUG, "EmbeddedEventExpressionGenerator: Not wildcarding field %u - already set",
                position(member));
    }
  }
  // Added only now, when all constrained bits have been cleared. The expression answers
  // fieldIsWildcard from this copy.
  templateWildcardFields.add(wildcardFields);
  return type;
}

ZavuvivivuEventType* EmbeddedEventExpressionGenerator::typeidentifier(Tree tree) {
  // Not null: identifier throws when a name is not found.
  NamedObject* named = identifier(tree);
  if (auto* type = dynamic_cast<ZavuvivivuEventType*>(named)) return type;
  throw ZavuvivivuException("\"" + named->getFullName() + "\" is not an event type\n", kIllegalArgument);
}

// Resolves a dotted name from the left. For a.b.Tick it looks up a in the store, then b inside a,
// then Tick inside b, and each outer part must be a namespace.
NamedObject* EmbeddedEventExpressionGenerator::identifier(Tree tree) {
  if (!tree) noViableAlt(tree);
  if (tree->getType() == IDENTIFIER) {
    const std::string name = tree->getText();
    NamedObject* found = NameStore::lookupLocked(name.c_str(), false);
    // Each template starts with its type name, and the recursion for a dotted name ends here too,
    // so this resets the duplicate check of getMember once per template.
    referencedMembers.clear();
    if (found == nullptr) throw ZavuvivivuException("\"" + name + "\" does not exist\n", "CompilerException");
    return found;
  }
  if (tree->getType() != DOT) noViableAlt(tree);
  Tree left = tree->getFirstChild();
  NamedObject* outer = identifier(left);
  Tree right = left->getNextSibling();
  match(right, IDENTIFIER);
  auto* space = dynamic_cast<NameSpace*>(outer);
  if (space == nullptr) {
    throw ZavuvivivuException("\"" + outer->getLocalName() + "\" is not a namespace\n", "CompilerException");
  }
  NamedObject* inner = space->getChild(right->getText());
  if (inner == nullptr) {
    throw ZavuvivivuException(
        "\"" + right->getText() + "\" does not exist in namespace \"" + outer->getLocalName() + "\"\n",
        "CompilerException");
  }
  return inner;
}

// -------------------------------------------------------- field expressions

void EmbeddedEventExpressionGenerator::eventFieldExpression(Tree tree, HyperVolume* volume, ZavuvivivuEventType* type,
                                                            unsigned index) {
  const int root = tree->getType();
  Comparison comparison{};
  const bool isComparison = comparisonOf(root, comparison);
  // Named forms carry their own field name, so the position in index plays no part for them.
  if (root == NAMEDWILDCARD || root == NAMEDRANGE || (isComparison && comparison.named)) {
    namedEventField(tree, volume, type);
    return;
  }
  if (root != WILDCARD && root != RANGE && !isComparison) noViableAlt(tree);
  // After a named field the position no longer says which member is meant.
  if (namedFieldSeen) {
    throw ZavuvivivuException("Can't use a positional parameter after named parameters", kIllegalArgument);
  }
  positionalEventField(tree, volume, type->getMember(index));
}

void EmbeddedEventExpressionGenerator::positionalEventField(Tree tree, HyperVolume* volume, ZavuvivivuMember* member) {
  fieldConstraint(tree, tree->getFirstChild(), volume, member);
}

void EmbeddedEventExpressionGenerator::namedEventField(Tree tree, HyperVolume* volume, ZavuvivivuEventType* type) {
  Tree name = tree->getFirstChild();
  // The operand follows the name as its sibling, so the name has to be checked before moving on.
  match(name, IDENTIFIER);
  ZavuvivivuMember* member = getMember(type, name->getText().c_str());
  fieldConstraint(tree, name->getNextSibling(), volume, member);
  // From now on positional fields are refused, and eventTemplate no longer requires every field to
  // be given.
  namedFieldSeen = true;
}

void EmbeddedEventExpressionGenerator::fieldConstraint(Tree tree, Tree operand, HyperVolume* volume,
                                                       ZavuvivivuMember* member) {
  const int root = tree->getType();
  // A wildcard leaves wildcardTemplate as it is; a range or comparison turns it off, even when its
  // value is a parameter.
  if (root == WILDCARD || root == NAMEDWILDCARD) {
    wildcard(volume, member);
  } else if (root == RANGE || root == NAMEDRANGE) {
    range(operand, volume, member);
    wildcardTemplate = false;
  } else {
    relational(tree, operand, volume, member);
    wildcardTemplate = false;
  }
}

void EmbeddedEventExpressionGenerator::wildcard(HyperVolume* volume, ZavuvivivuMember* member) {
  // A member that is itself a wildcard field has no dimension to open up, so naming it with a
  // wildcard is accepted without effect.
  if (member->isWildcard()) return;
  wildcardField(volume, member);
}

void EmbeddedEventExpressionGenerator::relational(Tree root, Tree operand, HyperVolume* volume,
                                                  ZavuvivivuMember* member) {
  Comparison comparison{};
  // The result is not tested, because eventFieldExpression has let only comparisons get this far.
  comparisonOf(root->getType(), comparison);
  if (comparison.parameter) {
    if (comparison.operation == Operation::kExactMatch) {
      checkExactField(member);
    } else {
      checkOrderingField(member);
    }
    // Called for its refusal: a parameter on a type without an index must fail now, not when a
    // value is set. The volume itself is left alone; as the field is marked constrained, the final
    // wildcard pass skips it too.
    constrainedVolume(volume, member);
    addParameter(makeSetter(comparison.operation, currentVolumeIndex, member->routingIndex()), member->type);
    return;
  }
  // Read before the operator is checked, so a literal of the wrong type is reported ahead of an
  // operator the field type does not allow.
  const ZavuvivivuValue value = literal(operand, member);
  if (comparison.operation == Operation::kExactMatch) {
    checkExactField(member);
  } else {
    checkOrderingField(member);
  }
  HyperVolume& target = constrainedVolume(volume, member);
  switch (comparison.operation) {
    case Operation::kExactMatch: exactMatchField(target, member, value); break;
    case Operation::kLessThan: lessThanMatchField(target, member, value); break;
    case Operation::kLessThanEqual: lessThanEqualMatchField(target, member, value); break;
    case Operation::kGreaterThan: greaterThanMatchField(target, member, value); break;
    default: greaterThanEqualMatchField(target, member, value); break;
  }
}

void EmbeddedEventExpressionGenerator::exactMatchField(HyperVolume& volume, ZavuvivivuMember* member,
                                                       ZavuvivivuValue operand) {
  matchField(Operation::kExactMatch, volume, member, operand);
  fieldSet[member->routingIndex()] = 1;
}

void EmbeddedEventExpressionGenerator::lessThanMatchField(HyperVolume& volume, ZavuvivivuMember* member,
                                                          ZavuvivivuValue operand) {
  matchField(Operation::kLessThan, volume, member, operand);
}

void EmbeddedEventExpressionGenerator::lessThanEqualMatchField(HyperVolume& volume, ZavuvivivuMember* member,
                                                               ZavuvivivuValue operand) {
  matchField(Operation::kLessThanEqual, volume, member, operand);
}

void EmbeddedEventExpressionGenerator::greaterThanMatchField(HyperVolume& volume, ZavuvivivuMember* member,
                                                             ZavuvivivuValue operand) {
  matchField(Operation::kGreaterThan, volume, member, operand);
}

void EmbeddedEventExpressionGenerator::greaterThanEqualMatchField(HyperVolume& volume, ZavuvivivuMember* member,
                                                                  ZavuvivivuValue operand) {
  matchField(Operation::kGreaterThanEqual, volume, member, operand);
}

void EmbeddedEventExpressionGenerator::range(Tree lower, HyperVolume* volume, ZavuvivivuMember* member) {
  // Runs once for both bounds and marks the field, so the wildcard pass leaves the range alone.
  checkRangeField(member);
  if (!lower) noViableAlt(lower);
  // The two bounds are applied one after the other to the same dimension. For [10, 20) the first
  // sets an inclusive lower bound of 10, the second an exclusive upper bound of 20.
  rangeBound(lower, volume, member);
  rangeBound(lower->getNextSibling(), volume, member);
}

void EmbeddedEventExpressionGenerator::rangeBound(Tree bound, HyperVolume* volume, ZavuvivivuMember* member) {
  if (!bound) noViableAlt(bound);
  Operation operation;
  bool parameter = false;
  switch (bound->getType()) {
    // Square brackets include the bound and round ones exclude it. The forms with a question mark
    // take the bound as a parameter, independently for each end, so one end may be fixed and the
    // other set later.
    case LBRACKET: operation = Operation::kLHS; break;
    case LPAREN: operation = Operation::kLHSExclusive; break;
    case RBRACKET: operation = Operation::kRHS; break;
    case RPAREN: operation = Operation::kRHSExclusive; break;
    case LBRACKETQUESTION: operation = Operation::kLHS, parameter = true; break;
    case LPARENQUESTION: operation = Operation::kLHSExclusive, parameter = true; break;
    case RBRACKETQUESTION: operation = Operation::kRHS, parameter = true; break;
    case RPARENQUESTION: operation = Operation::kRHSExclusive, parameter = true; break;
    default: noViableAlt(bound);
  }
  HyperVolume& target = constrainedVolume(volume, member);
  if (parameter) {
    addParameter(makeSetter(operation, currentVolumeIndex, member->routingIndex()), member->type);
    return;
  }
  const ZavuvivivuValue value = literal(bound->getFirstChild(), member);
  PEEEHyperVolumeSetter::applyOperation(operation, target, member->type, member->routingIndex(), value);
}

void EmbeddedEventExpressionGenerator::addParameter(PreparedEventExpressionSetter* setter, ZavuvivivuType* type) {
  // Both tables grow together, so entry n of each describes the same parameter, counted in the
  // order of the walk.
  setters.add(setter);
  parameterTypes.add(type);
}

// ------------------------------------------------------ checks and lookups

ZavuvivivuMember* EmbeddedEventExpressionGenerator::getMember(ZavuvivivuEventType* type, const char* name) {
  ZavuvivivuMember* member = type->getMember(name);
  if (member == nullptr) {
    throw CompilerException(std::string("No such member, ") + name + ", in event " + type->getFullName(),
                            "CompilerException");
  }
  // Constants are found by name like members, but events are matched on data members only.
  if (member->isConstant) {
    throw CompilerException(
        std::string("'") + name + "' is not a data member of event type '" + type->getFullName() + "'",
        "CompilerException");
  }
  // insert reports false when the position is already in the set, so naming a field twice in one
  // template is refused even if both constraints agree.
  if (!referencedMembers.insert(position(member)).second) {
    throw CompilerException(
        std::string("Member ") + name + " referenced multiple times in event " + type->getFullName(),
        "CompilerException");
  }
  return member;
}

namespace {

void checkField(ZavuvivivuMember* member, bool allowed, const char* wildcardMessage, const char* typeMessage) {
  // The wildcard refusal comes first, as it is the more exact reason; allowed is false for such a
  // member as well.
  if (member->isWildcard()) throw CompilerException(std::string(wildcardMessage) + member->name + "'", kIllegalArgument);
  if (!allowed) throw CompilerException(typeMessage + member->type->getFullName() + "'", kIllegalArgument);
}

}  // namespace

// Sets two records: fieldSet keeps the final pass in eventTemplate from wildcarding the field, and
// the cleared bit makes fieldIsWildcard answer false for it.
void EmbeddedEventExpressionGenerator::markConstrained(ZavuvivivuMember* member) {
  fieldSet[member->routingIndex()] = 1;
  if (member->routingIndex() < wildcardFields.size()) wildcardFields.set(member->routingIndex(), false);
}

void EmbeddedEventExpressionGenerator::checkExactField(ZavuvivivuMember* member) {
  // The short circuit means the type is not asked about matching when the member is a wildcard
  // field. The ordering and range checks do the same.
  checkField(member, !member->isWildcard() && member->type->allowExactMatch(),
             "Exact matches(=) are not permitted on wildcard field '",
             "Exact matches (=) are not permitted on fields of type '");
  markConstrained(member);
}

void EmbeddedEventExpressionGenerator::checkOrderingField(ZavuvivivuMember* member) {
  checkField(member, !member->isWildcard() && member->type->allowOrderingMatch(),
             "Relational operators (<,>,<=,>=) are not permitted on wildcard field '",
             "Relational operators (<,>,<=,>=) are not permitted on fields of type '");
  markConstrained(member);
  engineLog(LoggingService::DEBUG, "EmbeddedEventExpressionGenerator: Ordering match on field %u", position(member));
}

void EmbeddedEventExpressionGenerator::checkRangeField(ZavuvivivuMember* member) {
  checkField(member, !member->isWildcard() && member->type->allowRangeMatch(),
             "Ranges are not permitted on wildcard field '", "Ranges are not permitted on fields of type '");
  markConstrained(member);
}

void EmbeddedEventExpressionGenerator::checkWildcardField(ZavuvivivuMember* member) {
  // Marks the field as dealt with but leaves its wildcard bit set, unlike markConstrained. The
  // final pass then does not wildcard it a second time.
  if (!member->isWildcard()) fieldSet[member->routingIndex()] = 1;
}

void EmbeddedEventExpressionGenerator::wildcardField(HyperVolume* volume, ZavuvivivuMember* member) {
  checkWildcardField(member);
  // The mark above is made even without a volume; only the opening of the dimension needs one.
  if (member->isWildcard() || volume == nullptr) return;
  engineLog(LoggingService::DEBUG, "EmbeddedEventExpressionGenerator: Wildcarding field %u", position(member));
  // How a dimension is opened to all values depends on the field's type, so the type does it.
  member->type->wildcardEventExpImpl(*volume, member->routingIndex());
}

// The one place where a missing volume turns into an error. Comparisons and ranges must go through
// it before they use a reference to the volume.
HyperVolume& EmbeddedEventExpressionGenerator::constrainedVolume(HyperVolume* volume, ZavuvivivuMember*) {
  if (volume == nullptr) {
    throw CompilerException(
        "Event type " + currentType_->getFullName() + " has no match index; its fields cannot be constrained",
        kIllegalArgument);
  }
  return *volume;
}

// ----------------------------------------------------------------- literals

ZavuvivivuValue EmbeddedEventExpressionGenerator::literal(Tree tree, ZavuvivivuMember* member) {
  if (!tree) noViableAlt(tree);
  // Always throws, so the return after each call is reached only with a matching type.
  auto refuse = [&](const char* prefix) {
    throw CompilerException(std::string(prefix) + member->name + ", of type " + member->type->getFullName(),
                            kIllegalArgument);
  };
  ZavuvivivuType* fieldType = member->type;
  switch (tree->getType()) {
    case LPAREN: {
      // In a literal this token opens a location, while in rangeBound it marks an exclusive lower
      // bound. The object is registered for deletion inside location, so a refusal on the next
      // line does not leak it.
      ZavuvivivuEvent* value = location(tree);
      if (fieldType != ZavuvivivuType::locationType) refuse("Can't use location literal in field ");
      return ZavuvivivuValue::fromObject(value);
    }
    case LITERAL_false:
      if (fieldType != ZavuvivivuType::boolType) refuse("Can't use 'false' literal in field ");
      return ZavuvivivuValue::fromBool(false);
    case LITERAL_true:
      if (fieldType != ZavuvivivuType::boolType) refuse("Can't use 'true' literal in field ");
      return ZavuvivivuValue::fromBool(true);
    case STRING: {
      if (fieldType != ZavuvivivuType::stringType) refuse("Can't use string literal in field ");
      const std::string quoted = tree->getText();
      // Drops the surrounding quotes: a three-character token with one letter between quotes gives
      // substr(1, 1), the letter. The length test keeps the subtraction from wrapping below zero.
      const std::string inner = quoted.size() >= 2 ? quoted.substr(1, quoted.size() - 2) : std::string();
      char* raw = escapedToRawString(inner.c_str());
      ZavuvivivuString* value = ZavuvivivuString::create(raw, ZavuvivivuObjectBase::nullArgs, false);
      std::free(raw);
      // Kept so that the destructor can release it, since the returned value does not.
      stringLiterals.add(value);
      return ZavuvivivuValue::fromObject(value);
    }
    case FLOATMINUS:
    case FLOAT: {
      const double value = floatLiteral(tree);
      if (fieldType != ZavuvivivuType::floatType) refuse("Can't use float literal in field ");
      return ZavuvivivuValue::fromFloat(value);
    }
    case MINUS:
    case INTEGER: {
      const int64_t value = integerLiteral(tree);
      if (fieldType != ZavuvivivuType::integerType) refuse("Can't use integer literal in field ");
      return ZavuvivivuValue::fromInt(value);
    }
    default: noViableAlt(tree);
  }
}

double EmbeddedEventExpressionGenerator::floatLiteral(Tree tree) {
  if (!tree) noViableAlt(tree);
  // The sign is a node of its own above the number: for -2.5 the child gives 2.5, which is negated
  // here.
  if (tree->getType() == FLOATMINUS) return -floatLiteral(tree->getFirstChild());
  match(tree, FLOAT);
  return Platform::char8ToFloat64(tree->getText().c_str(), nullptr);
}

int64_t EmbeddedEventExpressionGenerator::integerLiteral(Tree tree) {
  if (!tree) noViableAlt(tree);
  // The subtraction is done unsigned because signed overflow is undefined in C++. For a child of 7
  // it gives 2^64 - 7, which converts to -7.
  if (tree->getType() == MINUS) {
    // Negation wraps (the lowest integer negates to itself).
    return static_cast<int64_t>(0ull - static_cast<uint64_t>(integerLiteral(tree->getFirstChild())));
  }
  match(tree, INTEGER);
  return Platform::char8ToInt64(tree->getText().c_str(), nullptr, false);
}

// Builds a location from four coordinates. Each is read by floatLiteral, so whole numbers without
// a decimal form are refused and a missing coordinate ends in noViableAlt.
ZavuvivivuEvent* EmbeddedEventExpressionGenerator::location(Tree tree) {
  match(tree, LPAREN);
  double corners[4];
  Tree coordinate = tree->getFirstChild();
  for (double& corner : corners) {
    corner = floatLiteral(coordinate);
    coordinate = coordinate->getNextSibling();
  }
  ZavuvivivuEvent* value = ZavuvivivuLocation::factory(ZavuvivivuObjectBase::nullArgs);
  // Registered before its coordinates are set, so the destructor frees it whatever happens next.
  locationLiterals.add(value);
  ZavuvivivuLocation::set(value, {corners[0], corners[1], corners[2], corners[3]});
  return value;
}

}  // namespace com::veloq::zavuvivivu
