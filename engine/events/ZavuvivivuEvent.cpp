#include "events/ZavuvivivuEvent.h"

#include <cstring>
#include <new>
#include <string>

#include "events/EventParserOffsetException.h"
#include "events/ZavuvivivuEventType.h"
#include "types/ZavuvivivuException.h"
#include "types/ZavuvivivuMember.h"
#include "types/ParseString.h"

namespace com::veloq::zavuvivivu {

static_assert(sizeof(ZavuvivivuEvent) % alignof(ZavuvivivuValue) == 0, "slots follow the event aligned");

namespace {

// Whether values of type are object values the event owns.
bool holdsObject(ZavuvivivuType* type) { return !type->isPrimitive; }

}  // namespace

void* ZavuvivivuEvent::operator new(std::size_t size, unsigned numFields) {
  return ::operator new(size + static_cast<std::size_t>(numFields) * sizeof(ZavuvivivuValue));
}

void ZavuvivivuEvent::operator delete(void* block, unsigned) { ::operator delete(block); }

void ZavuvivivuEvent::operator delete(void* block) { ::operator delete(block); }

ZavuvivivuEvent::ZavuvivivuEvent(ZavuvivivuEventType* type, const CorrObjBaseConstructorArgs& args)
    : ZavuvivivuObjectBaseGC(type, args, true), numFields_(type->numMembers()) {
  std::memset(static_cast<void*>(slots()), 0, numFields_ * sizeof(ZavuvivivuValue));
}

ZavuvivivuEvent* ZavuvivivuEvent::factory(ZavuvivivuEventType* type, const CorrObjBaseConstructorArgs& args) {
  return new (type->numMembers()) ZavuvivivuEvent(type, args);
}

ZavuvivivuEventType* ZavuvivivuEvent::getEventType() const { return static_cast<ZavuvivivuEventType*>(getType()); }

void ZavuvivivuEvent::factory(ZavuvivivuEventType* type, ZavuvivivuValue& out, ZavuvivivuType::StringParseArgs& args) {
  ZavuvivivuType::StringParseArgs::NestingGuard nesting(args);
  ZavuvivivuEvent* event = factory(type, args.constructorArgs);
  out.o = event;
  args.addAlias(event);
  const char* const start = *args.cursor;
  const char* pos = start;
  const char* member = "";
  try {
    pos = visitors::ParseString::EventString::skip(pos);
    const std::string& name = type->getFullName();
    if (strncmp(pos, name.c_str(), name.size()) != 0) {
      throw ZavuvivivuException("Event type name doesn't match", "ParseException");
    }
    pos = visitors::ParseString::EventString::skip(pos + name.size());
    if (*pos != '(') throw ZavuvivivuException("Unable to find starting bracket '(' for event", "ParseException");
    ++pos;
    ZavuvivivuType::StringParseArgs fieldArgs = args;
    fieldArgs.cursor = &pos;
    unsigned n = event->numFields_;
    for (unsigned i = 0; i < n; ++i) {
      ZavuvivivuMember* field = type->getMember(i);
      member = field->name != nullptr ? field->name : "";
      field->type->parse(event->slot(i), fieldArgs);
      pos = visitors::ParseString::EventString::skip(pos);
      if (i + 1 < n) {
        if (*pos != ',') throw ZavuvivivuException("Unable to find next comma ','", "ParseException");
        ++pos;
      }
    }
    member = "";
    pos = visitors::ParseString::EventString::skip(pos);
    if (*pos != ')') throw ZavuvivivuException("Unable to find terminating bracket ')'", "ParseException");
    *args.cursor = pos + 1;
  } catch (const EventParserOffsetException& e) {
    throw EventParserOffsetException(e.what(), e.getType(), e.getOffset() + static_cast<int>(pos - start),
                                     e.getMember());
  } catch (const ZavuvivivuException& e) {
    throw EventParserOffsetException(e.what(), e.getType(), static_cast<int>(pos - start), member);
  }
}

const char* ZavuvivivuEvent::getTransTypeDesc() const {
  switch (transType_) {
    case kRouted:
      return "routed";
    case kRoutedExternal:
      return "routed external";
    case kEnqueued:
      return "enqueued";
    case kEnqueuedTo:
      return "enqueued-to";
    case kExternal:
      return "external";
    default:
      return "unknown";
  }
}

void ZavuvivivuEvent::setIndexRecursively(unsigned index) {
  if (getIndex() == index) return;
  checkWalkDepth(index == 0);
  setIndex(index);
  ZavuvivivuEventType* type = getEventType();
  for (unsigned i = 0; i < numFields_; ++i) {
    ZavuvivivuObjectBase* held = slot(i).o;
    if (held != nullptr && holdsObject(type->getMemberType(i))) held->setIndexRecursively(index);
  }
}

ZavuvivivuObjectBase* ZavuvivivuEvent::copyAcyclic(const CorrObjBaseConstructorArgs& args) {
  checkWalkDepth();
  ZavuvivivuEventType* type = getEventType();
  ZavuvivivuEvent* copy = factory(type, args);
  copy->transType_ = transType_;
  for (unsigned i = 0; i < numFields_; ++i) {
    ZavuvivivuObjectBase* held = slot(i).o;
    if (held != nullptr && holdsObject(type->getMemberType(i))) {
      copy->slot(i).o = held->copyAcyclic(args);
    } else {
      copy->slot(i) = slot(i);
    }
  }
  return copy;
}

void ZavuvivivuEvent::deepDeleteImpl() {
  if (getIndex() == kDeleting) return;
  checkWalkDepth();
  setIndex(kDeleting);
  ZavuvivivuEventType* type = getEventType();
  for (unsigned i = 0; i < numFields_; ++i) {
    ZavuvivivuObjectBase* held = slot(i).o;
    if (held != nullptr && holdsObject(type->getMemberType(i))) held->deepDeleteImpl();
  }
  deleteAfterWalk(this);
}

void ZavuvivivuEvent::estimateSizeCount(memprofiler::ObjectCounter&) {}

void ZavuvivivuEvent::execute(Context*) {
  if (getOwner() == nullptr) deepDelete();
}

void ZavuvivivuEvent::toString(StringBuffer& out) {
  ZavuvivivuValue self;
  self.o = this;
  getType()->toString(self, out, true, nullptr);
}

}  // namespace com::veloq::zavuvivivu
