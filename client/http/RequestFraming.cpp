/*
 * Checks the head of an HTTP/1 request piece by piece and works out how its body is framed.
 * checkRequestLine splits the first line; addField then takes each header line, checks its syntax
 * and gathers what the Connection, Content-Length, Transfer-Encoding and Host fields say in the
 * object's state. finish must come after the last field, since only then are the final coding and
 * a missing Host known. Checks return null on success or a pointer to a constant fault with its
 * status and text, whose kind also selects the matching line in FramingWarnings.
 */
#include "http/RequestFraming.h"

#include <algorithm>
#include <iterator>
#include <memory>

#include "http/ChunkSize.h"
#include "http/HTTPVersion.h"

namespace com::veloq {

namespace {

// The last number of each fault is its kind, which is also its index in kFaults. A new fault needs
// the next free kind, its place in that table and a larger kFaultKinds; the static assertions
// below stop the build otherwise.
constexpr FramingFault kControlInRequestLine{400, "control byte in the request line", 0};
constexpr FramingFault kBareLineFeed{400, "bare LF in the request head", 1};
constexpr FramingFault kFoldedLine{400, "folded header field line", 2};
constexpr FramingFault kControlInField{400, "bare CR or NUL in a header field line", 3};
constexpr FramingFault kNoColon{400, "header field line without a colon", 4};
constexpr FramingFault kBlankBeforeColon{400, "blank between a header field name and its colon", 5};
constexpr FramingFault kMalformedName{400, "malformed header field name", 6};
constexpr FramingFault kLengthNotANumber{400, "Content-Length that is not one decimal number", 7};
constexpr FramingFault kDifferingLengths{400, "Content-Length values that differ", 8};
constexpr FramingFault kRepeatedLength{400, "Content-Length given more than once", 9};
constexpr FramingFault kEmptyCoding{400, "empty transfer coding", 10};
constexpr FramingFault kChunkedTwice{400, "chunked transfer coding given more than once", 11};
constexpr FramingFault kFinalNotChunked{400, "Transfer-Encoding whose final coding is not chunked", 12};
constexpr FramingFault kUnknownCoding{501, "transfer coding other than chunked", 13};
constexpr FramingFault kCodingsInHTTP10{400, "Transfer-Encoding in an HTTP/1.0 request", 14};
constexpr FramingFault kNoHost{400, "HTTP/1.1 request without Host", 15};
constexpr FramingFault kHostTwice{400, "more than one Host header field", 16};
constexpr FramingFault kMalformedHost{400, "malformed Host", 17};
constexpr FramingFault kMalformedRequestLine{400, "malformed request line", 18};
constexpr FramingFault kMethodNotAToken{400, "method that is not a token", 19};
constexpr FramingFault kMethodTooLong{501, "method longer than any known", 20};
constexpr FramingFault kMalformedVersion{400, "malformed HTTP version", 21};
constexpr FramingFault kVersionNotSupported{505, "HTTP version not supported", 22};
constexpr FramingFault kAsteriskTarget{400, "request target * with a method other than OPTIONS", 23};
constexpr FramingFault kMalformedTarget{400, "malformed request target", 24};
constexpr FramingFault kMethodNotAllowed{405, "method not allowed", 25};
constexpr FramingFault kUnknownMethod{501, "unknown method", 26};
constexpr FramingFault kRequestLineTooLong{414, "request target too long", 27};
constexpr FramingFault kHeadTooLarge{431, "Request header fields too large", 28};
constexpr FramingFault kChunkFault{400, kBadChunk, 29};
static_assert(kChunkFault.kind + 1 == RequestFraming::kFaultKinds);

// Every fault, by its kind.
constexpr const FramingFault* kFaults[] = {
    &kControlInRequestLine, &kBareLineFeed,     &kFoldedLine,        &kControlInField,   &kNoColon,
    &kBlankBeforeColon,     &kMalformedName,    &kLengthNotANumber,  &kDifferingLengths, &kRepeatedLength,
    &kEmptyCoding,          &kChunkedTwice,     &kFinalNotChunked,   &kUnknownCoding,    &kCodingsInHTTP10,
    &kNoHost,               &kHostTwice,        &kMalformedHost,     &kMalformedRequestLine,
    &kMethodNotAToken,      &kMethodTooLong,    &kMalformedVersion,  &kVersionNotSupported,
    &kAsteriskTarget,       &kMalformedTarget,  &kMethodNotAllowed,  &kUnknownMethod,
    &kRequestLineTooLong,   &kHeadTooLarge,     &kChunkFault};
static_assert(std::size(kFaults) == RequestFraming::kFaultKinds);
// FramingWarnings builds its lines by walking kFaults and picks one by kind, so an entry out of
// place would report the wrong fault. This is checked at compile time.
constexpr bool inKindOrder() {
  for (size_t kind = 0; kind < std::size(kFaults); ++kind)
    if (kFaults[kind]->kind != static_cast<int>(kind)) return false;
  return true;
}
static_assert(inKindOrder());

// The longest method of those HTTP defines is seven bytes; a longer one
// than this is no method any server knows.
constexpr size_t kMaxMethod = 32;
// The methods HTTP defines (RFC 9110, and PATCH).
constexpr std::string_view kKnownMethods[] = {"GET",     "HEAD",    "POST",  "PUT",  "DELETE",
                                              "CONNECT", "OPTIONS", "TRACE", "PATCH"};

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// What a host and port of a Host value may hold: the URI's reg-name,
// IP-literal and port characters.
bool isHostChar(char c) {
  // Only the characters are limited, not their arrangement: "[::1]:8080" passes, while a slash, a
  // blank or an at sign does not.
  static constexpr std::string_view kSymbols = "-._~%!$&'()*+,;=:[]";
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         kSymbols.find(c) != std::string_view::npos;
}

// The cast matters where char is signed: bytes from 0x80 up would be negative and count as
// controls. TAB counts as a control here.
bool isControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// An absolute URI begins with a scheme and its colon.
bool beginsWithScheme(std::string_view target) {
  const size_t colon = target.find(':');
  // A colon that was found means target is not empty, so front() may be read.
  if (colon == std::string_view::npos || colon == 0 || !isAlpha(target.front())) return false;
  return std::all_of(target.begin(), target.begin() + static_cast<std::ptrdiff_t>(colon), [](char c) {
    return isAlpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
  });
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Only text is folded, so lower must already be in lower case. The sizes are compared first, which
// keeps std::equal from reading past the end of lower.
bool equalsIgnoringCase(std::string_view text, std::string_view lower) {
  return text.size() == lower.size() && std::equal(text.begin(), text.end(), lower.begin(), [](char a, char b) {
           return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
         });
}

std::string lowerCase(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

}  // namespace

// The order of the checks decides which status the client gets: length comes before content, and
// the form of the version before its support. parts is assigned only when every check has passed.
const FramingFault* RequestFraming::checkRequestLine(std::string_view line, RequestLine& parts) {
  if (line.size() > kMaxRequestLine) return &kRequestLineTooLong;
  if (std::any_of(line.begin(), line.end(), isControl)) return &kControlInRequestLine;
  const size_t first = line.find(' ');
  // Without a first blank the second is set to npos too, so one test covers both.
  const size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
  // Exactly two single blanks must separate three non-empty parts. "GET /a HTTP/1.1" has them at 3
  // and 6, giving "GET", "/a" and "HTTP/1.1". This also ensures that target.front() below has a
  // character to read.
  if (first == 0 || second == std::string_view::npos || second == first + 1 || second + 1 == line.size() ||
      line.find(' ', second + 1) != std::string_view::npos)
    return &kMalformedRequestLine;
  const std::string_view method = line.substr(0, first);
  const std::string_view target = line.substr(first + 1, second - first - 1);
  const std::string_view version = line.substr(second + 1);
  if (!std::all_of(method.begin(), method.end(), RequestFraming::isTokenChar)) return &kMethodNotAToken;
  if (method.size() > kMaxMethod) return &kMethodTooLong;
  if (!isHTTPVersionText(version)) return &kMalformedVersion;
  if (!isHTTP1(version)) return &kVersionNotSupported;
  if (target == "*") {
    if (method != "OPTIONS") return &kAsteriskTarget;
  } else if (target.front() != '/' && method != "CONNECT" && !beginsWithScheme(target)) {
    return &kMalformedTarget;
  }
  parts = RequestLine{method, target, version};
  return nullptr;
}

bool RequestFraming::isTokenChar(char c) {
  static constexpr std::string_view kSymbols = "!#$%&'*+-.^_`|~";
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         kSymbols.find(c) != std::string_view::npos;
}

// The faults are constants with static storage, so the pointers stay valid for the whole run and
// are not to be freed.
const FramingFault* RequestFraming::requestLineTooLong() { return &kRequestLineTooLong; }

const FramingFault* RequestFraming::headTooLarge() { return &kHeadTooLarge; }

const FramingFault* RequestFraming::badChunk() { return &kChunkFault; }

// The comparison respects case, as HTTP methods do: "PATCH" gives 405, but "patch" gives 501.
const FramingFault* RequestFraming::unservedMethod(std::string_view method) {
  return std::find(std::begin(kKnownMethods), std::end(kKnownMethods), method) != std::end(kKnownMethods)
             ? &kMethodNotAllowed
             : &kUnknownMethod;
}

// A trailer field gets the same syntax checks as a header field, but its name and value are
// dropped. As it bypasses addField, a Content-Length in a trailer cannot alter the framing or the
// field count.
const FramingFault* RequestFraming::checkTrailerField(std::string_view line) {
  std::string_view name;
  std::string_view value;
  return checkFieldLine(line, name, value);
}

const FramingFault* RequestFraming::bareLineFeed() { return &kBareLineFeed; }

// Compares whole items of a comma-separated list, so "closed" does not match "close". item must be
// in lower case.
bool RequestFraming::listHolds(std::string_view value, std::string_view item) {
  for (size_t start = 0;;) {
    const size_t comma = value.find(',', start);
    if (equalsIgnoringCase(trimmed(value.substr(start, comma == std::string_view::npos ? comma : comma - start)), item))
      return true;
    if (comma == std::string_view::npos) return false;
    // After a trailing comma start equals the size, which substr allows; the last item is then
    // empty.
    start = comma + 1;
  }
}

// name and value are views into line and live no longer than its storage. Both are complete only
// when null is returned; after a fault name may already be set.
const FramingFault* RequestFraming::checkFieldLine(std::string_view line, std::string_view& name,
                                                   std::string_view& value) {
  if (!line.empty() && isBlank(line.front())) return &kFoldedLine;
  if (line.find('\n') != std::string_view::npos) return &kBareLineFeed;
  // The explicit length keeps the NUL in the set, which a plain C string would end at.
  if (line.find_first_of(std::string_view("\r\0", 2)) != std::string_view::npos) return &kControlInField;
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return &kNoColon;
  name = line.substr(0, colon);
  // Tested before the token check, which would refuse the blank as well but report it as a
  // malformed name.
  if (!name.empty() && isBlank(name.back())) return &kBlankBeforeColon;
  if (name.empty() || !std::all_of(name.begin(), name.end(), RequestFraming::isTokenChar)) return &kMalformedName;
  value = trimmed(line.substr(colon + 1));
  return nullptr;
}

const FramingFault* RequestFraming::addField(std::string_view line, std::string_view& name, std::string_view& value) {
  // The field count covers all calls on this object, so the field after the kMaxFields-th is
  // refused whatever it holds.
  if (line.size() > kMaxFieldLine || ++fields > kMaxFields) return &kHeadTooLarge;
  if (const FramingFault* fault = checkFieldLine(line, name, value)) return fault;
  if (name.size() > kMaxFieldName) return &kHeadTooLarge;
  if (equalsIgnoringCase(name, "connection")) {
    // The options accumulate, so a later Connection field without "close" does not cancel an
    // earlier one.
    closeOption = closeOption || listHolds(value, "close");
    keepAliveOption = keepAliveOption || listHolds(value, "keep-alive");
  }
  if (equalsIgnoringCase(name, "content-length")) return addLength(value);
  if (equalsIgnoringCase(name, "transfer-encoding")) return addCodings(value);
  if (equalsIgnoringCase(name, "host")) {
    if (++hosts > 1) return &kHostTwice;
    // An empty value passes, because all_of holds for an empty range; it still counts as a Host
    // given.
    if (!std::all_of(value.begin(), value.end(), isHostChar)) return &kMalformedHost;
  }
  return nullptr;
}

const FramingFault* RequestFraming::addLength(std::string_view value) {
  // Signs, blanks inside the value and lists such as "5, 5" fail here, because every character
  // must be a digit.
  if (value.empty() || !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return &kLengthNotANumber;
  // A second length is refused either way. The texts are compared, not the numbers, so "5" and
  // "05" count as differing.
  if (hasLength) return value == lengthText ? &kRepeatedLength : &kDifferingLengths;
  hasLength = true;
  lengthText = value;
  declared = 0;
  // A length too large for any body saturates; the server's limit refuses it.
  for (char digit : value) {
    // Up to this bound, 1844674407370955160, ten times the value plus 9 still fits in 64 bits.
    // "18446744073709551610" reaches 1844674407370955161 before its last digit and therefore
    // saturates, although it would just fit.
    if (declared > (UINT64_MAX - 9) / 10) {
      declared = UINT64_MAX;
      break;
    }
    declared = declared * 10 + static_cast<uint64_t>(digit - '0');
  }
  return nullptr;
}

// State carries over between calls, so codings spread over several Transfer-Encoding fields are
// read as one list. An empty item, as after the comma in "chunked,", fails at once.
const FramingFault* RequestFraming::addCodings(std::string_view value) {
  for (size_t start = 0;;) {
    const size_t comma = value.find(',', start);
    // Parameters stay part of the name: chunked takes none, and no other
    // coding is known.
    const std::string_view coding =
        trimmed(value.substr(start, comma == std::string_view::npos ? comma : comma - start));
    if (coding.empty()) return &kEmptyCoding;
    // A further coding shows that the previous one was not the final one, so that one is judged
    // now and the first such fault is kept. "gzip, chunked" records kUnknownCoding, "chunked,
    // chunked" records kChunkedTwice; finish decides whether it is reported.
    if (hasCodings && earlierCoding == nullptr)
      earlierCoding = lastCoding == "chunked" ? &kChunkedTwice : &kUnknownCoding;
    hasCodings = true;
    lastCoding = lowerCase(coding);
    if (comma == std::string_view::npos) return nullptr;
    start = comma + 1;
  }
}

FramingWarnings::FramingWarnings(const std::string& category) {
  for (const FramingFault* fault : kFaults) {
    lines.push_back(std::make_unique<logging::CoalescedLine>(category, std::string("HTTP request refused: ") + fault->what));
  }
  // This extra line comes after one for each fault and so has the index kFaultKinds, which admit
  // uses for null.
  lines.push_back(std::make_unique<logging::CoalescedLine>(
      category, "HTTP request with both Content-Length and Transfer-Encoding answered and its connection closed"));
}

// Null stands for a request that had no fault but carried both a length and a transfer coding.
bool FramingWarnings::admit(const FramingFault* fault) {
  return lines[static_cast<size_t>(fault != nullptr ? fault->kind : RequestFraming::kFaultKinds)]->admit();
}

namespace {

// The size test makes the two indexes valid: in "HTTP/1.1" position 5 is the major digit and 7 the
// minor one. A higher minor version such as 1.2 is treated like 1.1.
bool isHTTP11(std::string_view version) { return version.size() == 8 && version[5] == '1' && version[7] >= '1'; }

}  // namespace

bool RequestFraming::persists(std::string_view version) const {
  return !closeOption && (isHTTP11(version) || keepAliveOption);
}

const FramingFault* RequestFraming::finish(std::string_view version) {
  const bool http11 = isHTTP11(version);
  if (hasCodings) {
    if (!http11) return &kCodingsInHTTP10;
    // The final coding is tested before the recorded earlier fault, so "chunked, gzip" is reported
    // as not ending in chunked rather than as chunked twice.
    if (lastCoding != "chunked") return &kFinalNotChunked;
    if (earlierCoding != nullptr) return earlierCoding;
    // Set only once the codings have come down to a single "chunked". hasLength is not consulted,
    // so a request that also has a Content-Length passes this check.
    chunked = true;
  }
  if (http11 && hosts == 0) return &kNoHost;
  return nullptr;
}

}  // namespace com::veloq
