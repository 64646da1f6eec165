#include "config/TagSubstitution.h"

#include <limits.h>
#include <stdlib.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "connectivity/get.h"

namespace com::veloq {

using tarnwell::connectivity::data_t;
using tarnwell::connectivity::get;
using tarnwell::connectivity::map_t;

bool hasTag(const std::string& value, char tagChar) {
  for (size_t i = value.find(tagChar); i != std::string::npos; i = value.find(tagChar, i + 1)) {
    if (i + 1 < value.size() && value[i + 1] == '{') return true;
  }
  return false;
}

std::string canonicalParentDirectory(const std::string& file) {
  if (file.empty()) return ".";
  std::unique_ptr<char, decltype(&free)> resolved(realpath(file.c_str(), nullptr), &free);
  if (resolved == nullptr) return ".";
  std::string path = resolved.get();  // absolute, so it holds a '/'
  size_t slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

void setParentDir(map_t& properties, const std::string& directory) {
  properties[data_t("PARENT_DIR")] = data_t(directory);
}

namespace {

// ", in file \"<source>\"" or, for chain tags, ", in chain \"<source>\"".
std::string sourceText(const std::string& source, char tagChar) {
  return (tagChar == '@' ? ", in chain \"" : ", in file \"") + source + "\"";
}

}  // namespace

std::string substituteTags(const std::string& value, const std::string& source, const map_t& properties,
                           char tagChar, size_t maxLength) {
  // The result is built left to right. A tag closes at the end of what is
  // built so far, so replacing it only cuts and appends there: rewriting the
  // whole text for each tag would take time quadratic in its length, and a
  // file of a few megabytes of tags would stall start-up.
  std::string text;
  text.reserve(value.size());
  std::vector<size_t> open;  // positions in text of tagChar of the tags not yet closed
  size_t i = 0;
  while (i < value.size()) {
    if (i + 1 < value.size() && value[i] == tagChar && value[i + 1] == '{') {
      open.push_back(text.size());
      text.append(value, i, 2);
      i += 2;
    } else if (value[i] == '}' && !open.empty()) {
      size_t start = open.back();
      open.pop_back();
      std::string name = text.substr(start + 2);
      auto found = properties.find(data_t(name));
      if (found == properties.end()) {
        throw std::runtime_error(std::string("Replacement tag ") + tagChar + "{" + name + "} unknown in value \"" +
                                 value + "\"" + sourceText(source, tagChar));
      }
      const char* replacement = get<const char*>(found->second);
      size_t length = std::char_traits<char>::length(replacement);
      // Tags may name long values many times, and properties may be built
      // from each other: the text could otherwise outgrow any memory.
      size_t rest = value.size() - i - 1;  // not yet scanned, after this '}'
      if (length > maxLength || start + rest > maxLength - length) {
        throw std::runtime_error("Replacement tags expand a value to more than " + std::to_string(maxLength) +
                                 " bytes" + sourceText(source, tagChar));
      }
      text.resize(start);
      text.append(replacement, length);
      ++i;
    } else {
      text += value[i];
      ++i;
    }
  }
  return text;
}

}  // namespace com::veloq
