// Error values: a nullable message with a kind and the errors it wraps. An Error that a call
// returns must be looked at: dropping one is a compile error ([[nodiscard]]); where dropping is
// right, the call says so with (void) and a comment.
//
// Lower layers return errors; a layer that adds context wraps the inner error as
// "description: inner message" and keeps the inner error reachable, so that questions such as
// "did this fail because a deadline passed?" are asked of the chain (Is), never of the text.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cv {

// What an error is about. An error carries one kind; Is() also looks at every wrapped error.
enum class ErrorKind {
  kGeneric,
  kCanceled,          // the context was cancelled
  kDeadlineExceeded,  // the context's deadline passed
  kTimeout,           // an operation's own time limit ran out (socket, process, transfer)
  kDNS,               // name resolution failed
  kNetwork,           // connect, send or receive failed
  kTLS,               // TLS handshake or certificate failure
  kHTTP2,             // HTTP/2 framing or stream failure
  kNotFound,          // the looked-up thing does not exist (registry key, file, table row)
  kNoDescriptors,     // this process ran out of file descriptors or sockets (its own limit)
};

class [[nodiscard]] Error {
 public:
  // No error.
  Error() = default;

  static Error New(std::string message, ErrorKind kind = ErrorKind::kGeneric);
  // "description: inner message". With no inner error this is New(description, kind).
  static Error Wrap(std::string_view description, const Error& inner,
                    ErrorKind kind = ErrorKind::kGeneric);
  // All non-empty errors in order, messages separated by line breaks; no error when none is set.
  // A single error is returned unchanged.
  static Error Join(const std::vector<Error>& errors);

  explicit operator bool() const { return data_ != nullptr; }

  // The whole message; empty when there is no error.
  const std::string& Message() const;
  ErrorKind Kind() const;
  // The errors this one wraps (one for Wrap, several for Join).
  const std::vector<Error>& Causes() const;

  // True when this error or any error it wraps has the kind.
  bool Is(ErrorKind kind) const;
  // True for any kind of time limit: kTimeout or kDeadlineExceeded.
  bool IsTimeout() const { return Is(ErrorKind::kTimeout) || Is(ErrorKind::kDeadlineExceeded); }

 private:
  struct Data {
    std::string message;
    ErrorKind kind = ErrorKind::kGeneric;
    std::vector<Error> causes;
  };
  explicit Error(std::shared_ptr<const Data> d) : data_(std::move(d)) {}
  std::shared_ptr<const Data> data_;
};

// The errors of an ended context.
Error ErrCanceled();          // "context canceled"
Error ErrDeadlineExceeded();  // "context deadline exceeded"

// A value and an error together, as many operations return both.
template <typename T>
struct Result {
  T value{};
  Error err;
};

}  // namespace cv
