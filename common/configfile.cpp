// Finding, reading and walking the categorised user configuration file.
#include "vqcommon/vq_configfile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>

#include "vqcommon/vq_buffer.h"
#include "vqcommon/vq_hashmap.h"
#include "vqcommon/vq_memory.h"
#include "vqcommon/vq_utf8.h"
#include "vqcommon/vq_vector.h"

struct VQ_ConfigFile {
  HashMap* categories;    // name copy -> Vector* of entry copies
  HashMapIterator* walk;  // the category walk; null until one starts
  char* fileName;
};

struct VQ_ConfigFileCategory {
  Vector* entries;  // owned by the configuration
  uint32_t cursor;
};

namespace {

constexpr char kDefaultFileName[] = ".veloq.conf";
// A configuration file is a handful of lines; this bounds what a wrong path
// (a log file, a device) can make the process allocate.
constexpr size_t kMaxFileBytes = 4u << 20;

VQ_ConfigFile* g_default = nullptr;
char* g_fileName = nullptr;   // name of the last load's file
char* g_lastError = nullptr;  // why the last load failed

void replaceText(char** slot, const char* text) {
  char* copy = text != nullptr ? vq_strdup(text) : nullptr;
  vq_free(*slot);
  *slot = copy;
}

void setLastError(const std::string& text) { replaceText(&g_lastError, text.c_str()); }

std::string errorText(int err) {
  char reason[1024];
  vq_strerror(reason, sizeof reason, err);
  return reason;
}

std::string quoted(const std::string& name) { return "\"" + name + "\""; }

void* copyEntry(const void* text) { return vq_strdup(static_cast<const char*>(text)); }

void* freeEntry(void* text) {
  vq_free(text);
  return nullptr;
}

void storeCategory(HashMapEntry* entry, const void* name, void* entries) {
  entry->key = vq_strdup(static_cast<const char*>(name));
  entry->value = entries;
}

void* releaseCategory(HashMapEntry* entry) {
  vq_free(entry->key);
  vq_Vector_dtor(static_cast<Vector*>(entry->value));
  return nullptr;
}

// The entry list of the named category, added empty when it is new.
Vector* categoryNamed(HashMap* categories, const char* name) {
  auto* entries = static_cast<Vector*>(vq_HashMap_findValue(categories, name));
  if (entries == nullptr) {
    entries = vq_Vector_ctor(vq_String_compare, copyEntry, freeEntry, 0, true);
    vq_HashMap_addQuick(categories, name, entries);
  }
  return entries;
}

VQ_ConfigFile* newConfig(const std::string& fileName) {
  auto* cfg = static_cast<VQ_ConfigFile*>(vq_malloc(sizeof(VQ_ConfigFile)));
  cfg->categories = vq_HashMap_ctor(vq_String_hash, vq_String_compare, storeCategory, releaseCategory, 0, true);
  cfg->walk = nullptr;
  cfg->fileName = vq_strdup(fileName.c_str());
  categoryNamed(cfg->categories, "");
  return cfg;
}

VQ_ConfigFileCategory* newCategoryHandle(Vector* entries) {
  auto* cat = static_cast<VQ_ConfigFileCategory*>(vq_malloc(sizeof(VQ_ConfigFileCategory)));
  cat->entries = entries;
  cat->cursor = vq_Vector_size(entries);  // past the end until GetFirstEntry
  return cat;
}

// "[name]" -> name: up to the first ']' (or the end), trailing white space removed.
std::string headerName(std::string_view line) {
  std::string header(line.substr(0, line.find(']')));
  vq_rtrim(header.data());
  return std::string(header.c_str() + 1);
}

// The entry text of one line (which ends with its newline, if it has one).
std::string entryText(std::string_view line) {
  std::string entry;
  bool inDouble = false;
  bool inSingle = false;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == '\\') {
      // A backslash at the very end of the file has nothing to escape.
      if (i + 1 < line.size()) entry += line[++i];
    } else if (c == '"' && !inSingle) {
      inDouble = !inDouble;
    } else if (c == '\'' && !inDouble) {
      inSingle = !inSingle;
    } else if (c == '\n' && !inDouble && !inSingle) {
      break;
    } else {
      entry += c;
    }
  }
  return entry;
}

void parse(VQ_ConfigFile* cfg, std::string_view text) {
  Vector* current = categoryNamed(cfg->categories, "");
  while (!text.empty()) {
    size_t newline = text.find('\n');
    size_t length = newline == std::string_view::npos ? text.size() : newline + 1;
    std::string_view line = text.substr(0, length);
    text.remove_prefix(length);
    if (line[0] == '#') continue;
    if (line[0] == '[') {
      current = categoryNamed(cfg->categories, headerName(line).c_str());
      continue;
    }
    std::string entry = entryText(line);
    if (!entry.empty()) vq_Vector_add(current, entry.c_str());
  }
}

enum class ReadEnd { kEndOfFile, kError, kTooLarge };

// Reads the whole stream into text, at most kMaxFileBytes. When reading stops
// early only the complete lines (within the limit) are kept. Zero bytes cannot
// be part of an entry text and are dropped.
ReadEnd readAll(FILE* file, std::string& text, int& err) {
  ReadEnd end = ReadEnd::kEndOfFile;
  char chunk[65536];
  for (;;) {
    size_t n = fread(chunk, 1, sizeof chunk, file);
    text.append(chunk, n);
    if (text.size() > kMaxFileBytes) {
      end = ReadEnd::kTooLarge;
      break;
    }
    if (n < sizeof chunk) {
      if (ferror(file)) {
        err = errno;
        end = ReadEnd::kError;
      }
      break;
    }
  }
  if (end != ReadEnd::kEndOfFile) {
    if (text.size() > kMaxFileBytes) text.resize(kMaxFileBytes);
    size_t lastNewline = text.rfind('\n');
    text.resize(lastNewline == std::string::npos ? 0 : lastNewline + 1);
  }
  std::erase(text, '\0');
  return end;
}

FILE* openForReading(const std::string& path) { return vq_openStreamUTF8(path.c_str(), "r"); }

const char* notFound() {
  replaceText(&g_fileName, "");
  return nullptr;
}

const char* load(const char* path, VQ_ConfigFile** target) {
  if (target == nullptr && g_default != nullptr) {
    replaceText(&g_lastError, nullptr);
    replaceText(&g_fileName, g_default->fileName);
    return g_fileName;
  }
  VQ_ConfigFile** slot = target != nullptr ? target : &g_default;
  *slot = nullptr;
  replaceText(&g_lastError, nullptr);

  std::string name;
  FILE* file = nullptr;
  if (path != nullptr && *path != '\0') {
    name = path;
    file = openForReading(name);
    if (file == nullptr) {
      int err = errno;
      setLastError("Cannot open configuration file " + quoted(name) + ": " + errorText(err));
      return notFound();
    }
  } else {
    name = kDefaultFileName;
    file = openForReading(name);
    if (file == nullptr) {
      const char* home = getenv("HOME");
      if (home == nullptr) home = getenv("VELOQ_HOME");
      if (home == nullptr) return notFound();
      name = std::string(home) + "/" + kDefaultFileName;
      file = openForReading(name);
      if (file == nullptr) return notFound();
    }
  }

  std::string text;
  int err = 0;
  ReadEnd end = readAll(file, text, err);
  fclose(file);
  VQ_ConfigFile* cfg = newConfig(name);
  parse(cfg, text);
  *slot = cfg;
  replaceText(&g_fileName, name.c_str());
  if (end == ReadEnd::kError) {
    setLastError("Error reading configuration file " + quoted(name) + ": " + errorText(err));
    return nullptr;
  }
  if (end == ReadEnd::kTooLarge) {
    setLastError("Configuration file " + quoted(name) + " is larger than " + std::to_string(kMaxFileBytes) + " bytes");
    return nullptr;
  }
  return g_fileName;
}

}  // namespace

extern "C" {

const char* VQ_ConfigFile_Load(const char* path, VQ_ConfigFile** target) {
  try {
    return load(path, target);
  } catch (const std::bad_alloc&) {
    vq_outOfMemory();
  }
}

const char* VQ_ConfigFile_GetLastError() { return g_lastError; }

void VQ_ConfigFile_Unload() { VQ_ConfigFile_Release(g_default); }

bool VQ_ConfigFile_IsLoaded() { return g_default != nullptr; }

VQ_ConfigFile* VQ_ConfigFile_Get() { return g_default; }

uint32_t VQ_ConfigFile_GetCategoryCount(VQ_ConfigFile* cfg) { return vq_HashMap_size(cfg->categories); }

VQ_ConfigFileCategory* VQ_ConfigFile_GetFirstCategory(VQ_ConfigFile* cfg) {
  if (cfg->walk != nullptr) vq_HashMapIterator_dtor(cfg->walk);
  cfg->walk = vq_HashMap_first(cfg->categories);
  if (cfg->walk == nullptr) return nullptr;
  return newCategoryHandle(static_cast<Vector*>(vq_HashMapIterator_value(cfg->walk)));
}

VQ_ConfigFileCategory* VQ_ConfigFile_GetNextCategory(VQ_ConfigFile* cfg) {
  if (cfg->walk == nullptr || !vq_HashMapIterator_next(cfg->walk)) return nullptr;
  return newCategoryHandle(static_cast<Vector*>(vq_HashMapIterator_value(cfg->walk)));
}

VQ_ConfigFileCategory* VQ_ConfigFile_GetCategory(VQ_ConfigFile* cfg, const char* name) {
  auto* entries = static_cast<Vector*>(vq_HashMap_findValue(cfg->categories, name));
  return entries != nullptr ? newCategoryHandle(entries) : nullptr;
}

void VQ_ConfigFile_Release(VQ_ConfigFile* cfg) {
  if (cfg == nullptr) return;
  if (cfg == g_default) g_default = nullptr;
  if (cfg->walk != nullptr) vq_HashMapIterator_dtor(cfg->walk);
  vq_HashMap_dtor(cfg->categories);
  vq_free(cfg->fileName);
  vq_free(cfg);
}

uint32_t VQ_ConfigFileCategory_GetEntryCount(VQ_ConfigFileCategory* cat) { return vq_Vector_size(cat->entries); }

const char* VQ_ConfigFileCategory_GetFirstEntry(VQ_ConfigFileCategory* cat) {
  cat->cursor = 0;
  return static_cast<const char*>(vq_Vector_get(cat->entries, 0));
}

const char* VQ_ConfigFileCategory_GetNextEntry(VQ_ConfigFileCategory* cat) {
  if (cat->cursor < vq_Vector_size(cat->entries)) ++cat->cursor;
  return static_cast<const char*>(vq_Vector_get(cat->entries, cat->cursor));
}

void VQ_ConfigFileCategory_Release(VQ_ConfigFileCategory* cat) { vq_free(cat); }

}  // extern "C"
