// The contexts pages of the debugger's route table, as far as they do not
// need the debugger facade: what a URI under "/zavuvivivu/contexts" asks
// for (its components after that path, split at '/'), the monitor
// instance id of a URI, and the documents the pages write from the
// facade's records.
//
//   /zavuvivivu/contexts                          301 to .../contexts/
//   /zavuvivivu/contexts/                         all contexts
//   /zavuvivivu/contexts/X                        301 to the URI + "/"
//   /zavuvivivu/contexts/CONTEXT/                 one context
//   /zavuvivivu/contexts/CONTEXT/X                301 to the URI + "/"
//   /zavuvivivu/contexts/CONTEXT/MTHREAD/         an instance's variables
//   /zavuvivivu/contexts/CONTEXT/MTHREAD/NAME     one variable's value
//   anything longer                               404
//
// Thread safety: plain functions over their arguments.
#ifndef VQENGINE_HTTP_CONTEXTPAGES_H
#define VQENGINE_HTTP_CONTEXTPAGES_H

#include <cstdint>
#include <string>
#include <vector>

namespace com::veloq {
class POXFormatter;
}

namespace com::veloq::zavuvivivu {

struct ContextsPageRequest {
  enum Kind { REDIRECT_TO_DIRECTORY, ALL_CONTEXTS, ONE_CONTEXT, INSTANCE_VARIABLES, VARIABLE_VALUE, NOT_FOUND };
  Kind kind = NOT_FOUND;
  std::string address;   // the CONTEXT component
  std::string instance;  // the MTHREAD component
  std::string variable;  // the NAME component
};

// What uri (which begins with "/zavuvivivu/contexts") asks for.
ContextsPageRequest classifyContextsURI(const std::string& uri);

// text as a monitor instance id, as a lexical conversion to an unsigned
// 32-bit number reads it: one optional sign ('-' negates modulo 2^32),
// then decimal digits only, within 32 bits. False for anything else.
bool parseInstanceId(const std::string& text, uint32_t& id);

// What the facade gives for one monitor instance and one variable.
struct InstanceRecord {
  std::string package;  // always "dummy package"
  std::string filename;
  std::string filehash;
  uint64_t id = 0;
};
struct VariableRecord {
  std::string name;
  std::string type;
  uint64_t size = 0;
};
// One context of the all-contexts page: its monitors (sorted by the page)
// with their instances.
struct ContextListing {
  std::string name;
  uint64_t id = 0;
  std::vector<std::pair<std::string, std::vector<InstanceRecord>>> monitors;
};

// "veloq-response" holding the list "contexts": per context a map
// "context" with "context", "contextid" and the list "mthreads" of
// "mthread" maps ("type", "package", "filename", "filehash", "id").
void writeAllContexts(POXFormatter& document, const std::vector<ContextListing>& contexts);
// "veloq-response" holding one map "context" with "context" (addressName,
// empty for an address by id), "contextid" and "mthreads" whose maps hold
// "type", "filename", "filehash", "package", "id".
void writeOneContext(POXFormatter& document, const std::string& addressName, const ContextListing& context);
// "veloq-response" holding the list "mthread" of "variable" maps ("name",
// "type", "size").
void writeVariables(POXFormatter& document, const std::vector<VariableRecord>& variables);

}  // namespace com::veloq::zavuvivivu

#endif
