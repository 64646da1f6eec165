// vq_ConfigFile: loading of the adapter's configuration file. The file is
// parsed and its inclusions processed without network access (an inclusion
// must never fetch configuration from elsewhere), a failed inclusion fails
// the load (a partly included document would silently drop configuration),
// and the document is logged with its secret values masked.
#include "vqiaf/vq_ConfigFile.h"

#include <libxml/parser.h>
#include <libxml/valid.h>
#include <libxml/xinclude.h>
#include <libxml/xmlsave.h>
#include <unistd.h>

#include <cstdarg>
#include <cstring>
#include <fcntl.h>
#include <string>

#include "AdapterConfigDTD.h"
#include "ConfigRecords.h"
#include "PropertyTransform.h"
#include "vqcommon/vq_utf8.h"
#include "vqcommon/vq_memory.h"
#include "vqiaf/VUD_Log.h"

namespace {

constexpr int kParseOptions = XML_PARSE_NONET;
constexpr unsigned char kRewriteApplied = 1;
constexpr unsigned char kRewriteFailed = 2;

ConfigFile** handleCell = nullptr;

void setLastError(ConfigFile* config, const std::string& text) {
  xmlFree(config->lastError);
  config->lastError = reinterpret_cast<char*>(xmlStrdup(reinterpret_cast<const xmlChar*>(text.c_str())));
}

void xmlErrorLogFunc(void* /*context*/, const char* message, ...) {
  std::string format = std::string("libXML error: ") + message;
  va_list args;
  va_start(args, message);
  VUD_DoLog(5, format.c_str(), args);
  va_end(args);
}

// The parser's or the validator's first complaint in the load under way,
// "<file>:<line>: <text>": the cause, which the generic handler would spread
// over several lines (and blank ones) without the line it is on.
std::string parseCause;

void parseErrorFunction(void* /*context*/, xmlErrorPtr error) {
  if (error == nullptr || error->message == nullptr) return;
  std::string text = error->message;
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  if (error->file != nullptr) text = std::string(error->file) + ":" + std::to_string(error->line) + ": " + text;
  VUD_LogError("libXML error: %s", text.c_str());
  if (parseCause.empty()) parseCause = text;
}

// Masks, in a copy of the document, the values the log must not show.
void maskSecrets(xmlNode* node) {
  for (; node != nullptr; node = node->next) {
    if (node->type != XML_ELEMENT_NODE) continue;
    const char* name = reinterpret_cast<const char*>(node->name);
    if (strcmp(name, "property") == 0) {
      xmlChar* propertyName = xmlGetProp(node, BAD_CAST "name");
      xmlChar* value = xmlGetProp(node, BAD_CAST "value");
      bool transformed = xmlHasProp(node, BAD_CAST "transformClass") != nullptr;
      if (value != nullptr) {
        std::string shown = vud::loggableProperty(reinterpret_cast<const char*>(propertyName),
                                                  reinterpret_cast<const char*>(value), transformed);
        xmlSetProp(node, BAD_CAST "value", BAD_CAST shown.c_str());
      }
      xmlFree(propertyName);
      xmlFree(value);
    } else if (strcmp(name, "jvm-option") == 0) {
      xmlChar* text = xmlNodeGetContent(node);
      std::string shown = vud::loggableJvmOption(reinterpret_cast<const char*>(text));
      xmlNodeSetContent(node, BAD_CAST shown.c_str());
      xmlFree(text);
    } else if (strcmp(name, "id") == 0 && xmlHasProp(node, BAD_CAST "transformClass") != nullptr) {
      xmlSetProp(node, BAD_CAST "value", BAD_CAST "****");
    }
    maskSecrets(node->children);
  }
}

// Rendering a masked copy costs as much as the parse: only at DEBUG.
void logDocument(xmlDoc* doc) {
  if (VUD_GetLogLevel() < 8) return;
  xmlDoc* copy = xmlCopyDoc(doc, 1);
  if (copy == nullptr) {
    VUD_LogDebug("Failed to convert doc to string\n");
    return;
  }
  maskSecrets(xmlDocGetRootElement(copy));
  xmlChar* text = nullptr;
  int length = 0;
  xmlDocDumpFormatMemory(copy, &text, &length, 1);
  if (text == nullptr) {
    VUD_LogDebug("Failed to convert doc to string\n");
  } else {
    VUD_LogDebug("Doc is len=%d >>>>\"%s\"<<<<<", length, reinterpret_cast<const char*>(text));
  }
  xmlFree(text);
  xmlFreeDoc(copy);
}

// Whatever one load holds; released whichever way the load ends.
struct LoadResources {
  int fd = -1;
  xmlDoc* doc = nullptr;
  xmlDtd* dtd = nullptr;
  ~LoadResources() {
    if (dtd != nullptr) xmlFreeDtd(dtd);
    if (doc != nullptr) xmlFreeDoc(doc);
    if (fd >= 0) close(fd);
  }
};

int validate(ConfigFile* config, LoadResources& load) {
  xmlParserInputBuffer* input = xmlParserInputBufferCreateMem(vud::kAdapterConfigDTD, sizeof vud::kAdapterConfigDTD - 1,
                                                             XML_CHAR_ENCODING_UTF8);
  if (input == nullptr) {
    setLastError(config, "Internal error: xmlParserInputBufferCreateMem call failed");
    return 1;
  }
  load.dtd = xmlIOParseDTD(nullptr, input, XML_CHAR_ENCODING_UTF8);  // takes the input buffer
  if (load.dtd == nullptr) {
    setLastError(config, "Internal error: xmlIOParseDTD failed");
    return 1;
  }
  xmlFree(const_cast<xmlChar*>(load.dtd->name));
  load.dtd->name = xmlStrdup(BAD_CAST "adapter-config");
  xmlValidCtxt* context = xmlNewValidCtxt();
  if (context == nullptr) {
    setLastError(config, "Internal error: xmlNewValidCtxt failed");
    return 1;
  }
  // Structured, as the parse's: one line each, with the file and line.
  xmlSetStructuredErrorFunc(nullptr, &parseErrorFunction);
  int valid = xmlValidateDtd(context, load.doc, load.dtd);
  xmlSetStructuredErrorFunc(nullptr, nullptr);
  xmlFreeValidCtxt(context);
  if (valid == 0) {
    setLastError(config, "Document does not match dtd");
    return 2;
  }
  return 0;
}

void clearSet(ConfigPropertySet* set) { memset(set, 0, sizeof *set); }

}  // namespace

extern "C" {

ConfigFile** vq_ConfigFile_getConfig(void) {
  if (handleCell == nullptr) {
    handleCell = static_cast<ConfigFile**>(xmlMalloc(sizeof(ConfigFile*)));
    *handleCell = static_cast<ConfigFile*>(xmlMalloc(sizeof(ConfigFile)));
    memset(*handleCell, 0, sizeof(ConfigFile));
    xmlSetGenericErrorFunc(nullptr, &xmlErrorLogFunc);
    xmlLineNumbersDefault(1);
  }
  return handleCell;
}

void vq_ConfigFile_closeConfig(void) {
  if (handleCell == nullptr) return;
  ConfigFile* config = *handleCell;
  vud::deleteAllProperties(&config->current);
  vud::deleteAllProperties(&config->backup);
  xmlFree(config->lastError);
  xmlFree(config->fileName);
  xmlFree(config);
  xmlFree(handleCell);
  handleCell = nullptr;
}

int vq_ConfigFile_load(ConfigFile** handle, const char* path) {
  ConfigFile* config = *handle;
  xmlFree(config->fileName);
  config->fileName = reinterpret_cast<char*>(xmlStrdup(BAD_CAST path));

  LoadResources load;
  char* reason = vq_openFileUTF8(&load.fd, path, O_RDONLY | O_CLOEXEC);
  if (reason != nullptr) {
    setLastError(config, std::string("Opening of configuration file \"") + path + "\" failed: " + reason);
    vq_free(reason);
    load.fd = -1;
    return 2;
  }
  parseCause.clear();
  xmlSetStructuredErrorFunc(nullptr, &parseErrorFunction);
  load.doc = xmlReadFd(load.fd, path, nullptr, kParseOptions);
  xmlSetStructuredErrorFunc(nullptr, nullptr);
  if (load.doc == nullptr) {
    setLastError(config, std::string("Parsing of configuration file \"") + path + "\" failed");
    return 2;
  }
  int inclusions = xmlXIncludeProcessFlags(load.doc, kParseOptions);
  if (inclusions < 0) {
    VUD_LogError("Error processing inclusions");
    setLastError(config, std::string("Processing of XML inclusions in configuration file \"") + path + "\" failed");
    return 2;
  }
  VUD_LogDebug("Processed %i XML inclusions", inclusions);
  logDocument(load.doc);

  if (int status = validate(config, load); status != 0) return status;

  xmlNode* root = xmlDocGetRootElement(load.doc);
  if (root == nullptr) {
    setLastError(config, "Empty document");
    return 3;
  }
  if (strcmp(reinterpret_cast<const char*>(root->name), "adapter-config") != 0) {
    setLastError(config, std::string("Document type is \"") + reinterpret_cast<const char*>(root->name) +
                             "\", should be \"adapter-config\"");
    return 3;
  }

  vud::deleteAllProperties(&config->backup);
  config->backup = config->current;
  clearSet(&config->current);
  if (vud::ConfigFile_generateProperties(config, root) != 0) {
    vud::deleteAllProperties(&config->current);
    config->current = config->backup;
    clearSet(&config->backup);
    return 3;
  }
  return 0;
}

const char* vq_ConfigFile_getLastError(ConfigFile** handle) { return (*handle)->lastError; }

const char* vq_ConfigFile_getParseCause(void) { return parseCause.empty() ? nullptr : parseCause.c_str(); }

const char* vq_ConfigFile_getConfigFileName(ConfigFile** handle) { return (*handle)->fileName; }

void vq_ConfigFile_flushBackups(ConfigFile** handle) { vud::deleteAllProperties(&(*handle)->backup); }

void vq_ConfigFile_swapBackups(ConfigFile** handle) {
  ConfigPropertySet current = (*handle)->current;
  (*handle)->current = (*handle)->backup;
  (*handle)->backup = current;
}

bool vq_ConfigFile_rewriteProperties(ConfigFile** handle) {
  PropertyRewrites* rewrites = (*handle)->current.rewrites;
  if (rewrites == nullptr) return true;
  // Each entry is applied once: a second call must not transform an
  // already transformed value again (a decryption would run twice). A
  // failed entry keeps failing the call.
  for (uint64_t i = 0; i < rewrites->count; ++i) {
    PropertyRewrite& entry = rewrites->entries[i];
    if (entry.applied == kRewriteFailed) return false;
    if (entry.applied == kRewriteApplied) continue;
    if (entry.transformClass == nullptr) {
      VUD_LogError("Failed to transform property - must use transformClass");
      return false;
    }
    char* result = callPropertyTransformMethod(entry.transformClass, entry.transformOptions, *entry.slot);
    xmlFree(*entry.slot);
    *entry.slot = result;
    entry.applied = result != nullptr ? kRewriteApplied : kRewriteFailed;
    if (result == nullptr) {
      VUD_LogError("Error while transforming property");
      return false;
    }
  }
  return true;
}

PropertyRewrites* PropertyRewrites_ctor(void) {
  auto* rewrites = static_cast<PropertyRewrites*>(xmlMalloc(sizeof(PropertyRewrites)));
  memset(rewrites, 0, sizeof *rewrites);
  return rewrites;
}

void PropertyRewrites_dtor(PropertyRewrites* rewrites) {
  if (rewrites == nullptr) return;
  for (uint64_t i = 0; i < rewrites->count; ++i) {
    xmlFree(rewrites->entries[i].transformClass);
    xmlFree(rewrites->entries[i].transformLibrary);
    xmlFree(rewrites->entries[i].transformOptions);
  }
  xmlFree(rewrites->entries);
  xmlFree(rewrites);
}

void addXMLTransform(ConfigFile* config, const char* transformClass, const char* transformLibrary,
                     const char* transformOptions, void* /*unused*/, char** slot) {
  PropertyRewrites*& rewrites = config->current.rewrites;
  if (rewrites == nullptr) rewrites = PropertyRewrites_ctor();
  if (rewrites->count == rewrites->capacity) {
    rewrites->capacity += 10;
    rewrites->entries = static_cast<PropertyRewrite*>(
        xmlRealloc(rewrites->entries, static_cast<size_t>(rewrites->capacity) * sizeof(PropertyRewrite)));
  }
  auto copy = [](const char* text) {
    return text != nullptr ? reinterpret_cast<char*>(xmlStrdup(BAD_CAST text)) : nullptr;
  };
  rewrites->entries[rewrites->count++] =
      PropertyRewrite{slot, copy(transformClass), copy(transformLibrary), copy(transformOptions), 0};
}

}  // extern "C"
