// VeloqEPLMethodData: one record of the method table that a C++ ROZ plug-in
// library hands the engine from its initialize entry point; the table ends
// with a record whose wrapper is null (its other fields zero). Both sides
// compile this one definition: the layout is the binary interface.
//
//   name       the method's ROZ name (the plug-in's static text)
//   signature  an ROZ action type, such as "action<chunk, string> returns
//              integer", optionally followed by "@" (string arguments are
//              then lent, not copied); freed by the plug-in's free-metadata
//              entry point
//   wrapper    the plug-in's handle for the method, handed back on each call
//   blocking   non-zero when a call may block its thread for long
#ifndef EPLPLUGIN_VELOQEPLMETHODDATA_H
#define EPLPLUGIN_VELOQEPLMETHODDATA_H

#include <cstdint>

namespace com::veloq::epl10_11_1 {

struct VeloqEPLMethodData {
  const char* name;
  const char* signature;
  void* wrapper;
  uint8_t blocking;
};

static_assert(sizeof(VeloqEPLMethodData) == 32, "the record is four 64-bit words");

}  // namespace com::veloq::epl10_11_1

#endif
