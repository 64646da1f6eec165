// JavaPayload: the byte form in which connectivity values and batches of
// messages cross between the engine and the Java side of connectivity
// plug-ins, with the engine's writer and reader of it. A whole batch crosses
// as one byte array, so no Java object is built field by field through JNI.
//
// Every value is a type byte and a body, numbers big-endian, no stream
// header and no tag bytes. The two directions differ in their strings:
//   engine to Java: 0x8B, U32 length, the bytes; an absent string is 0x8D;
//   Java to engine: U32 length, the bytes, 0x00; all ones is absent.
// and in their batches:
//   to Java:   0x0A, U32 count, then per message 0x0D, metadata, payload;
//   from Java: 0x0A, U32 count, then per message 0x0D, U32 record length R
//              (counting itself and the two values), metadata, payload.
//
// The reader trusts nothing it reads: every count and length is checked
// against the bytes left, room is reserved only for what those bytes can
// hold, and a value that ends early or starts with a type byte outside the
// format raises std::runtime_error ("Truncated Java payload", "Unknown type
// byte %d in Java payload"), leaving no partly built value behind.
//
// Thread safety: stateless; any number of threads, each with its own stream.
#ifndef VQENGINE_CONNECTIVITY_JAVAPAYLOAD_H
#define VQENGINE_CONNECTIVITY_JAVAPAYLOAD_H

#include <cstddef>
#include <vector>

#include "connectivity/Message.h"
#include "connectivity/data_t.h"

namespace com::veloq::logging {
class CustomLogger;
}

namespace com::veloq::transport {
class InputByteBufferStream;
class OutputByteBufferStream;
}  // namespace com::veloq::transport

namespace com::tarnwell::connectivity10_11_1::java_conversion_details {

using com::veloq::transport::InputByteBufferStream;
using com::veloq::transport::OutputByteBufferStream;

// The type bytes of the format; 1, 3, 5, 7 and 8 never start a value.
enum TypeByte : unsigned char {
  kBooleanType = 0,
  kIntegerType = 2,
  kStringType = 4,
  kFloatType = 6,
  kBufferType = 9,
  kListType = 10,
  kMapType = 11,
  kEmptyType = 12,
  kMessageType = 13,
  kDecimalType = 14,
};

// Values nested deeper than this are refused on reading ("Java payload
// nested too deeply"), so bytes from Java cannot exhaust the reader's stack.
inline constexpr int kMaxNesting = 1000;

// Writes one value. The data_t form flushes the stream once the value is
// written, so the stream's buffer is complete when it returns (the values
// nested in it are not flushed one by one: a flush per value tripled the
// cost of a batch and nobody sees the buffer before the outer call
// returns); the map_t form writes a map value (type byte 11 and its body)
// without any flush, so a caller that writes a map last flushes itself. A custom value anywhere throws "Cannot pass custom objects
// into Java"; what was written before it stays in the stream. A list or map
// changed meanwhile throws the data model's iterator errors.
struct writePayload {
  void operator()(const data_t& value, OutputByteBufferStream& out) const;
  void operator()(const map_t& map, OutputByteBufferStream& out) const;
};

// Reads one value and leaves the stream just behind it. Besides the two
// texts above: an absent string as a string value throws the data model's
// null text error, a repeated map key "Duplicate key in dictionary", and the
// stream's own string checks apply ("String length exceeeds message
// length", "End of buffer").
struct readPayload {
  data_t operator()(InputByteBufferStream& in) const;
};

// The same as writePayload's data_t form.
void serialiseToStream(const data_t& value, OutputByteBufferStream& out);

// Writes the batch [first, last) towards Java. A message that cannot be
// written (a custom value, a container changed meanwhile) is logged at WARN
// on logger as "Failed to convert a message to java: %s" and left out whole:
// none of its bytes stay and the count at the head counts only the messages
// written, which is returned. The stream is flushed.
size_t writeBatch(const Message* first, const Message* last, OutputByteBufferStream& out, com::veloq::logging::CustomLogger& logger);

// Reads a batch from Java out of bytes[0, length). A message whose metadata
// or payload cannot be read is logged at WARN on logger as "%s, dropping
// event " and skipped by its record length. One whose metadata is no map is
// skipped the same way and reported through the engine's log coalescer
// under one key for all of them, logger's category as the source, so that a
// plug-in that sends nothing else fills no log. A
// message tag other than 13 throws "Internal error: incorrect serialised
// type", a record that would end past the array "Cannot set offset beyond
// end of buffer", a batch cut short in its framing "Truncated Java payload":
// the whole batch is then discarded. Logs each payload at TRACE ("Got
// payload <%s> from Java plugin").
std::vector<Message> readBatch(const unsigned char* bytes, size_t length, com::veloq::logging::CustomLogger& logger);

}  // namespace com::tarnwell::connectivity10_11_1::java_conversion_details

#endif
