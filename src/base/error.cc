/*
 * Implements Error as a shared pointer to immutable data, so copies are cheap and a null pointer
 * means no error. Wrap and Join build new data that keep the inner errors as causes, and Is walks
 * that tree of causes.
 */
#include "base/error.h"

namespace cv {

namespace {
// Message and Causes return references, so the no-error case needs objects that outlive every
// call.
const std::string kEmpty;
const std::vector<Error> kNoCauses;
}  // namespace

Error Error::New(std::string message, ErrorKind kind) {
  return Error(std::make_shared<const Data>(Data{std::move(message), kind, {}}));
}

Error Error::Wrap(std::string_view description, const Error& inner, ErrorKind kind) {
  // Wrapping no error gives the description alone, with no causes.
  if (!inner) return New(std::string(description), kind);
  std::string msg;
  msg.reserve(description.size() + 2 + inner.Message().size());
  msg.append(description).append(": ").append(inner.Message());
  return Error(std::make_shared<const Data>(Data{std::move(msg), kind, {inner}}));
}

Error Error::Join(const std::vector<Error>& errors) {
  std::vector<Error> set;
  for (const Error& e : errors) {
    if (e) set.push_back(e);
  }
  if (set.empty()) return Error();
  // A single set error is returned as it is, keeping its own kind and message.
  if (set.size() == 1) return set.front();
  std::string msg;
  for (size_t i = 0; i < set.size(); ++i) {
    if (i > 0) msg += '\n';
    msg += set[i].Message();
  }
  // A joined error has kGeneric as its own kind; Is still finds the kinds of its parts through the
  // causes.
  return Error(std::make_shared<const Data>(Data{std::move(msg), ErrorKind::kGeneric, set}));
}

const std::string& Error::Message() const { return data_ ? data_->message : kEmpty; }

ErrorKind Error::Kind() const { return data_ ? data_->kind : ErrorKind::kGeneric; }

const std::vector<Error>& Error::Causes() const { return data_ ? data_->causes : kNoCauses; }

bool Error::Is(ErrorKind kind) const {
  if (!data_) return false;
  if (data_->kind == kind) return true;
  // Depth-first search through the whole chain of wrapped and joined errors.
  for (const Error& c : data_->causes) {
    if (c.Is(kind)) return true;
  }
  return false;
}

Error ErrCanceled() {
  // One instance, created once and never freed, so every call returns copies that share the same
  // data.
  static const Error* e = new Error(Error::New("context canceled", ErrorKind::kCanceled));
  return *e;
}

Error ErrDeadlineExceeded() {
  static const Error* e =
      new Error(Error::New("context deadline exceeded", ErrorKind::kDeadlineExceeded));
  return *e;
}

}  // namespace cv
