// encodePathSegment: a text made safe to stand as one segment of a URI
// path (RFC 3986, segment = *pchar). Letters, digits, "-._~", the
// sub-delimiters "!$&'()*+,;=", ":", "@" and "%" stay; every other byte
// becomes "%" and two upper-case hexadecimal digits; a segment that is
// only "." or ".." has its dots encoded, so that it names no other level.
// Usual ids and addresses such as "tel:+49123" come back unchanged.
//
// Thread safety: no state.
#ifndef VQ_PLUGINS_BRINDLEMAR_PATHSEGMENT_H
#define VQ_PLUGINS_BRINDLEMAR_PATHSEGMENT_H

#include <string>

namespace com::tarnwell::connectivity10_11_1::plugins {

std::string encodePathSegment(const std::string& text);

}  // namespace com::tarnwell::connectivity10_11_1::plugins

#endif
