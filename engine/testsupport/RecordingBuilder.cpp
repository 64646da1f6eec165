/*
 * Turns code-generation calls into lines of text that a test can compare, and generates no code.
 * An operation with a result normally goes through made(), which takes the next value number; one
 * without goes straight to emit(), which puts the current block's name in front of the line.
 * Values and blocks are plain numbers, so operands are printed, not checked. The lines of all
 * builders go to one list for the whole process, which outlives the builders and grows until
 * clearRecord(). A caller picks the block with start(), SetInsertPoint() or restoreIP() before it
 * records operations there.
 */
#include "testsupport/RecordingBuilder.h"

#include <mutex>

#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuMethod.h"
#include "types/ZavuvivivuRoutine.h"
#include "types/ZavuvivivuType.h"
#include "types/ZavuvivivuTypeDependent.h"

namespace com::veloq::zavuvivivu::testsupport {

namespace {

// Guards the shared list only. A builder's own counters, block names and current block have no
// lock, so a single builder must not be used by two threads at once. The mutex is not recursive:
// code that holds it must not call emit().
std::mutex recordMutex;
// A local static is built on first use, so the list is ready whenever the first builder writes.
// Callers hold recordMutex while they use the reference.
std::vector<std::string>& records() {
  static std::vector<std::string> lines;
  return lines;
}

// A null pointer is written as "null", here and in the two helpers below, so tests can leave out
// types, owners and actions. A missing value reads "none" instead.
std::string typeName(const ZavuvivivuType* type) { return type != nullptr ? type->getLocalName() : "null"; }
std::string ownerName(ZavuvivivuTypeDependent* owner) { return owner != nullptr ? owner->getLocalName() : "null"; }
std::string actionName(const ZavuvivivuAction* action) { return action != nullptr ? action->getName() : "null"; }

}  // namespace

RecordingBuilder::RecordingBuilder() = default;
// Leaves a last line, under whichever block is current, so that the record shows when the builder
// was destroyed relative to other work.
RecordingBuilder::~RecordingBuilder() { emit("~builder"); }

// The copy is made under the lock, so the caller can read it while other builders go on writing.
std::vector<std::string> RecordingBuilder::record() {
  std::lock_guard<std::mutex> lock(recordMutex);
  return records();
}

// Empties the lines only. A builder that is still alive keeps its counters and blocks, so its next
// value continues the old numbering rather than starting again.
void RecordingBuilder::clearRecord() {
  std::lock_guard<std::mutex> lock(recordMutex);
  records().clear();
}

void RecordingBuilder::emit(const std::string& line) {
  std::lock_guard<std::mutex> lock(recordMutex);
  records().push_back(blockNames_[static_cast<size_t>(current_)] + ": " + line);
}

// The caller has built the text before the number is taken, so operands show earlier numbers. With
// values_ at 4, made("checkEmpty(%2)") writes "%5 = checkEmpty(%2)" and returns id 5. Numbers
// belong to one builder, so two builders can both write a %5.
RecordingValue RecordingBuilder::made(const std::string& what) {
  Value v{++values_};
  emit(name(v) + " = " + what);
  return v;
}

// Id 0 is kept for the absent value. Blocks have no such case: the id is used directly as an
// index, and must come from this builder.
std::string RecordingBuilder::name(Value v) const { return v.id == 0 ? "none" : "%" + std::to_string(v.id); }
std::string RecordingBuilder::name(BasicBlock b) const { return blockNames_[static_cast<size_t>(b.id)]; }

// The edge counts as absent only when both ids are 0. Otherwise both parts are printed: block
// f.catch with value 7 gives "exc=f.catch/%7", and with value 0 "exc=f.catch/none".
std::string RecordingBuilder::edge(BasicBlock excBlock, Value excValue) const {
  if (excBlock.id == 0 && excValue.id == 0) return "exc=none";
  return "exc=" + name(excBlock) + "/" + name(excValue);
}

// Keeps the order of the arguments. Ids 2 and 5 give "[%2, %5]", and no values give "[]".
std::string RecordingBuilder::list(const Values& values) const {
  std::string out = "[";
  for (size_t i = 0; i < values.size(); ++i) out += (i == 0 ? "" : ", ") + name(values[i]);
  return out + "]";
}

// Only sets the flag of the current block; the caller has already written the line. Nothing clears
// a flag again, and emit() does not look at it, so lines can still be added to a finished block.
void RecordingBuilder::terminate() { terminated_[static_cast<size_t>(current_)] = true; }

void RecordingBuilder::setCurrentObject(ZOwner* type) { emit("setCurrentObject(" + ownerName(type) + ")"); }

// The map owns the new object and the caller only borrows the pointer. Since the object is held by
// a unique_ptr, its address stays the same while the map grows.
RecordingAction* RecordingBuilder::createAction(ZAction* action) {
  auto made = std::make_unique<Action>();
  made->name = actionName(action);
  // Takes a number from the same counter as made(), but without a "%n =" line of its own. With the
  // counter at 0, the action's first value is %1 and the next result is %2.
  made->first = Value{++values_};
  Action* native = made.get();
  // A second call for the same action replaces the entry and destroys the earlier object, which
  // ends the life of pointers to it. getAction() reuses the entry instead.
  actions_[action] = std::move(made);
  emit("createAction(" + native->name + ") first " + name(native->first));
  return native;
}

// Looks the action up by its address. The first request for an unknown action writes a
// createAction line and uses up a value number; later requests write nothing. The order of first
// uses is therefore visible in the record.
RecordingAction* RecordingBuilder::getAction(ZAction* action) {
  auto it = actions_.find(action);
  return it != actions_.end() ? it->second.get() : createAction(action);
}

// Needs a non-null native, whose name goes into the line.
void RecordingBuilder::start(Action* native, int line) {
  // createBlock() does not move the current block, so its line still carries the name of the block
  // before. Only after current_ changes does the start line appear under the new entry block: for
  // action f it begins "f.entry: start(f".
  const BasicBlock entry = createBlock("entry", native);
  current_ = entry.id;
  emit("start(" + native->name + ", line " + std::to_string(line) + ")");
}

// Hands back the value chosen in createAction(). It writes no line and takes no number, so asking
// repeatedly does not alter the record.
RecordingValue RecordingBuilder::firstArg(Action* native) { return native != nullptr ? native->first : Value{}; }

// Remembers the block alone, not a position within it; after a restore, new lines simply follow at
// the end of the record.
RecordingInsertPoint RecordingBuilder::saveIP() { return InsertPoint{current_}; }

void RecordingBuilder::restoreIP(InsertPoint ip) {
  // Set before the line is written, so that the prefix names the restored block. The line has no
  // argument for that reason.
  current_ = ip.block;
  emit("restoreIP");
}

// Names the block after its action, for example f.entry, or ?.entry when native is null. Names
// need not be unique; blocks are told apart by id, but the record shows only the name.
RecordingBlock RecordingBuilder::createBlock(const char* blockName, Action* native) {
  blockNames_.push_back((native != nullptr ? native->name : std::string("?")) + "." + blockName);
  // Grows together with blockNames_, because one id indexes both lists.
  terminated_.push_back(false);
  // The id is the index of the entry just added: three names after the push give id 2.
  const BasicBlock block{static_cast<int>(blockNames_.size()) - 1};
  // Has to follow the push, since name() reads the new entry.
  emit("createBlock(" + name(block) + ")");
  return block;
}

// As in restoreIP(), the line already belongs to the new block. The block's termination flag stays
// as it was, so going back to a finished block still reports it as finished.
void RecordingBuilder::SetInsertPoint(BasicBlock block) {
  current_ = block.id;
  emit("SetInsertPoint");
}

RecordingBlock RecordingBuilder::GetInsertBlock() { return BasicBlock{current_}; }
// Asks about the current block only, and leaves no trace in the record.
bool RecordingBuilder::isInsertBlockTerminated() { return terminated_[static_cast<size_t>(current_)]; }

// The line is written in the block being left. The current block does not follow the branch, so
// the caller still has to call SetInsertPoint() for the target.
void RecordingBuilder::CreateBr(BasicBlock block) {
  emit("br " + name(block));
  terminate();
}

// The target for true comes first: "condbr %3 ? f.then : f.else". One flag is set, for the block
// that branches, and neither target is touched.
void RecordingBuilder::CreateCondBr(Value condition, BasicBlock ifTrue, BasicBlock ifFalse) {
  emit("condbr " + name(condition) + " ? " + name(ifTrue) + " : " + name(ifFalse));
  terminate();
}

void RecordingBuilder::actionReturnVoid(Value first) {
  emit("actionReturnVoid(" + name(first) + ")");
  terminate();
}

// Both kinds of return end the current block just as a branch does, so isInsertBlockTerminated()
// answers true afterwards.
void RecordingBuilder::actionReturn(Value first, Value value) {
  emit("actionReturn(" + name(first) + ", " + name(value) + ")");
  terminate();
}

// Takes a number whether or not the callee returns anything, because the callee is asked only for
// its name. The exception edge is just text: the call neither ends the block nor writes a branch
// to excBlock.
RecordingValue RecordingBuilder::callAction(ZAction* caller, int line, Value first, ZAction* callee,
                                            const Values& args, BasicBlock excBlock, Value excValue) {
  return made("callAction(" + actionName(caller) + ", line " + std::to_string(line) + ", " + name(first) + ", " +
              actionName(callee) + ", " + list(args) + ", " + edge(excBlock, excValue) + ")");
}

// Records the same fields as callAction() under another word, so a test can tell which kind of
// call was chosen.
RecordingValue RecordingBuilder::CreateOtherCall(ZAction* caller, int line, Value first, ZAction* callee,
                                                 const Values& args, BasicBlock excBlock, Value excValue) {
  return made("CreateOtherCall(" + actionName(caller) + ", line " + std::to_string(line) + ", " + name(first) +
              ", " + actionName(callee) + ", " + list(args) + ", " + edge(excBlock, excValue) + ")");
}

// The method comes first here, ahead of the caller, unlike in the two calls above.
RecordingValue RecordingBuilder::callMethod(ZavuvivivuMethod* method, ZAction* caller, int line, Value first,
                                            const Values& args, BasicBlock excBlock, Value excValue) {
  return made("callMethod(" + (method != nullptr ? method->getName() : std::string("null")) + ", " +
              actionName(caller) + ", line " + std::to_string(line) + ", " + name(first) + ", " + list(args) + ", " +
              edge(excBlock, excValue) + ")");
}

void RecordingBuilder::die(Value first) {
  emit("die(" + name(first) + ")");
}

void RecordingBuilder::print(Value value) { emit("print(" + name(value) + ")"); }

void RecordingBuilder::log(Value first, ZOwner* type, int level, Value value) {
  emit("log(" + name(first) + ", " + ownerName(type) + ", " + std::to_string(level) + ", " + name(value) + ")");
}

RecordingValue RecordingBuilder::iflog(Value first, ZOwner* type, int level) {
  return made("iflog(" + name(first) + ", " + ownerName(type) + ", " + std::to_string(level) + ")");
}

// Gives no value. The edge is the only sign in the record of where a failed check would go.
void RecordingBuilder::sequenceCheckExpectedSize(Value sequence, unsigned size, Value first, ZAction* caller,
                                                 int line, BasicBlock excBlock, Value excValue) {
  emit("sequenceCheckExpectedSize(" + name(sequence) + ", " + std::to_string(size) + ", " + name(first) + ", " +
       actionName(caller) + ", line " + std::to_string(line) + ", " + edge(excBlock, excValue) + ")");
}

// This overload has an index known in advance and prints it bare, as 2. The overload that takes a
// Value prints %2, so the record shows which one was called.
RecordingValue RecordingBuilder::sequenceLoad(ZType* type, Value sequence, unsigned index, Value first,
                                              ZAction* caller, int line, BasicBlock excBlock, Value excValue) {
  return made("sequenceLoad(" + typeName(type) + ", " + name(sequence) + ", " + std::to_string(index) + ", " +
              name(first) + ", " + actionName(caller) + ", line " + std::to_string(line) + ", " +
              edge(excBlock, excValue) + ")");
}

RecordingValue RecordingBuilder::castCheck(ZType* type, Value value, Value first, ZAction* caller, int line,
                                           BasicBlock excBlock, Value excValue) {
  return made("castCheck(" + typeName(type) + ", " + name(value) + ", " + name(first) + ", " + actionName(caller) +
              ", line " + std::to_string(line) + ", " + edge(excBlock, excValue) + ")");
}

// The field is recorded by position and is not compared with the type.
RecordingValue RecordingBuilder::eventLoad(ZType* type, Value object, unsigned field) {
  return made("eventLoad(" + typeName(type) + ", " + name(object) + ", " + std::to_string(field) + ")");
}

void RecordingBuilder::eventStore(ZType* type, Value first, Value object, unsigned field, Value value) {
  emit("eventStore(" + typeName(type) + ", " + name(first) + ", " + name(object) + ", " + std::to_string(field) +
       ", " + name(value) + ")");
}

// Each load takes a new number, even from the same slot. The builder does not remember what
// storeLocal() put there, so a test follows the data by slot number.
RecordingValue RecordingBuilder::loadLocal(Action* native, unsigned slot) {
  return made("loadLocal(" + (native != nullptr ? native->name : std::string("null")) + ", " + std::to_string(slot) +
              ")");
}

void RecordingBuilder::storeLocal(Action* native, unsigned slot, Value value) {
  emit("storeLocal(" + (native != nullptr ? native->name : std::string("null")) + ", " + std::to_string(slot) + ", " +
       name(value) + ")");
}

// Values and types are printed as two separate lists. Their lengths are not compared, so a
// mismatch shows up in the line instead of failing here.
void RecordingBuilder::stackStore(Action* native, unsigned cacheSlot, unsigned offset, const Values& values,
                                  const std::vector<ZType*>& types) {
  std::string typeList;
  for (size_t i = 0; i < types.size(); ++i) typeList += (i == 0 ? "" : ", ") + typeName(types[i]);
  emit("stackStore(" + (native != nullptr ? native->name : std::string("null")) + ", cache " +
       std::to_string(cacheSlot) + ", at " + std::to_string(offset) + ", " + list(values) + ", [" + typeList + "])");
}

// Writes one line and takes one number for each value loaded, where stackStore() writes a single
// line for the group. A count of 0 writes nothing and returns an empty list.
RecordingBuilder::Values RecordingBuilder::stackLoad(Action* native, unsigned cacheSlot, unsigned offset,
                                                     unsigned count, const std::vector<ZType*>& cacheTypes) {
  Values loaded;
  for (unsigned i = 0; i < count; ++i) {
    // The type is looked up by position in the whole cache, not by i. With offset 2, count 2 and
    // three cache types, the loads are at 2 and 3; the first shows the third type, and the second
    // lies past the end and shows "null".
    const unsigned position = offset + i;
    loaded.push_back(made("stackLoad(" + (native != nullptr ? native->name : std::string("null")) + ", cache " +
                          std::to_string(cacheSlot) + ", at " + std::to_string(position) + ", " +
                          typeName(position < cacheTypes.size() ? cacheTypes[position] : nullptr) + ")"));
  }
  return loaded;
}

RecordingValue RecordingBuilder::loadGlobal(ZOwner* owner, Value first, unsigned index) {
  return made("loadGlobal(" + ownerName(owner) + ", " + name(first) + ", " + std::to_string(index) + ")");
}

// The stored value stands before the index, so the index is the last field here as in
// loadGlobal().
void RecordingBuilder::storeGlobal(ZOwner* owner, Value first, Value value, unsigned index) {
  emit("storeGlobal(" + ownerName(owner) + ", " + name(first) + ", " + name(value) + ", " + std::to_string(index) +
       ")");
}

// Constants are not shared: asking for the same number twice gives two values and two lines. The
// same holds for the float and bool forms.
RecordingValue RecordingBuilder::getInt64(int64_t v) { return made("int " + std::to_string(v)); }
// std::to_string writes six decimals, so 0.5 is recorded as "float 0.500000". Constants that
// differ only beyond the sixth decimal look the same in the record.
RecordingValue RecordingBuilder::getFloat64(double v) { return made("float " + std::to_string(v)); }
RecordingValue RecordingBuilder::getBool(bool b) { return made(b ? "true" : "false"); }

// The member appears by its index, not by its name, or as "null" if there is none.
RecordingValue RecordingBuilder::getConstant(ZType* type, ZOwner* owner, ZavuvivivuMember* member) {
  return made("constant(" + typeName(type) + ", " + ownerName(owner) + ", " +
              (member != nullptr ? std::to_string(member->index) : std::string("null")) + ")");
}

RecordingValue RecordingBuilder::castFromZavuvivivuValue(ZType* type, Value value) {
  return made("castFromZavuvivivuValue(" + typeName(type) + ", " + name(value) + ")");
}

// Unlike getConstant(), this takes the index directly and also records the first value.
RecordingValue RecordingBuilder::getContextConstant(ZType* type, ZOwner* owner, unsigned index, Value first) {
  return made("getContextConstant(" + typeName(type) + ", " + ownerName(owner) + ", " + std::to_string(index) + ", " +
              name(first) + ")");
}

// A conversion gives a new number each way. Converting %3 gives, say, %4, and converting that back
// gives %5, not %3 again.
RecordingValue RecordingBuilder::castToZavuvivivuValue(ZType* type, Value value) {
  return made("castToZavuvivivuValue(" + typeName(type) + ", " + name(value) + ")");
}

// --- expressions ---

RecordingBlock RecordingBuilder::makeBlock(const char* blockName, Action* native) {
  // Adds to the same two lists as createBlock(), so blocks from either method share one series of
  // ids. Only the word in the record differs.
  blockNames_.push_back((native != nullptr ? native->name : std::string("?")) + "." + blockName);
  terminated_.push_back(false);
  const BasicBlock block{static_cast<int>(blockNames_.size()) - 1};
  emit("makeBlock(" + name(block) + ")");
  return block;
}

// Records the moment the block is added and changes no state. The current block stays where it is
// until SetInsertPoint() is called.
void RecordingBuilder::addBlock(BasicBlock block) { emit("addBlock(" + name(block) + ")"); }

// The count is only recorded. It is not compared with the number of addIncoming() calls that
// follow. A count of 2 and the name "and" give: phi 2 "and".
RecordingValue RecordingBuilder::CreateBoolPHI(unsigned count, const char* phiName) {
  return made("phi " + std::to_string(count) + " \"" + phiName + "\"");
}

// The block argument says where the value arrives from. The line's prefix is still the current
// block, which is normally the one that holds the phi.
void RecordingBuilder::addIncoming(Value phi, Value value, BasicBlock block) {
  emit("addIncoming(" + name(phi) + ", " + name(value) + ", " + name(block) + ")");
}

// The operator word is copied into the line as given and must not be null. Nothing is computed:
// binary("add", a, b) on ids 1 and 2 records "add(%1, %2)".
RecordingValue RecordingBuilder::binary(const char* op, Value a, Value b) {
  return made(std::string(op) + "(" + name(a) + ", " + name(b) + ")");
}

RecordingValue RecordingBuilder::unary(const char* op, Value a) { return made(std::string(op) + "(" + name(a) + ")"); }

std::string RecordingBuilder::at(ZAction* caller, int line, Value first) const {
  return actionName(caller) + ", line " + std::to_string(line) + ", " + name(first);
}

RecordingValue RecordingBuilder::stringCat(Value first, Value a, Value b) {
  return made("stringCat(" + name(first) + ", " + name(a) + ", " + name(b) + ")");
}

// Division and modulus carry a line and an exception edge, which binary() has no room for. The
// operands are only named, so a zero divisor is recorded like any other value.
RecordingValue RecordingBuilder::integerDivision(ZAction* caller, int line, Value first, Value a, Value b,
                                                 BasicBlock excBlock, Value excValue) {
  return made("integerDivision(" + at(caller, line, first) + ", " + name(a) + ", " + name(b) + ", " +
              edge(excBlock, excValue) + ")");
}

RecordingValue RecordingBuilder::integerModulus(ZAction* caller, int line, Value first, Value a, Value b,
                                                BasicBlock excBlock, Value excValue) {
  return made("integerModulus(" + at(caller, line, first) + ", " + name(a) + ", " + name(b) + ", " +
              edge(excBlock, excValue) + ")");
}

RecordingValue RecordingBuilder::referenceEqual(Value a, Value b, ZAction* caller, int line, Value first,
                                                BasicBlock excBlock, Value excValue) {
  return made("referenceEqual(" + name(a) + ", " + name(b) + ", " + at(caller, line, first) + ", " +
              edge(excBlock, excValue) + ")");
}

RecordingValue RecordingBuilder::getTmpCVArrayEntry(Action* native, unsigned slot) {
  return made("getTmpCVArrayEntry(" + (native != nullptr ? native->name : std::string("null")) + ", " +
              std::to_string(slot) + ")");
}

RecordingValue RecordingBuilder::CreateLoad(Value slot) { return made("load(" + name(slot) + ")"); }

// Prints the catch block and the slot separately instead of through edge(). A missing slot
// therefore reads "slot none", and the pair never shrinks to "exc=none".
RecordingValue RecordingBuilder::referenceCompare(Value a, Value b, ZAction* caller, int line, Value first,
                                                  BasicBlock catchBlock, Value slot) {
  return made("referenceCompare(" + name(a) + ", " + name(b) + ", " + at(caller, line, first) + ", catch " +
              name(catchBlock) + ", slot " + name(slot) + ")");
}

// Gives no value and leaves the block open, so the lines after it stay under the same block name.
void RecordingBuilder::checkCompareException(Value value, ZAction* caller, int line, Value first,
                                             BasicBlock excBlock, Value excValue) {
  emit("checkCompareException(" + name(value) + ", " + at(caller, line, first) + ", " + edge(excBlock, excValue) +
       ")");
}

// Has no caller, line or edge, unlike castCheck(), so the record shows which of the two casts can
// raise an exception.
RecordingValue RecordingBuilder::castOpt(ZType* type, Value value, Value first) {
  return made("castOpt(" + typeName(type) + ", " + name(value) + ", " + name(first) + ")");
}

RecordingValue RecordingBuilder::getCurrentTime(Value first) { return made("getCurrentTime(" + name(first) + ")"); }

// The routine is shown by name and self as a value, which reads "none" for id 0.
RecordingValue RecordingBuilder::createClosure(Value first, ZType* actionType, ZavuvivivuRoutine* routine,
                                               Value self) {
  return made("createClosure(" + name(first) + ", " + typeName(actionType) + ", " +
              (routine != nullptr ? routine->getName() : std::string("null")) + ", " + name(self) + ")");
}

RecordingValue RecordingBuilder::sequenceLoad(ZType* type, Value sequence, Value index, Value first,
                                              ZAction* caller, int line, BasicBlock excBlock, Value excValue) {
  return made("sequenceLoad(" + typeName(type) + ", " + name(sequence) + ", " + name(index) + ", " +
              at(caller, line, first) + ", " + edge(excBlock, excValue) + ")");
}

RecordingValue RecordingBuilder::dictionaryLoad(ZType* type, Value dictionary, Value key, Value first,
                                                ZAction* caller, int line, BasicBlock excBlock, Value excValue) {
  return made("dictionaryLoad(" + typeName(type) + ", " + name(dictionary) + ", " + name(key) + ", " +
              at(caller, line, first) + ", " + edge(excBlock, excValue) + ")");
}

// Only builds the text; the three store methods below pass it to emit() and differ in nothing but
// the operator word. The key is a value in each case, so a sequence index also appears in the %n
// form.
std::string RecordingBuilder::store(const char* op, ZType* type, Value first, Value container, Value key,
                                    Value value, ZAction* caller, int line, BasicBlock excBlock,
                                    Value excValue) const {
  return std::string(op) + "(" + typeName(type) + ", " + name(first) + ", " + name(container) + ", " + name(key) +
         ", " + name(value) + ", " + actionName(caller) + ", line " + std::to_string(line) + ", " +
         edge(excBlock, excValue) + ")";
}

void RecordingBuilder::sequenceStore(ZType* type, Value first, Value sequence, Value key, Value value,
                                     ZAction* caller, int line, BasicBlock excBlock, Value excValue) {
  emit(store("sequenceStore", type, first, sequence, key, value, caller, line, excBlock, excValue));
}

void RecordingBuilder::dictionaryStore(ZType* type, Value first, Value dictionary, Value key, Value value,
                                       ZAction* caller, int line, BasicBlock excBlock, Value excValue) {
  emit(store("dictionaryStore", type, first, dictionary, key, value, caller, line, excBlock, excValue));
}

// The operator word is the only trace of the duplicate check. The builder keeps no keys and does
// not compare them, so storing the same key twice just gives two lines.
void RecordingBuilder::dictionaryStoreCheckDupKey(ZType* type, Value first, Value dictionary, Value key,
                                                  Value value, ZAction* caller, int line, BasicBlock excBlock,
                                                  Value excValue) {
  emit(store("dictionaryStoreCheckDupKey", type, first, dictionary, key, value, caller, line, excBlock, excValue));
}

// The callee is a value here, not a known action, so the line shows its number and its type where
// callAction() shows a name.
RecordingValue RecordingBuilder::dynamicCall(ZAction* caller, int line, Value first, ZType* type, Value callee,
                                             const Values& args, BasicBlock excBlock, Value excValue) {
  return made("dynamicCall(" + at(caller, line, first) + ", " + typeName(type) + ", " + name(callee) + ", " +
              list(args) + ", " + edge(excBlock, excValue) + ")");
}

RecordingValue RecordingBuilder::defaultConstructor(Value first, ZType* type) {
  return made("defaultConstructor(" + name(first) + ", " + typeName(type) + ")");
}
// --- statements ---

std::string RecordingBuilder::raised(ZAction* caller, int line, BasicBlock excBlock, Value excValue) const {
  return actionName(caller) + ", line " + std::to_string(line) + ", " + edge(excBlock, excValue);
}

// Records the slot under its own word, so that asking for the storage cannot be mistaken for a
// loadLocal().
RecordingValue RecordingBuilder::localStorage(Action* native, unsigned slot) {
  return made("localStorage(" + (native != nullptr ? native->name : std::string("null")) + ", " +
              std::to_string(slot) + ")");
}

RecordingValue RecordingBuilder::checkEmpty(Value value) { return made("checkEmpty(" + name(value) + ")"); }

RecordingValue RecordingBuilder::unpackValue(ZType* type, Value value) {
  return made("unpackValue(" + typeName(type) + ", " + name(value) + ")");
}

RecordingValue RecordingBuilder::isType(ZType* type, Value value) {
  return made("isType(" + typeName(type) + ", " + name(value) + ")");
}

void RecordingBuilder::unmatchedSwitchAny(Value first, Value value, ZAction* caller, int line, BasicBlock excBlock,
                                          Value excValue) {
  emit("unmatchedSwitchAny(" + name(first) + ", " + name(value) + ", " + raised(caller, line, excBlock, excValue) + ")");
  // Control does not continue after an unmatched value, so the block ends even if the edge names a
  // handler. No branch line to that handler is written; the edge text is its only mention.
  terminate();
}

void RecordingBuilder::throwValue(Value first, Value value, ZAction* caller, int line, BasicBlock excBlock,
                                  Value excValue) {
  emit("throwValue(" + name(first) + ", " + name(value) + ", " + raised(caller, line, excBlock, excValue) + ")");
  // A throw ends the block in the same way. Code that asks isInsertBlockTerminated() next will see
  // that it needs no closing branch.
  terminate();
}

// Uses the plain binary() form, without an edge: the test of an index gives a value and is not
// recorded as able to raise.
RecordingValue RecordingBuilder::sequenceValidIndex(Value sequence, Value index) {
  return binary("sequenceValidIndex", sequence, index);
}

// Gives no value and does not end the block; the new action is shown by name, with its arguments
// as a list.
void RecordingBuilder::spawn(Value first, ZAction* spawned, const Values& args, ZAction* caller, int line,
                             BasicBlock excBlock, Value excValue) {
  emit("spawn(" + name(first) + ", " + actionName(spawned) + ", " + list(args) + ", " +
       raised(caller, line, excBlock, excValue) + ")");
}

// The target context stands before the action's name, which sets this line apart from spawn() by
// its fields as well as by its word.
void RecordingBuilder::spawnTo(Value first, Value context, ZAction* spawned, const Values& args, ZAction* caller,
                               int line, BasicBlock excBlock, Value excValue) {
  emit("spawnTo(" + name(first) + ", " + name(context) + ", " + actionName(spawned) + ", " + list(args) + ", " +
       raised(caller, line, excBlock, excValue) + ")");
}

// A channel with id 0 is written as "none".
void RecordingBuilder::emitEvent(Value first, Value value, Value channel, ZAction* caller, int line,
                                 BasicBlock excBlock, Value excValue) {
  emit("emitEvent(" + name(first) + ", " + name(value) + ", " + name(channel) + ", " +
       raised(caller, line, excBlock, excValue) + ")");
}

void RecordingBuilder::emitString(Value first, Value value, Value channel, ZAction* caller, int line,
                                  BasicBlock excBlock, Value excValue) {
  emit("emitString(" + name(first) + ", " + name(value) + ", " + name(channel) + ", " +
       raised(caller, line, excBlock, excValue) + ")");
}

void RecordingBuilder::route(Value first, Value value, ZAction* caller, int line, BasicBlock excBlock,
                             Value excValue) {
  emit("route(" + name(first) + ", " + name(value) + ", " + raised(caller, line, excBlock, excValue) + ")");
}

void RecordingBuilder::send(const char* operation, Value first, Value event, Value target, bool transient,
                            ZAction* caller, int line, BasicBlock excBlock, Value excValue) {
  emit(std::string(operation) + "(" + name(first) + ", " + name(event) + ", " + name(target) + ", " +
       (transient ? "transient" : "copied") + ", " + raised(caller, line, excBlock, excValue) + ")");
}

void RecordingBuilder::enqueue(Value value) { emit("enqueue(" + name(value) + ")"); }

// Carries neither a line nor an edge, unlike sequenceStore(), so an append is recorded as unable
// to raise.
void RecordingBuilder::sequenceAppend(ZType* type, Value first, Value sequence, Value element) {
  emit("sequenceAppend(" + typeName(type) + ", " + name(first) + ", " + name(sequence) + ", " + name(element) + ")");
}

// --- listeners and streams ---

namespace {

// "<caller>, line <n>, <first>, <owner>, <index>, <values>" of the listener
// operations.
std::string listenerArgs(const std::string& caller, int line, const std::string& first, const std::string& owner,
                         unsigned index, const std::string& values) {
  return caller + ", line " + std::to_string(line) + ", " + first + ", " + owner + ", " + std::to_string(index) +
         ", " + values;
}

}  // namespace

// Gives no value, so later lines have no number by which to refer to this listener. The named
// forms below return one.
void RecordingBuilder::anonymousEventExpression(ZAction* caller, int line, Value first, ZOwner* owner,
                                                unsigned index, const Values& values, BasicBlock excBlock,
                                                Value excValue) {
  emit("anonymousEventExpression(" +
       listenerArgs(actionName(caller), line, name(first), ownerName(owner), index, list(values)) + ", " +
       edge(excBlock, excValue) + ")");
}

RecordingValue RecordingBuilder::namedEventExpression(ZAction* caller, int line, Value first, ZOwner* owner,
                                                      unsigned index, const Values& values, BasicBlock excBlock,
                                                      Value excValue) {
  return made("namedEventExpression(" +
              listenerArgs(actionName(caller), line, name(first), ownerName(owner), index, list(values)) + ", " +
              edge(excBlock, excValue) + ")");
}

// The slot is printed between the values and the edge. It is only named here: no storeLocal line
// is written for it.
RecordingValue RecordingBuilder::localNamedEventExpression(ZAction* caller, int line, Value first, ZOwner* owner,
                                                           unsigned index, const Values& values, unsigned slot,
                                                           BasicBlock excBlock, Value excValue) {
  return made("localNamedEventExpression(" +
              listenerArgs(actionName(caller), line, name(first), ownerName(owner), index, list(values)) + ", " +
              std::to_string(slot) + ", " + edge(excBlock, excValue) + ")");
}

// Takes the line number late in its parameters, but listenerArgs() still prints it second, so the
// stream and listener lines share one layout.
RecordingValue RecordingBuilder::createStream(ZAction* caller, Value first, ZOwner* owner, unsigned index,
                                              ZType* streamType, const Values& values, int line, BasicBlock excBlock,
                                              Value excValue) {
  return made("createStream(" +
              listenerArgs(actionName(caller), line, name(first), ownerName(owner), index, list(values)) + ", " +
              typeName(streamType) + ", " + edge(excBlock, excValue) + ")");
}

RecordingValue RecordingBuilder::createStreamQuery(ZAction* caller, Value first, ZOwner* owner, unsigned index,
                                                   const std::vector<ZType*>& streamTypes, const Values& inputs,
                                                   int line, BasicBlock excBlock, Value excValue) {
  std::string types;
  // Types are separated by spaces, not commas, inside their brackets: A and B give "[A B]". No
  // types give "[]", and a null type adds "null".
  for (ZType* type : streamTypes) types += (types.empty() ? "" : " ") + typeName(type);
  return made("createStreamQuery(" +
              listenerArgs(actionName(caller), line, name(first), ownerName(owner), index, list(inputs)) + ", [" +
              types + "], " + edge(excBlock, excValue) + ")");
}

// The three from operations record neither a line nor an edge, so they do not use listenerArgs().
void RecordingBuilder::anonymousFrom(ZAction* caller, Value first, ZOwner* owner, unsigned index, Value stream) {
  emit("anonymousFrom(" + actionName(caller) + ", " + name(first) + ", " + ownerName(owner) + ", " +
       std::to_string(index) + ", " + name(stream) + ")");
}

RecordingValue RecordingBuilder::namedFrom(ZAction* caller, Value first, ZOwner* owner, unsigned index,
                                           Value stream) {
  return made("namedFrom(" + actionName(caller) + ", " + name(first) + ", " + ownerName(owner) + ", " +
              std::to_string(index) + ", " + name(stream) + ")");
}

// The slot comes last, after the stream, and is recorded without being written to.
RecordingValue RecordingBuilder::localNamedFrom(ZAction* caller, Value first, ZOwner* owner, unsigned index,
                                                Value stream, unsigned slot) {
  return made("localNamedFrom(" + actionName(caller) + ", " + name(first) + ", " + ownerName(owner) + ", " +
              std::to_string(index) + ", " + name(stream) + ", " + std::to_string(slot) + ")");
}

}  // namespace com::veloq::zavuvivivu::testsupport
