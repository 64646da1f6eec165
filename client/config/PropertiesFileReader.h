// PropertiesFileReader: reads one ".properties" file of "name=value" lines,
// the classic format: '#' and '!' comment lines, '=', ':' or blanks between
// key and value, a trailing backslash joining the next line, backslash
// escapes and "\uXXXX" escapes. The file is ISO-8859-1 unless it starts with
// the UTF-8 byte-order mark; keys and values come out as UTF-8.
//
// The whole file is read and parsed by the constructor; the caller then reads
// `entries`. A logical line that ends up empty (a lone joining backslash
// followed by an empty line) is skipped and reading goes on with the next
// line, so no later property is lost.
//
// Thread safety: a reader is used by one thread; its entries may be handed
// on once it is built.
#ifndef VQCLIENT_CONFIG_PROPERTIESFILEREADER_H
#define VQCLIENT_CONFIG_PROPERTIESFILEREADER_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config/ConfigLogger.h"

namespace com::veloq {

// One parsed property.
struct PropertyData {
  PropertyData(unsigned long line, const std::string& key, const std::string& value)
      : line(line), key(key), value(value) {}

  // Number (from 1) of the physical line on which the property begins.
  uint64_t line;
  // Key and value after escape processing, in UTF-8.
  std::string key;
  std::string value;
};

class PropertiesFileReader {
 public:
  // Reads and parses the file at path (UTF-8). Logs through a copy of
  // logger: at INFO the character set when the file holds non-ASCII bytes,
  // else at DEBUG once parsed. Throws std::runtime_error when the file cannot
  // be read or converted (see readEntireFile) and for a malformed "\u"
  // escape ("Malformed \uxxxx encoding, incomplete sequence at line N in file
  // \"path\"" or "... invalid hexadecimal character ...").
  PropertiesFileReader(const std::string& path, ConfigLogger& logger);

  PropertiesFileReader(const PropertiesFileReader&) = delete;
  PropertiesFileReader& operator=(const PropertiesFileReader&) = delete;

  // The properties in file order.
  std::vector<std::shared_ptr<PropertyData>> entries;

 private:
  void parseData();
  // The next logical line in line, and the number of physical lines it spans
  // in span. False when the content is exhausted.
  bool getNextLine(std::string& line, uint64_t& span);
  // Escape processing of count bytes of line from start.
  std::string escapeString(const std::string& line, uint64_t start, uint64_t count);
  // Consumes the line end at position (LF, CR or CR LF), if any.
  void skipLineEnd();
  void noteByte(unsigned char byte);

  std::string path_;
  std::string content;
  uint64_t contentLength = 0;
  uint64_t position = 0;
  uint64_t lineCount = 0;
  ConfigLogger logger_;
  bool encodingReported = false;
  std::string encoding;
};

}  // namespace com::veloq

#endif
