// ExceptionTable: reading the language-specific data area (LSDA) that the
// compiler writes beside each native function with landing pads, as the
// personality routine of native ROZ code (NativeExceptions.h) needs it:
//
//   header      landing-pad base encoding (0xff: omitted, else one value,
//               read and ignored: landing pads count from the function's
//               start), type-table encoding (0xff: no type table, else a
//               ULEB128 offset from after itself to the table's end),
//               call-site encoding and the ULEB128 length of the table
//   call sites  start, length and landing pad (call-site encoding,
//               relative to the function's start) and a ULEB128 action
//               (0: none, else 1 + offset into the action table)
//   actions     SLEB128 filter (above 0: a type-table index) and SLEB128
//               displacement to the next record, counted from the
//               displacement's own position (0 ends the chain)
//   type table  entries in the type-table encoding, entry n lying n entry
//               sizes before the table's end
//
// Type-table entries are read by their encoding, whatever the relocation
// model and code model of the code: position-independent code writes them
// pc-relative and indirect, static code as absolute addresses.
//
//   LSDA lsda(static_cast<const uint8_t*>(_Unwind_GetLanguageSpecificData(context)));
//   for (LSDA::CallSite site; lsda.nextCallSite(site);) {
//     for (LSDA::ActionChain chain = lsda.actions(site.action); chain.next();) use(chain.filter());
//   }
//
// An encoding outside the DWARF exception-header forms that compilers write
// for these tables aborts the process: the tables are the engine's own
// compiled code, never outside input.
//
// Thread safety: reads immutable tables; an LSDA object belongs to one
// caller.
#ifndef VQENGINE_NATIVE_EXCEPTIONTABLE_H
#define VQENGINE_NATIVE_EXCEPTIONTABLE_H

#include <cstddef>
#include <cstdint>

namespace com::veloq {

namespace ExceptionEncoding {
// DWARF exception-header pointer encodings: the value format in the low
// four bits, the application in bits 4 to 6, indirection in bit 7.
constexpr uint8_t kOmit = 0xff;
constexpr uint8_t kAbsolute = 0x00;
constexpr uint8_t kULEB128 = 0x01;
constexpr uint8_t kUData2 = 0x02;
constexpr uint8_t kUData4 = 0x03;
constexpr uint8_t kUData8 = 0x04;
constexpr uint8_t kSLEB128 = 0x09;
constexpr uint8_t kSData2 = 0x0a;
constexpr uint8_t kSData4 = 0x0b;
constexpr uint8_t kSData8 = 0x0c;
constexpr uint8_t kPCRelative = 0x10;
constexpr uint8_t kIndirect = 0x80;

// Reads an unsigned or signed LEB128 number at p and moves p past it.
uint64_t readULEB128(const uint8_t*& p);
int64_t readSLEB128(const uint8_t*& p);
// Reads one value in encoding at p and moves p past it: kOmit reads
// nothing and gives 0; pc-relative adds the address the value was read at;
// indirect then loads the 8-byte word at the result. Other formats or
// applications abort the process.
uintptr_t readEncodedPointer(const uint8_t*& p, uint8_t encoding);
// The bytes a value of the encoding's fixed-size format takes; aborts for
// LEB128 formats and unsupported ones (type-table entries must have a size).
std::size_t fixedSize(uint8_t encoding);
}  // namespace ExceptionEncoding

class LSDA {
 public:
  struct CallSite {
    uintptr_t start = 0;
    uintptr_t length = 0;
    uintptr_t landingPad = 0;
    uint64_t action = 0;
    // Whether offset (of the instruction, from the function's start) lies
    // in [start, start + length).
    bool covers(uintptr_t offset) const { return offset >= start && offset - start < length; }
  };

  // The chain of action records that a call-site record's action value
  // starts; next() steps to the first record and then along the chain.
  class ActionChain {
   public:
    ActionChain(const uint8_t* first) : next_(first) {}
    // Moves to the next record; false when the chain has ended.
    bool next();
    int64_t filter() const { return filter_; }

   private:
    const uint8_t* next_;
    int64_t filter_ = 0;
  };

  // Reads the header of the area at data.
  explicit LSDA(const uint8_t* data);

  // The length in bytes of the call-site table (0: the function has no
  // call sites).
  uint64_t callSiteTableLength() const { return callSitesEnd_ - callSites_; }
  // Reads the next call-site record into site; false after the last.
  bool nextCallSite(CallSite& site);
  // The chain of a call-site record's action value (not 0).
  ActionChain actions(uint64_t action) const { return ActionChain(actionTable_ + action - 1); }
  // The value of type-table entry filter (above 0); 0 without a type table.
  uintptr_t typeEntry(int64_t filter) const;
  uint8_t typeTableEncoding() const { return typeEncoding_; }

 private:
  uint8_t typeEncoding_ = ExceptionEncoding::kOmit;
  const uint8_t* typeTableEnd_ = nullptr;
  uint8_t callSiteEncoding_ = ExceptionEncoding::kULEB128;
  const uint8_t* callSites_ = nullptr;
  const uint8_t* callSitesEnd_ = nullptr;
  const uint8_t* cursor_ = nullptr;
  const uint8_t* actionTable_ = nullptr;
};

}  // namespace com::veloq

#endif
