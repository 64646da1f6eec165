#include "types/ZavuvivivuChannelType.h"

#include <string>

#include "connectivity/data_t.h"
#include "connectivity/get.h"
#include "connectivity/map_t.h"
#include "execution/MThread.h"
#include "persistence/PersistInterface.h"
#include "runtime/Schema.h"
#include "types/EntryVisitors.h"
#include "types/NamedObject.h"
#include "types/ZavuvivivuAnyType.h"
#include "types/ZavuvivivuContext.h"
#include "runtime/ZavuvivivuException.h"
#include "types/ZavuvivivuRoutine.h"
#include "types/ZavuvivivuString.h"
#include "vqtl/Hash.h"

namespace com::veloq::zavuvivivu {

namespace conn = com::tarnwell::connectivity10_11_1;
using persistence::ObjectHeader;
using persistence::PersistInterface;
using persistence::Schema;
using Channel = ZavuvivivuChannel;

ZavuvivivuType* ZavuvivivuType::channelType = nullptr;

namespace {

Channel* channelOf(ZavuvivivuValue v) { return static_cast<Channel*>(v.o); }

// The member a channel shows: the context of a context channel, else the
// name.
Channel::Field shownField(Channel* channel) { return channel->isContext() ? Channel::kContext : Channel::kName; }
const char* shownKey(Channel* channel) {
  return channel->isContext() ? Channel::contextFieldName : Channel::channelFieldName;
}

// Hands the one entry of a channel to visitor.
template <class Visitor>
void visitEntry(ZavuvivivuValue v, Visitor&& visitor, const CorrObjBaseConstructorArgs& args) {
  if (v.o == nullptr) return;
  Channel* channel = channelOf(v);
  Channel::Field field = shownField(channel);
  visitor.setEntry(ZavuvivivuValue::fromObject(ZavuvivivuString::create(shownKey(channel), args, false)),
                   channel->field(field), Channel::fieldType(field));
}

// The hash combination of channels: two plain shifts, not a rotation.
uint64_t combine(uint64_t s, uint64_t v) { return ((s << 13) | (s >> 19)) ^ v; }

// The arguments of a nested read in the structured form: everything but
// the message-id information, which belongs to the enclosing event.
ZavuvivivuType::DataParseArgs withoutMessageId(const ZavuvivivuType::DataParseArgs& args,
                                               const ZavuvivivuType::data_t& datum) {
  ZavuvivivuType::DataParseArgs inner = args.nested(datum);
  inner.depth = args.depth;
  inner.messageId = nullptr;
  inner.messageIdPath = nullptr;
  inner.messageIdPosition = 0;
  return inner;
}

bool isText(const ZavuvivivuType::data_t& datum) {
  return datum.type() == trw_string || datum.type() == trw_borrowed_string;
}

}  // namespace

ZavuvivivuChannelType::ZavuvivivuChannelType()
    : TypeScaffold(NamedObject::getTerminalName(kQualifiedName), NamedObject::createParent(kQualifiedName), true) {
  isComparable = true;
  isParsable = true;
  isRoutable = true;
  isSendable = true;
}

ZavuvivivuChannelType::~ZavuvivivuChannelType() { table.reset(); }

void ZavuvivivuChannelType::initialiseMethods() {
  ZavuvivivuType* one[] = {this};
  ZavuvivivuType* byName[] = {this, ZavuvivivuType::stringType};
  ZavuvivivuType* byContext[] = {this, ZavuvivivuType::contextType};
  const unsigned* none = ZavuvivivuRoutine::noEscapes;
  implementStaticMethod<&Channel::Methods::constructorName>("::init::", byName, 2, this, false, none, none, none);
  implementStaticMethod<&Channel::Methods::constructorContext>("::init::", byContext, 2, this, false, none, none,
                                                               none);
  implementMethod<&Channel::Methods::empty>("empty", one, 1, ZavuvivivuType::boolType, false, none, none, none);
  addMethod(getToStringMethod(this));
  addMethod(getHashMethod(this));
  addMethod(getParseMethod(this));
  addMethod(getCanParseMethod(this));
  implementMethod<&MethodImplementor<Channel>::clone_method>("clone", one, 1, this, true, none, none, none);
}

void ZavuvivivuChannelType::initPersistenceSchema() {
  PersistInterface* store = PersistInterface::singleton;
  if (store == nullptr || !store->isEnabled() || table != nullptr) return;
  // A channel's rows refer to its context value's row: without that table
  // the context would come back lost.
  ZavuvivivuType::contextType->initPersistenceSchema();
  Schema schema(getFullName(), persistence::OBJECT_HEADER);
  schema.addUserColumn("+isContext", persistence::BOOLEAN);
  schema.addUserColumn("+channelName", persistence::STRING);
  schema.addUserColumn("+context", persistence::REFERENCE);
  table = store->openTable<ObjectHeader>(schema, {}, false);
}

bool ZavuvivivuChannelType::equalImpl(ZavuvivivuValue a, ZavuvivivuValue b) {
  if (a.o == b.o) return true;
  if (a.o == nullptr || b.o == nullptr) return false;
  Channel* x = channelOf(a);
  Channel* y = channelOf(b);
  return x->isContext() == y->isContext() &&
         ZavuvivivuType::contextType->equalImpl(x->field(Channel::kContext), y->field(Channel::kContext)) &&
         ZavuvivivuType::stringType->equalImpl(x->field(Channel::kName), y->field(Channel::kName));
}

uint64_t ZavuvivivuChannelType::hashImpl(ZavuvivivuValue v) {
  if (v.o == nullptr) return 0;
  Channel* channel = channelOf(v);
  uint64_t h = vqtl::murmurHash64A8(channel->isContext() ? 1 : 0);
  h = combine(h, ZavuvivivuType::stringType->hashImpl(channel->field(Channel::kName)));
  return combine(h, ZavuvivivuType::contextType->hashImpl(channel->field(Channel::kContext)));
}

int ZavuvivivuChannelType::compareImpl(ZavuvivivuValue a, ZavuvivivuValue b) {
  if (a.o == b.o) return 0;
  if (a.o == nullptr) return -1;
  if (b.o == nullptr) return 1;
  Channel* x = channelOf(a);
  Channel* y = channelOf(b);
  if (x->isContext() != y->isContext()) return x->isContext() ? 1 : -1;
  if (int c = ZavuvivivuType::contextType->compareImpl(x->field(Channel::kContext), y->field(Channel::kContext))) {
    return c;
  }
  return ZavuvivivuType::stringType->compareImpl(x->field(Channel::kName), y->field(Channel::kName));
}

void ZavuvivivuChannelType::parse(ZavuvivivuValue& out, StringParseArgs& args) {
  if (handleParseRepititions(args, out, true)) return;
  Channel* channel = Channel::makeDefault(args.constructorArgs);
  out.o = channel;
  args.addAlias(channel);
  visitors::ParseString reader(args);
  channel->applyVisitor(reader);
}

ZavuvivivuType::data_t ZavuvivivuChannelType::toData(ZavuvivivuValue v, unsigned* backRefCounter,
                                                      const DataSerialiseArgs& args) {
  if (v.o == nullptr) return data_t();
  Channel* channel = channelOf(v);
  const bool asContext = channel->isContext() && channel->getContext() != nullptr;
  if (!args.structuredForms) {
    if (asContext) return data_t(kContextPlaceholder);
    return ZavuvivivuType::stringType->toData(channel->field(Channel::kName), backRefCounter, args);
  }
  conn::map_t map;
  if (args.typeTagged) map.set_name(getFullName().c_str());
  const Channel::Field field = asContext ? Channel::kContext : Channel::kName;
  map.maybe_insert(std::pair<data_t, data_t>(
      data_t(asContext ? Channel::contextFieldName : Channel::channelFieldName),
      Channel::fieldType(field)->toData(channel->field(field), backRefCounter, args)));
  return data_t(std::move(map));
}

void ZavuvivivuChannelType::parse(ZavuvivivuValue& out, DataParseArgs& args) {
  if (!args.structuredForms) {
    if (args.datum.empty() && args.emptyIsDefault) {
      out.o = Channel::makeDefault(args.args);
      return;
    }
    ZavuvivivuValue name;
    ZavuvivivuType::stringType->parse(name, args);
    Channel* channel = Channel::makeDefault(MThread::getCorrObjConsArgs(args.args.owner));
    channel->setName(name);
    out.o = channel;
    return;
  }
  try {
    ZavuvivivuValue member;
    bool asContext = false;
    auto read = [&](ZavuvivivuType* type, const data_t& datum) {
      DataParseArgs inner = withoutMessageId(args, datum);
      type->parse(member, inner);
      asContext = type == ZavuvivivuType::contextType;
    };
    if (isText(args.datum)) {
      read(ZavuvivivuType::stringType, args.datum);
    } else {
      const conn::map_t& map = conn::get<conn::map_t>(args.datum);
      if (map.find(data_t("contextId")) != map.end()) {
        read(ZavuvivivuType::contextType, args.datum);
      } else if (auto entry = map.find(data_t(Channel::channelFieldName)); entry != map.end()) {
        read(ZavuvivivuType::stringType, entry->second);
      } else if (auto entry = map.find(data_t(Channel::contextFieldName)); entry != map.end()) {
        read(ZavuvivivuType::contextType, entry->second);
      } else {
        throw ZavuvivivuException("Incoming map does not contain a value for channel or context ", "ParseException");
      }
    }
    Channel* channel = Channel::makeDefault(MThread::getCorrObjConsArgs(args.args.owner));
    if (asContext) {
      channel->setContext(member);
    } else {
      channel->setName(member);
    }
    out.o = channel;
  } catch (const std::exception& e) {
    out.o = nullptr;
    throw ZavuvivivuException(std::string("Unable to parse channel: ") + e.what(), "ParseException");
  }
}

ZavuvivivuValue ZavuvivivuChannelType::getEntry(const ZavuvivivuValue& obj, const ZavuvivivuValue& key,
                                                const CorrObjBaseConstructorArgs& args) {
  auto* text = dynamic_cast<ZavuvivivuString*>(key.o);
  if (text == nullptr) {
    throw ZavuvivivuException("Type mismatch: key cannot be converted to string", "IllegalArgumentException");
  }
  std::string name = text->getText();
  if (obj.o != nullptr && name == shownKey(channelOf(obj))) {
    Channel* channel = channelOf(obj);
    Channel::Field field = shownField(channel);
    return ZavuvivivuAnyType::boxIfNeeded(channel->field(field), Channel::fieldType(field), args);
  }
  throw ZavuvivivuException("Cannot find key '" + name + "'", "IllegalArgumentException");
}

void ZavuvivivuChannelType::getEntries(const ZavuvivivuValue& obj, ZavuvivivuSequence* out,
                                       const CorrObjBaseConstructorArgs& args) {
  visitEntry(obj, visitors::GetEntries(obj.o, out, args), args);
}

void ZavuvivivuChannelType::getKeys(const ZavuvivivuValue& obj, ZavuvivivuSequence* out,
                                    const CorrObjBaseConstructorArgs& args) {
  visitEntry(obj, visitors::GetKeys(obj.o, out, args), args);
}

void ZavuvivivuChannelType::getTypes(const ZavuvivivuValue& obj, ZavuvivivuSequence* out,
                                     const CorrObjBaseConstructorArgs& args) {
  visitEntry(obj, visitors::GetTypes(obj.o, out, args), args);
}

void ZavuvivivuChannelType::getFieldNames(const ZavuvivivuValue& obj, ZavuvivivuSequence* out,
                                          const CorrObjBaseConstructorArgs& args) {
  visitEntry(obj, visitors::GetFieldNames(obj.o, out, args), args);
}

void ZavuvivivuChannelType::getFieldValues(const ZavuvivivuValue& obj, ZavuvivivuSequence* out,
                                           const CorrObjBaseConstructorArgs& args) {
  visitEntry(obj, visitors::GetFieldValues(obj.o, out, args), args);
}

}  // namespace com::veloq::zavuvivivu
