#include "http/RequestFraming.h"

#include <algorithm>
#include <memory>

namespace com::veloq {

namespace {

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
static_assert(kMalformedHost.kind + 1 == RequestFraming::kFaultKinds);

bool isBlank(char c) { return c == ' ' || c == '\t'; }

bool isTokenChar(char c) {
  static constexpr std::string_view kSymbols = "!#$%&'*+-.^_`|~";
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         kSymbols.find(c) != std::string_view::npos;
}

// What a host and port of a Host value may hold: the URI's reg-name,
// IP-literal and port characters.
bool isHostChar(char c) {
  static constexpr std::string_view kSymbols = "-._~%!$&'()*+,;=:[]";
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         kSymbols.find(c) != std::string_view::npos;
}

bool isControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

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

const FramingFault* RequestFraming::checkRequestLine(std::string_view line) {
  return std::any_of(line.begin(), line.end(), isControl) ? &kControlInRequestLine : nullptr;
}

const FramingFault* RequestFraming::bareLineFeed() { return &kBareLineFeed; }

bool RequestFraming::listHolds(std::string_view value, std::string_view item) {
  for (size_t start = 0;;) {
    const size_t comma = value.find(',', start);
    if (equalsIgnoringCase(trimmed(value.substr(start, comma == std::string_view::npos ? comma : comma - start)), item))
      return true;
    if (comma == std::string_view::npos) return false;
    start = comma + 1;
  }
}

const FramingFault* RequestFraming::addField(std::string_view line, std::string_view& name, std::string_view& value) {
  if (!line.empty() && isBlank(line.front())) return &kFoldedLine;
  if (line.find('\n') != std::string_view::npos) return &kBareLineFeed;
  if (line.find_first_of(std::string_view("\r\0", 2)) != std::string_view::npos) return &kControlInField;
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return &kNoColon;
  name = line.substr(0, colon);
  if (!name.empty() && isBlank(name.back())) return &kBlankBeforeColon;
  if (name.empty() || !std::all_of(name.begin(), name.end(), isTokenChar)) return &kMalformedName;
  value = trimmed(line.substr(colon + 1));
  if (equalsIgnoringCase(name, "content-length")) return addLength(value);
  if (equalsIgnoringCase(name, "transfer-encoding")) return addCodings(value);
  if (equalsIgnoringCase(name, "host")) {
    if (++hosts > 1) return &kHostTwice;
    if (!std::all_of(value.begin(), value.end(), isHostChar)) return &kMalformedHost;
  }
  return nullptr;
}

const FramingFault* RequestFraming::addLength(std::string_view value) {
  if (value.empty() || !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return &kLengthNotANumber;
  if (hasLength) return value == lengthText ? &kRepeatedLength : &kDifferingLengths;
  hasLength = true;
  lengthText = value;
  declared = 0;
  // A length too large for any body saturates; the server's limit refuses it.
  for (char digit : value) {
    if (declared > (UINT64_MAX - 9) / 10) {
      declared = UINT64_MAX;
      break;
    }
    declared = declared * 10 + static_cast<uint64_t>(digit - '0');
  }
  return nullptr;
}

const FramingFault* RequestFraming::addCodings(std::string_view value) {
  for (size_t start = 0;;) {
    const size_t comma = value.find(',', start);
    // Parameters stay part of the name: chunked takes none, and no other
    // coding is known.
    const std::string_view coding =
        trimmed(value.substr(start, comma == std::string_view::npos ? comma : comma - start));
    if (coding.empty()) return &kEmptyCoding;
    if (hasCodings && earlierCoding == nullptr)
      earlierCoding = lastCoding == "chunked" ? &kChunkedTwice : &kUnknownCoding;
    hasCodings = true;
    lastCoding = lowerCase(coding);
    if (comma == std::string_view::npos) return nullptr;
    start = comma + 1;
  }
}

FramingWarnings::FramingWarnings(double intervalSeconds) {
  for (int kind = 0; kind <= RequestFraming::kFaultKinds; ++kind)
    throttles.push_back(std::make_unique<logging::LogThrottle>(intervalSeconds));
}

bool FramingWarnings::admit(const FramingFault* fault, double now) {
  return throttles[fault != nullptr ? fault->kind : RequestFraming::kFaultKinds]->admit(now);
}

const FramingFault* RequestFraming::finish(std::string_view version) {
  const bool http11 = version.size() == 8 && version[5] == '1' && version[7] >= '1';
  if (hasCodings) {
    if (!http11) return &kCodingsInHTTP10;
    if (lastCoding != "chunked") return &kFinalNotChunked;
    if (earlierCoding != nullptr) return earlierCoding;
    chunked = true;
  }
  if (http11 && hosts == 0) return &kNoHost;
  return nullptr;
}

}  // namespace com::veloq
