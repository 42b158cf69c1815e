// The console: UTF-8 text out, whether it is a terminal, whether colour escapes are written, and
// reading one line of input that an ended context (Ctrl+C) interrupts, edited at a prompt where
// the terminal allows.
//
// Texts cross this interface as UTF-8 in both directions; a backend on a wide-character console
// converts at the boundary. DefaultConsole() is the process's standard output and input; tests
// use tests/fakes/fake_console.h. Write and ReadLine may be called from different threads; two
// ReadLine calls must not overlap.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"

namespace cv::platform {

class Console {
 public:
  virtual ~Console() = default;

  // Writes the UTF-8 text (escape sequences included) to standard output and flushes it.
  virtual void Write(std::string_view text) = 0;

  // True when standard output is an interactive terminal.
  virtual bool IsTerminal() = 0;

  // The terminal's width in columns as it is now (it may change between calls), or 0 when
  // standard output is no terminal or its width cannot be told.
  virtual int Columns() = 0;

  // Whether colour and style escape sequences should be written. At first: standard output is a
  // terminal that shows them and the environment allows colour (ColorAllowed).
  virtual bool ColorEnabled() = 0;
  // Switches colour on or off. Switching it on also prepares the terminal to interpret the
  // sequences (on Windows: virtual-terminal processing and UTF-8 output); where the terminal
  // cannot be prepared the sequences are still written. Where the environment does not allow
  // colour (NO_COLOR set and not empty, or TERM=dumb), colour stays off.
  virtual void SetColorEnabled(bool on) = 0;

  // Reads one line from standard input, without its line break (a "\r\n" ending loses both).
  // At the end of input a partial line is returned as it is; with nothing read the error is
  // "end of input" (kind kNotFound). When ctx has ended or ends while waiting, the error is
  // ctx.Err().
  virtual Result<std::string> ReadLine(const Context& ctx) = 0;

  // Writes the prompt (UTF-8, escape sequences included, starting at the beginning of a screen
  // line) and reads the answer as ReadLine does. When standard input and output are a terminal,
  // the answer can be edited before Enter ends it and never holds a control character: on POSIX
  // by our own editor on the prompt's line (keys in platform/lineedit.h; the terminal must move
  // its cursor, so TERM set and not "dumb"), where Ctrl+D on an empty line is the end of input;
  // on a Windows console by the console's own line editing. Elsewhere the line is read as
  // ReadLine reads it.
  virtual Result<std::string> Prompt(const Context& ctx, std::string_view prompt) {
    Write(prompt);
    return ReadLine(ctx);
  }
};

// Whether the environment allows colour: not when NO_COLOR is set to a non-empty value
// (no-color.org), nor when TERM is "dumb". The values are those of the two variables, nullopt for
// one that is not set.
bool ColorAllowed(const std::optional<std::string>& no_color,
                  const std::optional<std::string>& term);

// The process's console (standard output and input).
Console& DefaultConsole();

}  // namespace cv::platform
