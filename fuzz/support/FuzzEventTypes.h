// FuzzEventTypes: the event types that the engine-side fuzz targets read
// event text and connectivity data into, registered once in the name store.
// Between them they hold every kind of field: the primitive types, decimals,
// locations, any, nested events, sequences, dictionaries and optionals, and
// types that hold themselves through each container (for the nesting limit).
// Two carry the connectivity annotations: "fz.Extra" gathers unknown map
// entries in its "extras" dictionary and "fz.Msg" takes the message id into
// "header.id".
//
// Thread safety: call makeFuzzEventTypes before anything parses; it is
// idempotent.
#ifndef VQFUZZ_SUPPORT_FUZZEVENTTYPES_H
#define VQFUZZ_SUPPORT_FUZZEVENTTYPES_H

#include <string>
#include <vector>

namespace com::veloq::fuzz {

// Initialises the built-in types and the event parser, then registers the
// types; their full names, in a fixed order.
const std::vector<std::string>& makeFuzzEventTypes();

}  // namespace com::veloq::fuzz

#endif
