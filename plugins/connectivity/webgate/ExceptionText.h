// exceptionText: what an exception says, for a log line or an error that
// carries it on. A Poco exception's what() is only its class's name ("Net
// Exception", "SSL context exception"); its cause is in displayText(), which
// is given instead.
//
// Thread safety: none needed; reads only the exception.
#ifndef VQ_WEBGATE_EXCEPTIONTEXT_H
#define VQ_WEBGATE_EXCEPTIONTEXT_H

#include <exception>
#include <string>

namespace com::tarnwell::connectivity10_11_1::plugins {

std::string exceptionText(const std::exception& e);

}  // namespace com::tarnwell::connectivity10_11_1::plugins

#endif
