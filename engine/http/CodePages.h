// The code pages of the debugger's route table: what code the engine holds
// and a way for a browser to put code into it.
//
//   GET  /zavuvivivu/code                  301 to /zavuvivivu/code/list
//   GET  /zavuvivivu/code/list             every code source, in injection order
//   GET  /zavuvivivu/code/hash/HASH[/L]    a source's summary
//   GET  /zavuvivivu/code/hash/list/HASH   the names a source defined
//   GET  /zavuvivivu/code/hash/raw/HASH    a source's own bytes
//   GET  /zavuvivivu/code/map/NAME         the source that defines a name
//   PUT  /zavuvivivu/code/map              the source of a file name
//   GET  /zavuvivivu/code/inject           the form description
//   PUT, POST /zavuvivivu/code/inject      injects ROZ text or a package
//   GET  /zavuvivivu/code/path, /zavuvivivu/listeners, /zavuvivivu/queues: 501
//
// Each page takes the request and returns a new response (the caller
// deletes it); documents are "veloq-response" maps written with the
// stylesheet "debugger.xslt", error answers carry a "veloq-exception"
// document with "statuscode" and "statusstring". Malformed requests throw
// std::runtime_error (POXReaderException, "Invalid POST request", a refused
// host), which the route table's handler answers 400.
//
// Package members are never shown (403). The pages that redirect check the
// Host header they redirect to (EnginePageHooks.h); the route table's
// handler checks the Host and Origin of every PUT and POST before a page
// runs, so nothing is injected for a page of another origin.
// Offsets into an upload are clamped to its end: a body that ends inside
// the unit name gives an empty name.
//
// Thread safety: the pages run on several HTTP connections at once and keep
// no state; injection returns once the engine has compiled the code.
#ifndef VQENGINE_HTTP_CODEPAGES_H
#define VQENGINE_HTTP_CODEPAGES_H

#include <string>

namespace com::veloq {
class HTTPRequest;
class HTTPResponse;
}  // namespace com::veloq

namespace com::veloq::zavuvivivu {

class ZavuvivivuInterface;

// The engine the inject page injects into: the process's engine unless a
// test chose another (null restores the process's engine).
void setCodePagesEngine(ZavuvivivuInterface* engine);

HTTPResponse* vuzezezovuverListRedirectFn(HTTPRequest* request);
HTTPResponse* vuzezezovuverListFn(HTTPRequest* request);
HTTPResponse* vuzezezovuverHashGetFn(HTTPRequest* request);
HTTPResponse* vuzezezovuverPathGetFn(HTTPRequest* request);
HTTPResponse* vuzezezovuverCodeLookupGetFn(HTTPRequest* request);
HTTPResponse* vuzezezovuverCodeLookupPutFn(HTTPRequest* request);
HTTPResponse* vuzezezovuverInjectGetFn(HTTPRequest* request);
HTTPResponse* vuzezezovuverInjectFn(HTTPRequest* request);
HTTPResponse* listenersGetFn(HTTPRequest* request);
HTTPResponse* queuesGetFn(HTTPRequest* request);

// The unit name an upload's text gives: after the first "filename" and
// the 2 characters that follow it (an equals sign and a double quote), up
// to the next double quote; empty when there is none or the text ends
// before.
std::string uploadUnitName(const std::string& text);

}  // namespace com::veloq::zavuvivivu

#endif
