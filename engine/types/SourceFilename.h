// prettySourceFilename: the file name a type dependent's code source is
// shown under in reports (memory profiles, listener labels), for the layers
// above the type system that do not reach the compiler's CodeSource.
//
//   const std::string pretty = prettySourceFilename(monitor);   // "a.roz[VIZ:pkg]"
//
// Thread safety: as reading the dependent's source (ZavuvivivuTypeDependent).
#ifndef VQENGINE_TYPES_SOURCEFILENAME_H
#define VQENGINE_TYPES_SOURCEFILENAME_H

#include <string>

namespace com::veloq::zavuvivivu {

class ZavuvivivuTypeDependent;

// The source's CodeSource::getPrettyFilename (its file name or "<unknown>",
// then the package it came in); empty for a null type or one without a
// source.
std::string prettySourceFilename(const ZavuvivivuTypeDependent* type);

}  // namespace com::veloq::zavuvivivu

#endif
