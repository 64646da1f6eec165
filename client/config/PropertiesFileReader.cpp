#include "config/PropertiesFileReader.h"

#include <stdexcept>

#include "config/FileText.h"

namespace com::veloq {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\f'; }
bool isLineEnd(char c) { return c == '\n' || c == '\r'; }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One UTF-16 code unit as UTF-8. A lone surrogate cannot be encoded and
// becomes U+FFFD; the unit 0 gives nothing.
void appendCodeUnit(std::string& out, unsigned unit) {
  if (unit == 0) return;
  if (unit >= 0xD800 && unit <= 0xDFFF) unit = 0xFFFD;
  if (unit < 0x80) {
    out += static_cast<char>(unit);
  } else if (unit < 0x800) {
    out += static_cast<char>(0xC0 | (unit >> 6));
    out += static_cast<char>(0x80 | (unit & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (unit >> 12));
    out += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (unit & 0x3F));
  }
}

}  // namespace

PropertiesFileReader::PropertiesFileReader(const std::string& path, ConfigLogger& logger)
    : path_(path), logger_(logger), encoding("ISO-8859-1") {
  content = readEntireFile(path, "UTF-8", encoding, false);
  contentLength = content.size();
  parseData();
}

void PropertiesFileReader::noteByte(unsigned char byte) {
  if (byte < 0x80 || encodingReported) return;
  encodingReported = true;
  logger_.log(logging::LoggingService::INFO, "Reading configuration properties file \"%s\" in \"%s\" encoding",
              path_.c_str(), encoding.c_str());
}

void PropertiesFileReader::skipLineEnd() {
  if (position >= contentLength) return;
  if (content[position] == '\r' && position + 1 < contentLength && content[position + 1] == '\n') ++position;
  ++position;
}

bool PropertiesFileReader::getNextLine(std::string& line, uint64_t& span) {
  line.clear();
  span = 0;
  bool continuing = false;  // the previous physical line was joined to this one
  while (position < contentLength) {
    ++lineCount;
    while (position < contentLength && isBlank(content[position])) ++position;
    if (position >= contentLength || isLineEnd(content[position])) {
      skipLineEnd();
      if (continuing) {
        ++span;  // an empty continuation line ends the logical line
        return true;
      }
      continue;
    }
    if (!continuing && (content[position] == '#' || content[position] == '!')) {
      while (position < contentLength && !isLineEnd(content[position])) noteByte(content[position++]);
      skipLineEnd();
      continue;
    }
    ++span;
    continuing = false;
    uint64_t backslashes = 0;  // run of backslashes directly before position
    while (position < contentLength && !isLineEnd(content[position])) {
      char c = content[position];
      noteByte(static_cast<unsigned char>(c));
      if (c == '\\' && backslashes % 2 == 0 &&
          (position + 1 >= contentLength || isLineEnd(content[position + 1]))) {
        ++position;
        continuing = true;
        break;
      }
      backslashes = c == '\\' ? backslashes + 1 : 0;
      line += c;
      ++position;
    }
    skipLineEnd();
    if (!continuing) return true;
  }
  return span > 0;
}

std::string PropertiesFileReader::escapeString(const std::string& line, uint64_t start, uint64_t count) {
  std::string out;
  uint64_t end = start + count;
  for (uint64_t i = start; i < end;) {
    char c = line[i];
    if (c != '\\' || i + 1 >= end) {
      // A lone backslash at the very end has nothing to escape; the line
      // reader never leaves one, but keep the byte rather than read beyond.
      out += c;
      ++i;
      continue;
    }
    char e = line[i + 1];
    if (e == 'u') {
      if (i + 6 > end) {
        throw std::runtime_error("Malformed \\uxxxx encoding, incomplete sequence at line " +
                                 std::to_string(lineCount) + " in file \"" + path_ + "\"");
      }
      unsigned unit = 0;
      for (uint64_t k = i + 2; k < i + 6; ++k) {
        int digit = hexValue(line[k]);
        if (digit < 0) {
          throw std::runtime_error("Malformed \\uxxxx encoding, invalid hexadecimal character at line " +
                                   std::to_string(lineCount) + " in file \"" + path_ + "\"");
        }
        unit = unit * 16 + static_cast<unsigned>(digit);
      }
      appendCodeUnit(out, unit);
      i += 6;
      continue;
    }
    switch (e) {
      case 't': out += '\t'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 'f': out += '\f'; break;
      default: out += e; break;
    }
    i += 2;
  }
  return out;
}

void PropertiesFileReader::parseData() {
  std::string line;
  uint64_t span = 0;
  while (getNextLine(line, span)) {
    if (line.empty()) continue;  // only a joining backslash: nothing to define
    size_t length = line.size();
    size_t keyEnd = 0;
    bool escaped = false;
    for (; keyEnd < length; ++keyEnd) {
      char c = line[keyEnd];
      if (!escaped && (c == '=' || c == ':' || isBlank(c))) break;
      escaped = c == '\\' ? !escaped : false;
    }
    size_t valueStart = length;
    if (keyEnd < length) {
      bool separatorSeen = line[keyEnd] == '=' || line[keyEnd] == ':';
      valueStart = keyEnd + 1;
      while (valueStart < length) {
        char c = line[valueStart];
        if (isBlank(c)) {
          ++valueStart;
        } else if (!separatorSeen && (c == '=' || c == ':')) {
          separatorSeen = true;
          ++valueStart;
        } else {
          break;
        }
      }
    }
    std::string key = escapeString(line, 0, keyEnd);
    std::string value = escapeString(line, valueStart, length - valueStart);
    entries.push_back(std::make_shared<PropertyData>(lineCount - span + 1, key, value));
  }
  if (!encodingReported) {
    logger_.log(logging::LoggingService::DEBUG, "Reading configuration properties file \"%s\" in \"%s\" encoding",
                path_.c_str(), encoding.c_str());
  }
}

}  // namespace com::veloq
