/*
 * Tests QueryAdapterAddresses against a scripted ResolverSystem. Each GetAdaptersAddresses call
 * returns the next status from a list and records the buffer size it was offered. The tests check
 * four things: the buffer grows to the size each overflow status asks for, the callback hears
 * every attempt, each way of failing gives its own message, and an already ended context makes no
 * call at all.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/resolvers.h"

namespace cv::platform {
namespace {

// Answers each call with the next scripted status and records the buffer size it was given.
class ScriptedSystem final : public ResolverSystem {
 public:
  explicit ScriptedSystem(std::vector<AdapterQueryStatus> script) : script_(std::move(script)) {}
  // The size is recorded before answering. Once the script is used up, every later call gets a
  // default AdapterQueryStatus.
  AdapterQueryStatus GetAdaptersAddresses(uint32_t, uint32_t, std::span<std::byte> buf) override {
    sizes.push_back(buf.size());
    return calls_ < script_.size() ? script_[calls_++] : AdapterQueryStatus{};
  }
  std::optional<std::string> LookupEnv(std::string_view) override { return std::nullopt; }
  std::vector<size_t> sizes;

 private:
  std::vector<AdapterQueryStatus> script_;
  size_t calls_ = 0;
};

// The second field is the buffer size the system asks for on an overflow. Other codes leave it 0.
AdapterQueryStatus Overflow(uint32_t size) { return {kAdapterQueryBufferOverflow, size, ""}; }
AdapterQueryStatus Code(uint32_t code) { return {code, 0, ""}; }

TEST(QueryAdapterAddresses, GrowsTheBufferToWhatTheSystemAsksAndTellsEachAttempt) {
  // Trace: the first call gets 16 bytes. The overflow asks for 100, then 300, and the third call
  // succeeds, so three attempts fit the limit of 3 and neither size exceeds 1000.
  ScriptedSystem sys({Overflow(100), Overflow(300), Code(kAdapterQuerySuccess)});
  std::vector<std::pair<int, size_t>> heard;
  auto r = QueryAdapterAddresses(Background(), sys, 0, 0, {16, 3, 1000, false},
                                 [&](int a, size_t s) { heard.emplace_back(a, s); });
  ASSERT_FALSE(r.err) << r.err.Message();
  EXPECT_EQ(sys.sizes, (std::vector<size_t>{16, 100, 300}));
  EXPECT_EQ(heard, (std::vector<std::pair<int, size_t>>{{1, 16}, {2, 100}, {3, 300}}));
  EXPECT_EQ(r.value.Bytes().size(), 300u);
  // The returned buffer must be 8-byte aligned.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(r.value.Bytes().data()) % 8, 0u);
}

TEST(QueryAdapterAddresses, EndsWithTheFaultOfTheLastCall) {
  struct Case {
    const char* name;
    std::vector<AdapterQueryStatus> script;
    bool no_data_is_empty;
    std::string want;  // empty: an empty answer
  };
  const Case cases[] = {
      {"no data, allowed", {Code(kAdapterQueryNoData)}, true, ""},
      {"no data, a failure",
       {Code(kAdapterQueryNoData)},
       false,
       "GetAdaptersAddresses failed: error code 232"},
      {"system message",
       {{5, 0, "Access is denied."}},
       false,
       "GetAdaptersAddresses failed: Access is denied."},
      {"too large", {Overflow(1001)}, false, "GetAdaptersAddresses: buffer size 1001 too large"},
      {"keeps growing",
       {Overflow(20), Overflow(30)},
       false,
       "GetAdaptersAddresses: buffer overflow after 2 retries"},
  };
  for (const Case& c : cases) {
    ScriptedSystem sys(c.script);
    // As the cases show, the second option caps the calls: two overflows with a cap of 2 end in
    // "after 2 retries". A requested size above 1000 fails before any further call.
    auto r = QueryAdapterAddresses(Background(), sys, 0, 0, {16, 2, 1000, c.no_data_is_empty});
    EXPECT_EQ(r.err.Message(), c.want) << c.name;
    if (c.want.empty()) {
      EXPECT_EQ(r.value.Bytes().size(), 0u) << c.name;
    }
  }
}

// Cancel runs before the query, so the function must notice the ended context before its first
// system call.
TEST(QueryAdapterAddresses, AnEndedContextMakesNoCall) {
  auto [ctx, cancel] = WithCancel(Background());
  cancel();
  ScriptedSystem sys({});
  auto r = QueryAdapterAddresses(ctx, sys, 0, 0, {16, 3, 1000, false});
  EXPECT_TRUE(r.err.Is(ErrorKind::kCanceled));
  EXPECT_TRUE(sys.sizes.empty());
}

}  // namespace
}  // namespace cv::platform
