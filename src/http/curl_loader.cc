// libcurl, opened on first use.
//
// The executable does not link libcurl: mapping it and the ~36 libraries it pulls in (TLS, HTTP/2,
// IDN, Kerberos, LDAP ...) cost every start a few milliseconds, also for the commands that never
// speak HTTP. Instead this file defines the libcurl entry points that our code calls, with the
// same C signatures as <curl/curl.h>; each forwards to the function of the system's libcurl.so.4,
// which is opened through the platform layer and resolved by name the first time any of them is
// called.
//
// When the library cannot be opened (or lacks a function), an ERROR line says why, once; the
// constructors (curl_easy_init, curl_multi_init, curl_url ...) then return null and the rest
// return an error code, so every transfer fails with an error and nothing else is affected.
// The *_strerror functions return the reason.
//
// The variadic curl_easy_setopt and curl_multi_setopt take exactly one argument after the option,
// whose type follows from the option's number range (CURLOPTTYPE_*, as libcurl itself decodes
// it); curl_easy_getinfo's argument is always a pointer.
//
// Not built for Windows, where libcurl is linked statically.
#include <curl/curl.h>

#include <cstdarg>
#include <mutex>
#include <string>

#include "base/cvlog.h"
#include "platform/programs.h"

namespace {

constexpr const char* kLibrary = "libcurl.so.4";

struct Api {
  decltype(&::curl_global_init) global_init = nullptr;
  decltype(&::curl_free) free = nullptr;
  decltype(&::curl_version) version = nullptr;
  decltype(&::curl_version_info) version_info = nullptr;
  decltype(&::curl_slist_append) slist_append = nullptr;
  decltype(&::curl_slist_free_all) slist_free_all = nullptr;
  decltype(&::curl_easy_init) easy_init = nullptr;
  decltype(&::curl_easy_setopt) easy_setopt = nullptr;
  decltype(&::curl_easy_perform) easy_perform = nullptr;
  decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&::curl_easy_duphandle) easy_duphandle = nullptr;
  decltype(&::curl_easy_reset) easy_reset = nullptr;
  decltype(&::curl_easy_pause) easy_pause = nullptr;
  decltype(&::curl_easy_strerror) easy_strerror = nullptr;
  decltype(&::curl_multi_init) multi_init = nullptr;
  decltype(&::curl_multi_add_handle) multi_add_handle = nullptr;
  decltype(&::curl_multi_remove_handle) multi_remove_handle = nullptr;
  decltype(&::curl_multi_perform) multi_perform = nullptr;
  decltype(&::curl_multi_poll) multi_poll = nullptr;
  decltype(&::curl_multi_wakeup) multi_wakeup = nullptr;
  decltype(&::curl_multi_cleanup) multi_cleanup = nullptr;
  decltype(&::curl_multi_info_read) multi_info_read = nullptr;
  decltype(&::curl_multi_setopt) multi_setopt = nullptr;
  decltype(&::curl_multi_strerror) multi_strerror = nullptr;
  decltype(&::curl_url) url = nullptr;
  decltype(&::curl_url_cleanup) url_cleanup = nullptr;
  decltype(&::curl_url_dup) url_dup = nullptr;
  decltype(&::curl_url_get) url_get = nullptr;
  decltype(&::curl_url_set) url_set = nullptr;
  decltype(&::curl_url_strerror) url_strerror = nullptr;

  bool ok = false;
  std::string failure;  // why the library is not available, when !ok
};

template <typename F>
bool Resolve(void* lib, const char* name, F& fn, std::string& failure) {
  fn = reinterpret_cast<F>(cv::platform::FindSharedLibrarySymbol(lib, name));
  if (fn == nullptr && failure.empty()) failure = std::string(kLibrary) + " has no " + name;
  return fn != nullptr;
}

// The library's functions; null members and !ok when it cannot be used. Opened once, never closed
// (detached tasks may still run transfers while the process exits).
const Api& Curl() {
  static std::once_flag once;
  static Api* api = new Api();
  std::call_once(once, [] {
    Api& a = *api;
    cv::Result<void*> opened = cv::platform::OpenSharedLibrary(kLibrary);
    void* lib = opened.value;
    if (opened.err) {
      a.failure = std::string("cannot load ") + kLibrary + ": " + opened.err.Message();
    } else {
      std::string& f = a.failure;
      bool all = true;
#define CV_RESOLVE(member) all &= Resolve(lib, "curl_" #member, a.member, f)
      CV_RESOLVE(global_init);
      CV_RESOLVE(free);
      CV_RESOLVE(version);
      CV_RESOLVE(version_info);
      CV_RESOLVE(slist_append);
      CV_RESOLVE(slist_free_all);
      CV_RESOLVE(easy_init);
      CV_RESOLVE(easy_setopt);
      CV_RESOLVE(easy_perform);
      CV_RESOLVE(easy_cleanup);
      CV_RESOLVE(easy_getinfo);
      CV_RESOLVE(easy_duphandle);
      CV_RESOLVE(easy_reset);
      CV_RESOLVE(easy_pause);
      CV_RESOLVE(easy_strerror);
      CV_RESOLVE(multi_init);
      CV_RESOLVE(multi_add_handle);
      CV_RESOLVE(multi_remove_handle);
      CV_RESOLVE(multi_perform);
      CV_RESOLVE(multi_poll);
      CV_RESOLVE(multi_wakeup);
      CV_RESOLVE(multi_cleanup);
      CV_RESOLVE(multi_info_read);
      CV_RESOLVE(multi_setopt);
      CV_RESOLVE(multi_strerror);
      CV_RESOLVE(url);
      CV_RESOLVE(url_cleanup);
      CV_RESOLVE(url_dup);
      CV_RESOLVE(url_get);
      CV_RESOLVE(url_set);
      CV_RESOLVE(url_strerror);
#undef CV_RESOLVE
      a.ok = all;
    }
    if (!a.ok) {
      a.failure += "; HTTP transfers cannot run";
      cv::cvlog::Error("{}", a.failure);
    }
  });
  return *api;
}

// The argument kinds of the options of curl_easy_setopt and curl_multi_setopt, by number range.
enum class OptionArg { kLong, kPointer, kFunction, kOffT, kBlob };
OptionArg ArgOf(long option) {
  if (option < CURLOPTTYPE_OBJECTPOINT) return OptionArg::kLong;
  if (option < CURLOPTTYPE_FUNCTIONPOINT) return OptionArg::kPointer;
  if (option < CURLOPTTYPE_OFF_T) return OptionArg::kFunction;
  if (option < CURLOPTTYPE_BLOB) return OptionArg::kOffT;
  return OptionArg::kBlob;
}

// Calls set(handle, option, the one variadic argument) with the argument read as its type.
template <typename Set, typename Handle, typename Option>
auto ForwardOption(Set set, Handle* handle, Option option, va_list ap) {
  switch (ArgOf(static_cast<long>(option))) {
    case OptionArg::kLong:
      return set(handle, option, va_arg(ap, long));
    case OptionArg::kPointer:
      return set(handle, option, va_arg(ap, void*));
    case OptionArg::kFunction:
      return set(handle, option, va_arg(ap, void (*)()));
    case OptionArg::kOffT:
      return set(handle, option, va_arg(ap, curl_off_t));
    case OptionArg::kBlob:
      break;
  }
  return set(handle, option, va_arg(ap, curl_blob*));
}

}  // namespace

// The option and info parameters before "..." are enumerations, which clang warns about in
// va_start (they would be promoted if passed through "..."). Their values fit an int and they are
// passed as one, which is what libcurl's own definitions of these functions rely on too.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wvarargs"
#endif

extern "C" {

CURLcode curl_global_init(long flags) {
  const Api& c = Curl();
  return c.ok ? c.global_init(flags) : CURLE_FAILED_INIT;
}

void curl_free(void* p) {
  if (const Api& c = Curl(); c.ok) c.free(p);
}

char* curl_version() {
  static char unavailable[] = "libcurl/unavailable";
  const Api& c = Curl();
  return c.ok ? c.version() : unavailable;
}

curl_version_info_data* curl_version_info(CURLversion v) {
  const Api& c = Curl();
  return c.ok ? c.version_info(v) : nullptr;
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
  const Api& c = Curl();
  return c.ok ? c.slist_append(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
  if (const Api& c = Curl(); c.ok) c.slist_free_all(list);
}

CURL* curl_easy_init() {
  const Api& c = Curl();
  return c.ok ? c.easy_init() : nullptr;
}

CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...) {
  const Api& c = Curl();
  if (!c.ok) return CURLE_FAILED_INIT;
  va_list ap;
  va_start(ap, option);
  CURLcode rc = ForwardOption(c.easy_setopt, curl, option, ap);
  va_end(ap);
  return rc;
}

CURLcode curl_easy_perform(CURL* curl) {
  const Api& c = Curl();
  return c.ok ? c.easy_perform(curl) : CURLE_FAILED_INIT;
}

void curl_easy_cleanup(CURL* curl) {
  if (const Api& c = Curl(); c.ok) c.easy_cleanup(curl);
}

CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...) {
  const Api& c = Curl();
  if (!c.ok) return CURLE_FAILED_INIT;
  va_list ap;
  va_start(ap, info);
  CURLcode rc = c.easy_getinfo(curl, info, va_arg(ap, void*));
  va_end(ap);
  return rc;
}

CURL* curl_easy_duphandle(CURL* curl) {
  const Api& c = Curl();
  return c.ok ? c.easy_duphandle(curl) : nullptr;
}

void curl_easy_reset(CURL* curl) {
  if (const Api& c = Curl(); c.ok) c.easy_reset(curl);
}

CURLcode curl_easy_pause(CURL* curl, int bitmask) {
  const Api& c = Curl();
  return c.ok ? c.easy_pause(curl, bitmask) : CURLE_FAILED_INIT;
}

const char* curl_easy_strerror(CURLcode code) {
  const Api& c = Curl();
  return c.ok ? c.easy_strerror(code) : c.failure.c_str();
}

CURLM* curl_multi_init() {
  const Api& c = Curl();
  return c.ok ? c.multi_init() : nullptr;
}

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* easy) {
  const Api& c = Curl();
  return c.ok ? c.multi_add_handle(multi, easy) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* easy) {
  const Api& c = Curl();
  return c.ok ? c.multi_remove_handle(multi, easy) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_perform(CURLM* multi, int* running) {
  const Api& c = Curl();
  return c.ok ? c.multi_perform(multi, running) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_poll(CURLM* multi, curl_waitfd extra[], unsigned int extra_nfds,
                          int timeout_ms, int* ret) {
  const Api& c = Curl();
  return c.ok ? c.multi_poll(multi, extra, extra_nfds, timeout_ms, ret) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_wakeup(CURLM* multi) {
  const Api& c = Curl();
  return c.ok ? c.multi_wakeup(multi) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_cleanup(CURLM* multi) {
  const Api& c = Curl();
  return c.ok ? c.multi_cleanup(multi) : CURLM_INTERNAL_ERROR;
}

CURLMsg* curl_multi_info_read(CURLM* multi, int* msgs_in_queue) {
  const Api& c = Curl();
  if (c.ok) return c.multi_info_read(multi, msgs_in_queue);
  if (msgs_in_queue != nullptr) *msgs_in_queue = 0;
  return nullptr;
}

CURLMcode curl_multi_setopt(CURLM* multi, CURLMoption option, ...) {
  const Api& c = Curl();
  if (!c.ok) return CURLM_INTERNAL_ERROR;
  va_list ap;
  va_start(ap, option);
  CURLMcode rc = ForwardOption(c.multi_setopt, multi, option, ap);
  va_end(ap);
  return rc;
}

const char* curl_multi_strerror(CURLMcode code) {
  const Api& c = Curl();
  return c.ok ? c.multi_strerror(code) : c.failure.c_str();
}

CURLU* curl_url() {
  const Api& c = Curl();
  return c.ok ? c.url() : nullptr;
}

void curl_url_cleanup(CURLU* handle) {
  if (const Api& c = Curl(); c.ok) c.url_cleanup(handle);
}

CURLU* curl_url_dup(CURLU* in) {
  const Api& c = Curl();
  return c.ok ? c.url_dup(in) : nullptr;
}

CURLUcode curl_url_get(CURLU* handle, CURLUPart what, char** part, unsigned int flags) {
  const Api& c = Curl();
  return c.ok ? c.url_get(handle, what, part, flags) : CURLUE_BAD_HANDLE;
}

CURLUcode curl_url_set(CURLU* handle, CURLUPart what, const char* part, unsigned int flags) {
  const Api& c = Curl();
  return c.ok ? c.url_set(handle, what, part, flags) : CURLUE_BAD_HANDLE;
}

const char* curl_url_strerror(CURLUcode code) {
  const Api& c = Curl();
  return c.ok ? c.url_strerror(code) : c.failure.c_str();
}

}  // extern "C"
