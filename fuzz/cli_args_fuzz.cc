// Command lines: the input split at NUL bytes is one argument list. Every flag, value and word
// must end in a handler's result or an "Error:" text, never in a crash or an escaping exception.
#include <sched.h>

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "base/cvlog.h"
#include "cli/config.h"
#include "cli/root.h"

namespace {

class NullStream : public cv::cvlog::Stream {
 public:
  void Write(std::string_view) override {}
};

// Commands that reach the network run only when the fuzzer could cut itself off from every
// network first (a network namespace of its own, with not even loopback up). Those that start
// many connections at once are left out in any case: they only slow the search down.
bool g_isolated = false;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_isolated = unshare(CLONE_NEWNET) == 0;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static NullStream null_log;
  std::vector<std::string> args(1);
  for (size_t i = 0; i < size && args.size() < 16; ++i) {
    if (data[i] == 0) {
      args.emplace_back();
    } else {
      args.back() += static_cast<char>(data[i]);
    }
  }
  // Interactive mode reads the terminal; leave it out.
  for (const auto& a : args) {
    if (a == "cloud" || (!g_isolated && (a == "network" || a == "printer"))) return 0;
    // (--ip is a printer flag, not an abbreviation: long flags are matched exactly.)
    if (a == "-i" || a == "--interactive" || a.rfind("--interactive=", 0) == 0 ||
        (a.size() > 1 && a[0] == '-' && a[1] != '-' && a.find('i') != std::string::npos)) {
      return 0;
    }
  }
  cv::config::Config cfg;
  auto root = cv::cli::createRootCmd(&cfg);
  std::ostringstream out, err;
  root->SetOutput(&out, &err);
  root->SetContext(cv::config::WithConfig(cv::Background(), &cfg));
  (void)root->Execute(args);
  cv::cvlog::SetOutput(null_log);
  return 0;
}
