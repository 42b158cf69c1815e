/*
 * Checks the text dump of records that list their fields through Describe: nested records,
 * vectors, optionals, shared pointers, enums, a type that writes its own value, errors and
 * doubles. Each record gives its printed name in kTypeName and calls v.Field with a dump name, a
 * JSON name, the member and optional JSON flags. The expected texts show that the dump uses the
 * first name, lines values up one space past the longest name and its colon, indents four spaces
 * per level and ends every entry with a comma.
 */
#include "base/dump.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace cv {
namespace {

struct Check {
  std::string Endpoint;
  bool OK = false;
  int64_t LatencyMs = 0;
  static constexpr std::string_view kTypeName = "test.Check";
  template <typename V>
  void Describe(V& v) const {
    v.Field("Endpoint", "endpoint", Endpoint);
    v.Field("OK", "ok", OK, json::kOmitEmpty);  // JSON options do not hide fields in the dump
    // kJsonSkip also keeps LatencyMs in the dump, as the LatencyMs lines in NestedRecord show.
    v.Field("LatencyMs", "latencyMs", LatencyMs, json::kJsonSkip);
  }
};

struct Address {
  std::string Host;
  static constexpr std::string_view kTypeName = "test.Address";
  template <typename V>
  void Describe(V& v) const {
    v.Field("Host", "host", Host);
  }
};

// A type that writes its own value.
struct Level {
  int n = 0;
  static constexpr std::string_view kTypeName = "test.Level";
  // Dump prints this string as it is, without quotes, so n = 3 appears as Lvl: Level(3).
  std::string DumpText() const { return "Level(" + std::to_string(n) + ")"; }
};

// An enum value is dumped as its underlying number, so kOn appears as 1.
enum class Mode { kOff, kOn };

struct Outcome {
  std::string Region;
  Address Target;
  std::vector<Check> Checks;
  // Left empty, this prints as []test.Check{} on one line.
  std::vector<Check> NoChecks;
  // An optional vector that holds a value prints as the bare vector, with no & before it, unlike
  // Proxy and Holder's Count.
  std::optional<std::vector<std::string>> Names;
  // Never set, so it prints as nil.
  std::optional<std::vector<std::string>> NeverFilled;
  std::vector<int> Ports;
  std::optional<Address> Proxy;
  // A null shared_ptr prints as nil.
  std::shared_ptr<Address> Gateway;
  std::vector<std::vector<int>> Nested;
  double Ratio = 0;
  Mode Switch = Mode::kOff;
  Level Lvl;
  std::vector<bool> Flags;
  // A set Error prints as its quoted message, and the empty NoErr prints as nil.
  Error Err;
  Error NoErr;
  static constexpr std::string_view kTypeName = "test.Outcome";
  template <typename V>
  void Describe(V& v) const {
    v.Field("Region", "region", Region);
    v.Field("Target", "target", Target);
    v.Field("Checks", "checks", Checks);
    v.Field("NoChecks", "noChecks", NoChecks);
    v.Field("Names", "names", Names);
    v.Field("NeverFilled", "neverFilled", NeverFilled);
    v.Field("Ports", "ports", Ports);
    v.Field("Proxy", "proxy", Proxy);
    v.Field("Gateway", "gateway", Gateway);
    v.Field("Nested", "nested", Nested);
    v.Field("Ratio", "ratio", Ratio);
    v.Field("Switch", "switch", Switch);
    v.Field("Lvl", "lvl", Lvl);
    v.Field("Flags", "flags", Flags);
    v.Field("Err", "err", Err);
    v.Field("NoErr", "noErr", NoErr);
  }
};

TEST(DumpTest, NestedRecord) {
  Outcome o;
  o.Region = "us";
  o.Target.Host = "print.example";
  // The tab and the quotes in the second endpoint are escaped in the dump as b\t\"x\".
  o.Checks = {{"a.example:443", true, 12}, {"b\t\"x\"", false, -1}};
  o.Names = std::vector<std::string>{"one"};
  o.Ports = {9263, 9264};
  o.Proxy = Address{"proxy.local"};
  // The empty inner vector still carries its type and prints as []int{}.
  o.Nested = {{}, {7}};
  o.Ratio = 0.25;
  o.Switch = Mode::kOn;
  o.Lvl.n = 3;
  o.Flags = {true, false};
  o.Err = Error::New("dns: no such host");

  const std::string want = R"(test.Outcome{
    Region:      "us",
    Target:      test.Address{
        Host: "print.example",
    },
    Checks:      []test.Check{
        test.Check{
            Endpoint:  "a.example:443",
            OK:        true,
            LatencyMs: 12,
        },
        test.Check{
            Endpoint:  "b\t\"x\"",
            OK:        false,
            LatencyMs: -1,
        },
    },
    NoChecks:    []test.Check{},
    Names:       []string{
        "one",
    },
    NeverFilled: nil,
    Ports:       []int{
        9263,
        9264,
    },
    Proxy:       &test.Address{
        Host: "proxy.local",
    },
    Gateway:     nil,
    Nested:      [][]int{
        []int{},
        []int{
            7,
        },
    },
    Ratio:       0.25,
    Switch:      1,
    Lvl:         Level(3),
    Flags:       []bool{
        true,
        false,
    },
    Err:         "dns: no such host",
    NoErr:       nil,
})";
  EXPECT_EQ(dump::Dump(o), want);
}

// A record whose Describe adds no fields prints as test.Empty{} on one line.
struct Empty {
  static constexpr std::string_view kTypeName = "test.Empty";
  template <typename V>
  void Describe(V&) const {}
};

struct Holder {
  // The element type prints as *test.Address; each set element prints as &test.Address{...} and
  // the null one as nil.
  std::vector<std::shared_ptr<Address>> Ptrs;
  std::optional<int64_t> Count;
  Empty E;
  static constexpr std::string_view kTypeName = "test.Holder";
  template <typename V>
  void Describe(V& v) const {
    v.Field("Ptrs", "ptrs", Ptrs);
    v.Field("Count", "count", Count);
    v.Field("E", "e", E);
  }
};

// An optional scalar that holds a value prints with &, as in &5.
TEST(DumpTest, PointersAndEmptyRecord) {
  Holder h;
  h.Ptrs = {std::make_shared<Address>(Address{"x"}), nullptr};
  h.Count = 5;
  EXPECT_EQ(dump::Dump(h), R"(test.Holder{
    Ptrs:  []*test.Address{
        &test.Address{
            Host: "x",
        },
        nil,
    },
    Count: &5,
    E:     test.Empty{},
})");
}

TEST(DumpTest, Doubles) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    double in;
    std::string_view want;
  };
  // Doubles use the fewest digits that read back to the same value and plain decimals up to 1e20.
  // From 1e21 up, and below 0.0001, they switch to an exponent of at least two digits. Zero and
  // infinities keep their sign.
  const Case cases[] = {
      {0, "0"},
      {-0.0, "-0"},
      {1, "1"},
      {1.5, "1.5"},
      {-2.25, "-2.25"},
      {0.1, "0.1"},
      {1e20, "100000000000000000000"},
      {1e21, "1e+21"},
      {123456.789, "123456.789"},
      {0.0001, "0.0001"},
      {0.00001, "1e-05"},
      {1.5e-7, "1.5e-07"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {kInf, "+Inf"},
      {-kInf, "-Inf"},
  };
  for (const Case& c : cases) EXPECT_EQ(dump::Dump(c.in), c.want) << c.want;
}

}  // namespace
}  // namespace cv
