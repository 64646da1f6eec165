#include "types/ZavuvivivuChannel.h"

#include <string>

#include "execution/MThread.h"
#include "runtime/RecoveredSlot.h"
#include "runtime/Schema.h"
#include "types/ZavuvivivuChannelType.h"
#include "types/ZavuvivivuContext.h"
#include "types/ZavuvivivuString.h"

namespace com::veloq::zavuvivivu {

const char* const ZavuvivivuChannel::channelFieldName = "channel";
const char* const ZavuvivivuChannel::contextFieldName = "context";

namespace {

ZavuvivivuChannel* channelOf(ZavuvivivuValue v) { return static_cast<ZavuvivivuChannel*>(v.o); }

}  // namespace

ZavuvivivuChannel::ZavuvivivuChannel(ZavuvivivuType* type, const visitors::Initialise& v) : ObjectScaffold(type, v) {
  if (!v.withDefaults) return;
  for (unsigned i = 0; i < kFieldCount; ++i) fieldType(i)->initialise(fields_[i], v.args);
}

ZavuvivivuChannel::ZavuvivivuChannel(ZavuvivivuChannel* source, const visitors::CopyAcyclic& v)
    : ObjectScaffold(source, v), isContext_(source->isContext_) {
  for (unsigned i = 0; i < kFieldCount; ++i) fields_[i] = source->fields_[i];
}

ZavuvivivuChannel::ZavuvivivuChannel(ZavuvivivuChannel* source, const visitors::CopyShape& v)
    : ObjectScaffold(source, v), isContext_(source->isContext_) {
  for (unsigned i = 0; i < kFieldCount; ++i) fields_[i] = source->fields_[i];
}

ZavuvivivuChannel::ZavuvivivuChannel(ZavuvivivuChannel* source, const visitors::CopyForCC& v)
    : ObjectScaffold(source, v), isContext_(source->isContext_) {
  for (unsigned i = 0; i < kFieldCount; ++i) fields_[i] = source->fields_[i];
}

ZavuvivivuChannel::ZavuvivivuChannel(ZavuvivivuType* type, const visitors::RecoveryCreation& v)
    : ObjectScaffold(type, v) {}

ZavuvivivuChannel* ZavuvivivuChannel::makeDefault(const CorrObjBaseConstructorArgs& args) {
  return MakeInstance<ZavuvivivuChannel>(ZavuvivivuType::channelType, visitors::Initialise(args));
}

ZavuvivivuChannel* ZavuvivivuChannel::factory(ZavuvivivuString* name, MThread* owner) {
  ZavuvivivuChannel* channel = makeDefault(MThread::getCorrObjConsArgs(owner));
  channel->setName(ZavuvivivuValue::fromObject(name));
  return channel;
}

ZavuvivivuChannel* ZavuvivivuChannel::factory(ZavuvivivuContext* context, MThread* owner) {
  ZavuvivivuChannel* channel = makeDefault(MThread::getCorrObjConsArgs(owner));
  channel->setContext(ZavuvivivuValue::fromObject(context));
  return channel;
}

ZavuvivivuString* ZavuvivivuChannel::getName() const { return static_cast<ZavuvivivuString*>(fields_[kName].o); }

ZavuvivivuContext* ZavuvivivuChannel::getContext() const {
  return static_cast<ZavuvivivuContext*>(fields_[kContext].o);
}

void ZavuvivivuChannel::setName(ZavuvivivuValue name) {
  fields_[kName] = name;
  isContext_ = false;
}

void ZavuvivivuChannel::setContext(ZavuvivivuValue context) {
  fields_[kContext] = context;
  isContext_ = true;
}

bool ZavuvivivuChannel::empty() const {
  return isContext_ && (getContext() == nullptr || getContext()->getContextId() == 0);
}

ZavuvivivuType* ZavuvivivuChannel::fieldType(unsigned i) {
  return i == kName ? ZavuvivivuType::stringType : ZavuvivivuType::contextType;
}

void ZavuvivivuChannel::applyVisitor(visitors::ToString& v) {
  v.out << ZavuvivivuChannelType::kQualifiedName << "(";
  const unsigned shown = isContext_ ? kContext : kName;
  v.valueType = fieldType(shown);
  v.writeValue(fields_[shown]);
  v.out << ")";
}

void ZavuvivivuChannel::applyVisitor(visitors::ParseString& v) {
  v.eventString.skipSpaces();
  v.eventString.expect((std::string(ZavuvivivuChannelType::kQualifiedName) + "(").c_str());
  ZavuvivivuValue member;
  if (v.eventString.peek() == '"') {
    v.valueType = ZavuvivivuType::stringType;
    v.parseValue(member);
    setName(member);
  } else {
    v.valueType = ZavuvivivuType::contextType;
    v.parseValue(member);
    setContext(member);
  }
  v.eventString.skipSpaces();
  v.eventString.expect(')');
}

void ZavuvivivuChannel::writeRow(persistence::TypedValuesImpl<8, 1>& row) {
  row.checkSize(3);
  row.setValue(0, static_cast<unsigned>(persistence::BOOLEAN), ZavuvivivuValue::fromBool(isContext_));
  row.setValue(1, static_cast<unsigned>(persistence::STRING), fields_[kName]);
  row.setValue(2, static_cast<unsigned>(persistence::REFERENCE), fields_[kContext]);
}

void ZavuvivivuChannel::readRow(const persistence::TypedValuesImpl<8, 1>& row,
                                persistence::RecoveredObjects* recovered) {
  const CorrObjBaseConstructorArgs args = MThread::getCorrObjConsArgs(getOwner());
  auto cell = [&](unsigned i) {
    return persistence::TypedValuesImpl<8, 1>::getValue(row[i], row.kindOf(i), args, recovered);
  };
  isContext_ = row.size() > 0 && cell(0).asBool();
  fields_[kName] = row.size() > 1 ? cell(1) : ZavuvivivuValue();
  // A context cell naming another object would be followed as a context.
  fields_[kContext] = row.size() > 2 ? persistence::TypedValuesImpl<8, 1>::getValue(
                                           row[2], row.kindOf(2), args, recovered,
                                           persistence::RecoveredSlot(fieldType(kContext), [] {
                                             return std::string("The context of a ") +
                                                    ZavuvivivuChannelType::kQualifiedName;
                                           }))
                                     : ZavuvivivuValue();
  // A member the row leaves null reads as its type's default.
  for (unsigned i = 0; i < kFieldCount; ++i) {
    if (fields_[i].o == nullptr) fieldType(i)->initialise(fields_[i], args);
  }
}

ZavuvivivuValue ZavuvivivuChannel::Methods::constructorName(MThread* instance, ZavuvivivuValue* args) {
  return ZavuvivivuValue::fromObject(factory(static_cast<ZavuvivivuString*>(args[0].o), instance));
}

ZavuvivivuValue ZavuvivivuChannel::Methods::constructorContext(MThread* instance, ZavuvivivuValue* args) {
  return ZavuvivivuValue::fromObject(factory(static_cast<ZavuvivivuContext*>(args[0].o), instance));
}

ZavuvivivuValue ZavuvivivuChannel::Methods::empty(MThread*, ZavuvivivuValue* args) {
  return ZavuvivivuValue::fromBool(channelOf(args[0])->empty());
}

}  // namespace com::veloq::zavuvivivu
