// The process's arguments and standard streams as the system hands them over.
//
// Texts are UTF-8 inside the program. On Windows the command line is UTF-16 and the C library's
// argv is in the ANSI code page, so the arguments are taken from the wide command line and
// converted once (ProcessArguments). A console shows what WriteConsoleW gives it as text, while
// bytes written to it are read in its output code page: when standard output or standard error
// is a console, std::cout or std::cerr writes through a Utf16StreamBuf over the console
// (InstallStandardStreams); to a file or a pipe they write the UTF-8 bytes as they are. Whatever
// writes to the standard streams goes through std::cout and std::cerr (cvlog's standard streams
// included), never through C stdio, so that this one writer sees all of it.
#pragma once

#include <mutex>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

namespace cv::platform {

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

// UTF-8 bytes that arrive in pieces cut anywhere, to UTF-16. The incomplete sequence at the end
// of a piece is held back until the next piece completes it; an invalid byte (or a held-back
// start that the next piece does not continue) becomes U+FFFD.
class Utf8ToUtf16 {
 public:
  // Appends to out the UTF-16 of the held-back bytes and the piece, up to an incomplete
  // sequence at its end.
  void Feed(std::string_view piece, std::u16string& out);
  // Appends U+FFFD for each byte still held back, and holds nothing.
  void Finish(std::u16string& out);
  bool Pending() const { return !tail_.empty(); }

 private:
  std::string tail_;  // at most 3 bytes: the start of a sequence
};

// Where a Utf16StreamBuf writes: a console, or a test's recorder.
class Utf16Sink {
 public:
  virtual ~Utf16Sink() = default;
  virtual void Write(std::u16string_view text) = 0;
};

// A stream buffer that converts the UTF-8 written into it to UTF-16 for the sink. It holds
// nothing back but an incomplete sequence, so text reaches the sink in the order written,
// between the writes of others to the same console. Safe to share between threads.
class Utf16StreamBuf final : public std::streambuf {
 public:
  explicit Utf16StreamBuf(Utf16Sink& sink) : sink_(sink) {}

 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int_type overflow(int_type c) override;

 private:
  std::mutex mu_;
  Utf16Sink& sink_;
  Utf8ToUtf16 conv_;
  std::u16string wide_;
};

// The command-line arguments after the program name, as UTF-8. POSIX: argv as it is. Windows:
// from the wide command line (argc and argv are a fall-back only).
std::vector<std::string> ProcessArguments(int argc, char** argv);

// Makes std::cout and std::cerr write to a console as UTF-16 where standard output or standard
// error is one (Windows; does nothing elsewhere). Call once at start-up, before any thread starts.
void InstallStandardStreams();

// True when standard error is an interactive terminal (a console on Windows).
bool StandardErrorIsTerminal();

}  // namespace cv::platform
