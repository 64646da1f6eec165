// RecoveredSlot: the slot a recovered cell is read into, as the recovery's
// checks of a damaged row see it: the type the slot is declared with (which
// says what it admits, ZavuvivivuType::admitsRecovered) and the slot's name
// for a refusal ("Field 0 of the Box event 12").
//
// The name is made only when a cell is refused: the slot keeps the caller's
// callable, not its text, so that reading valid rows builds no text. The
// callable is borrowed: a slot lives no longer than the expression that
// makes it, as an argument of the read.
//
//   getValue(cell, kind, args, recovered,
//            RecoveredSlot(type, [&] { return "Element " + std::to_string(i); }));
//
// Thread safety: none; the thread that recovers.
#ifndef VQENGINE_RUNTIME_RECOVEREDSLOT_H
#define VQENGINE_RUNTIME_RECOVEREDSLOT_H

#include <string>

namespace com::veloq::zavuvivivu {

class ZavuvivivuType;

namespace persistence {

class RecoveredSlot {
 public:
  // A slot of type declared; name() calls namer, a callable giving the
  // slot's name as a std::string.
  template <typename Namer>
  RecoveredSlot(ZavuvivivuType* declared, const Namer& namer)
      : declared_(declared),
        namer_(&namer),
        name_([](const void* n) -> std::string { return (*static_cast<const Namer*>(n))(); }) {}

  ZavuvivivuType* declared() const { return declared_; }
  // The slot's name, made now.
  std::string name() const { return name_(namer_); }

 private:
  ZavuvivivuType* declared_;
  const void* namer_;
  std::string (*name_)(const void*);
};

}  // namespace persistence
}  // namespace com::veloq::zavuvivivu

#endif
