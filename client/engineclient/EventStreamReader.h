// EventStreamReader: reads event files, text streams of event lines, in the
// groups in which they are sent to an engine.
//
// One line each, after its leading blanks (space, tab, newline, vertical
// tab, form feed, carriage return, and each of the byte values EF, BB and BF
// of a UTF-8 byte-order mark):
//   empty, "#..." or "//..."       ignored
//   BATCH <n> ...                  timed batch marker: ends the group; the
//                                  events after it are due n milliseconds
//                                  after the stream began
//   BATCH                          (nothing but blanks after it) ignored
//   "channel", text                an event on the quoted channel; the name
//                                  may use the escapes \" \\ \n \r \t
//   text                           an event on the default channel
// The event text is the rest of the line less trailing blanks. Any
// other "B..." line is event text. Lines may end in "\r\n".
//
//   EventStreamReader reader(&in, /*convertInput=*/false, /*returnEachEvent=*/false);
//   bool end = false;
//   while (!end) {
//     int batchTime;
//     auto group = reader.getNextEvents(batchTime, end, nullptr);
//     ...
//   }
//
// Thread safety: one reader serves one thread at a time.
#ifndef VQCLIENT_ENGINECLIENT_EVENTSTREAMREADER_H
#define VQCLIENT_ENGINECLIENT_EVENTSTREAMREADER_H

#include <boost/scoped_array.hpp>
#include <cstddef>
#include <functional>
#include <istream>
#include <memory>
#include <string>
#include <vector>

#include "vqengineclient/EngineClient.h"

namespace com::veloq::engine {

// Continues an over-long line: length characters have been read into line;
// makes storage a block of twice that size holding them, points line at it
// and reads at most length - 1 further characters after them, adding their
// number to length. True (read on) when they filled the block without the
// line's end, the stream state then cleared.
bool readDynamic(char*& line, boost::scoped_array<char>& storage, unsigned long& length, std::istream& in);

// The word that opens a timed batch marker line.
inline constexpr char BATCH_TAG[] = "BATCH";

class EventStreamReader {
 public:
  // One event read from the stream: its text and its channel, both UTF-8.
  class InputEvent : public event::Event {
   public:
    InputEvent(std::string text, std::string channel, unsigned long line = 0)
        : text_(std::move(text)), channel_(std::move(channel)), line_(line) {}
    const char* getText() const override { return text_.c_str(); }
    const char* getChannel() const override { return channel_.c_str(); }
    // Events from files carry no time of their own.
    double getTime() const override { return 0.0; }
    // The line of the stream it was read from, counted from 1.
    unsigned long getLine() const { return line_; }

   private:
    std::string text_;
    std::string channel_;
    unsigned long line_;
  };
  // Told of each line that could have carried an event and is skipped
  // (over-long, a channel name that does not parse): its line, its text
  // (empty for an over-long one) and why.
  using SkippedLine = std::function<void(unsigned long line, const std::string& text, const std::string& cause)>;
  using event_list_t = std::vector<InputEvent>;

  // The most events one call returns.
  static constexpr std::size_t kMaxGroup = 50;
  // The buffer every line is first read into: lines of up to 262144 bytes.
  static constexpr std::size_t kLineBuffer = 262145;
  // The default longest line; see maxLineLength.
  static constexpr std::size_t kMaxLineLength = std::size_t{64} << 20;

  // stream is not owned and must outlive the reader.
  EventStreamReader(std::istream* stream, bool convertInput, bool returnEachEvent)
      : stream(stream), convertInput(convertInput), returnEachEvent(returnEachEvent) {}

  // The next group: events up to a timed batch marker (batchTime is then its
  // number, else 0), at most kMaxGroup of them, one when returnEachEvent is
  // set. Sets endOfStream (never clears it) when the stream is exhausted or
  // can no longer be read. defaultChannel (null: the empty name) is the
  // channel of lines that name none. A line with a channel name without
  // its closing quote, with an invalid escape or without a comma after it is
  // skipped with a WARN line (see onSkippedLine). Each event carries its
  // line.
  event_list_t getNextEvents(int& batchTime, bool& endOfStream, const char* defaultChannel);

  // The input.
  std::istream* stream;
  // Convert event texts and channels from the native code page to UTF-8. A
  // UTF-8 byte-order mark at the start of the first line a call reads
  // clears it.
  bool convertInput;
  // Return after every event (reading the process's standard input).
  bool returnEachEvent;
  // The longest line kept; a longer one is skipped with a WARN line, so a
  // file without line breaks cannot exhaust memory.
  std::size_t maxLineLength = kMaxLineLength;
  // Told of each skipped line besides its WARN line, when set.
  SkippedLine onSkippedLine;
  // The name of the stream (a file's) that the WARN line of a skipped line
  // names; none when empty.
  std::string source;

 private:
  enum class LineState { Line, TooLong, End };
  // Reads the next line into buffer, or into storage when it is longer than
  // the buffer; line points at it. End when nothing was left or the stream
  // can no longer be read; TooLong when the line, beyond maxLineLength, was
  // consumed and dropped.
  LineState readLine(char* buffer, char*& line, boost::scoped_array<char>& storage);

  // Writes the WARN line of the skipped line just read, "Skipped event line
  // <n> of <source>: <cause>" (without " of <source>" when source is empty)
  // and its text when there is one, and tells onSkippedLine.
  void skip(const std::string& text, const std::string& cause);

  // kLineBuffer bytes, made by the first call and kept for the next ones.
  std::unique_ptr<char[]> buffer_;
  // The lines read so far.
  unsigned long lines_ = 0;
};

}  // namespace com::veloq::engine

#endif
