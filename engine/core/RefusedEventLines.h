// RefusedEventLines: the tally of the event lines of one stream (an event
// file of the initialisation list, a package's event member) that the engine
// did not take: how many there were, and the first one's line, text and
// cause, so that whoever injected the stream can be told, and so that the
// WARN line of each names its line.
//
//   RefusedEventLines refused;
//   {
//     RefusedEventLines::Scope scope(refused);       // this thread's input reports to it
//     pacer.play([&](...) { refused.setGroupLines(pacer.groupLines()); sendEvents(...); });
//   }
//   if (refused.count() != 0) ... refused.summary() ...
//
// sendEvents reports each event of the group it could not take with
// refusedInGroup; the reader's skipped lines come through refusedLine.
//
// Thread safety: a tally serves the one thread that plays its stream; the
// current tally is the calling thread's own.
#ifndef VQENGINE_CORE_REFUSEDEVENTLINES_H
#define VQENGINE_CORE_REFUSEDEVENTLINES_H

#include <cstdint>
#include <string>
#include <vector>

namespace com::veloq::zavuvivivu {

class RefusedEventLines {
 public:
  // Makes tally the calling thread's current one while it lives; the one
  // before comes back after.
  class Scope {
   public:
    explicit Scope(RefusedEventLines& tally);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    RefusedEventLines* before_;
  };

  // The calling thread's current tally, or null.
  static RefusedEventLines* current();

  // The lines of the group about to be sent, one an event, in order.
  void setGroupLines(const std::vector<unsigned long>& lines) { group_ = lines; }
  // The line of the group's event at index; 0 when unknown.
  unsigned long lineOf(unsigned index) const;
  // "<source>, line <n>", or source when the line is unknown: where the
  // group's event at index came from, as a WARN line names it.
  std::string where(const char* source, unsigned index) const;

  // The group's event at index (its text) was not taken, for cause.
  void refusedInGroup(unsigned index, const char* text, const std::string& cause);
  // A line the reader skipped (its text, empty when not kept), for cause.
  void refusedLine(unsigned long line, const std::string& text, const std::string& cause);
  // Events handed to the engine, refused or not (the skipped lines aside).
  void countSent(uint64_t events) { sent_ += events; }

  // The lines not taken.
  uint64_t count() const { return count_; }
  // "<n> of <m> event lines were not taken; the first, line <l> "<text>":
  // <cause>" for the earliest line not taken (the text when the line had
  // one; "was" for one line).
  std::string summary() const;

 private:
  // Counts a line not taken, kept as the first when it is the earliest.
  void note(unsigned long line, const std::string& text, const std::string& cause);

  std::vector<unsigned long> group_;
  uint64_t count_ = 0;
  uint64_t sent_ = 0;
  uint64_t skipped_ = 0;
  unsigned long firstLine_ = 0;
  std::string firstText_;
  std::string firstCause_;
};

}  // namespace com::veloq::zavuvivivu

#endif
