// call_subprocess: runs an external program (the system linker, the
// platform identification programs of the compiled-code cache) as a child
// process with chosen standard descriptors, collects what it writes to its
// standard output and standard error, and its exit status.
//
//   call_subprocess ld("/usr/bin/ld", args.begin(), args.end());
//   ld.passDescriptors({objectFd});        // becomes the child's descriptor 3
//   ld.call(-1, libraryFd, -1);            // stdin closed, stdout a file, stderr a pipe
//   int status = ld.wait(1);               // ld.errorText() holds its messages
//
// The child gets only what it is given: its standard descriptors, and the
// passed descriptors renumbered from 3 in the order given; every other
// descriptor of the engine (sockets, the store, other threads' pipes) is
// closed before the program runs. The engine's own pipe ends are
// close-on-exec, so a child forked concurrently by another thread cannot
// hold them open.
//
// wait() drains both pipes until the child has closed them, so a child that
// writes much to the stream nobody asked for never blocks.
//
// Thread safety: one object is used by one thread at a time. Any number of
// objects may run children from different threads at once.
#ifndef VQENGINE_NATIVE_CALLSUBPROCESS_H
#define VQENGINE_NATIVE_CALLSUBPROCESS_H

#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

namespace com::veloq {

class call_subprocess {
 public:
  // Flags of wait(): which texts to keep.
  static constexpr int READ_STDERR = 1;
  static constexpr int READ_STDOUT = 2;

  // program is the path executed; the arguments form the child's argument
  // vector (the first is the name the child sees, by convention the path
  // again). The texts are not copied: they must stay alive until call() has
  // returned.
  call_subprocess(std::string program, std::initializer_list<const char*> arguments);
  template <class Iterator>
  call_subprocess(std::string program, Iterator first, Iterator last) : program_(std::move(program)) {
    for (; first != last; ++first) arguments_.push_back(const_cast<char*>(first->c_str()));
    arguments_.push_back(nullptr);
  }
  ~call_subprocess();
  call_subprocess(const call_subprocess&) = delete;
  call_subprocess& operator=(const call_subprocess&) = delete;

  // Descriptors the child receives as 3, 4, ... in this order (for example
  // files named to the program as "/proc/self/fd/3"). Call before call().
  void passDescriptors(std::vector<int> descriptors) { passed_ = std::move(descriptors); }

  // Starts the child. input becomes its standard input (-1: standard input
  // closed). output and error become its standard output and error; -1
  // gives a pipe whose text wait() collects. Throws std::runtime_error
  // ("Creating stdout pipe failed", "Creating stderr pipe failed",
  // "fork() failed: <reason>"). A child whose redirections fail ends with
  // status 255 (output), 254 (error), 253 (input), 252 (a passed
  // descriptor); one whose program cannot be executed ends with 255.
  void call(int input, int output, int error);

  // Reads the pipes to their end, keeping the texts selected by flags
  // (READ_STDERR, READ_STDOUT), then waits for the child and returns its
  // exit status (-1 when waiting failed, logged at ERROR; 128 + the signal
  // when a signal ended the child). Throws
  // std::runtime_error "Error reading stderr from process" or "Error
  // reading stdout from process" when a read fails.
  int wait(int flags);

  int exitStatus() const { return status_; }
  std::string outputText() const { return outputText_.str(); }
  std::string errorText() const { return errorText_.str(); }

  // The two ends of one pipe: local is the engine's read end, remote the
  // child's write end; -1 when not created or already closed.
  struct pipeends {
    int local = -1;
    int remote = -1;
    void justcloselocal();
    void justcloseremote();
  };

 private:
  // In the child: places sources[i] on descriptor i (-1 closes it), closes
  // every descriptor above them and runs the program; never returns.
  [[noreturn]] void childFn(int* sources, size_t count) const;
  // Reads one ready pipe; false at its end.
  bool drain(pipeends& pipe, std::ostringstream& text, bool keep, const char* failure);

  int status_ = -1;
  std::ostringstream outputText_;
  std::ostringstream errorText_;
  std::string program_;
  std::vector<char*> arguments_;
  std::vector<int> passed_;
  int pid_ = -1;
  pipeends errorPipe_;
  pipeends outputPipe_;
  int childInput_ = -1;
  int childOutput_ = -1;
  int childError_ = -1;
  int closeLimit_ = 0;  // descriptor bound for closing when close_range is missing
};

}  // namespace com::veloq

#endif
