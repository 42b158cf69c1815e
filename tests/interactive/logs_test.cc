/*
 * Checks the log bundle. It covers zip::Writer's archive and its sticky errors, sanitizeToASCII,
 * the column padding of buildSummaryText, and writeLogBundle, which writes a zip of the request,
 * results and summary and then the saved selection. ReadZip reads archives through the zip format
 * and zlib alone, independent of the writer.
 */
#include <zlib.h>

#include <gtest/gtest.h>

#include "interactive/term.h"
#include "interactive/ui.h"
#include "interactive/zip.h"
#include "test_env.h"

namespace cv::ui {
namespace {

using testing_env::ExpectGolden;
using testing_env::FakeEnv;
using testing_env::WorkPath;

// Little-endian, as zip stores integers: bytes 01 02 03 04 give 0x04030201. Because at() throws, a
// short buffer fails loudly.
uint32_t Get32(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b.at(at + i));
  return v;
}
uint16_t Get16(const std::string& b, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(b.at(at)) |
                               (static_cast<unsigned char>(b.at(at + 1)) << 8));
}

struct ZipEntry {
  std::string name;
  uint16_t method, time, date;
  std::string content;
};

// Reads an archive through its central directory, the way unzip does, and inflates each entry.
std::vector<ZipEntry> ReadZip(const std::string& z) {
  std::vector<ZipEntry> out;
  // The end record is searched from the back. Offset 10 holds the entry count and offset 16 the
  // directory's start.
  size_t end = z.rfind(std::string("PK\x05\x06", 4));
  if (end == std::string::npos) {
    ADD_FAILURE() << "no end record";
    return out;
  }
  size_t count = Get16(z, end + 10);
  size_t at = Get32(z, end + 16);
  for (size_t i = 0; i < count; ++i) {
    EXPECT_EQ(Get32(z, at), 0x02014b50u);
    ZipEntry e;
    e.method = Get16(z, at + 10);
    e.time = Get16(z, at + 12);
    e.date = Get16(z, at + 14);
    uint32_t crc = Get32(z, at + 16), csize = Get32(z, at + 20), usize = Get32(z, at + 24);
    // The next directory record begins 46 bytes plus these three variable lengths further on.
    size_t nlen = Get16(z, at + 28), xlen = Get16(z, at + 30), clen = Get16(z, at + 32);
    size_t local = Get32(z, at + 42);
    e.name = z.substr(at + 46, nlen);
    at += 46 + nlen + xlen + clen;
    EXPECT_EQ(Get32(z, local), 0x04034b50u);
    // The data follows the 30-byte local header and that header's own name and extra fields, whose
    // lengths may differ from the directory's.
    size_t data = local + 30 + Get16(z, local + 26) + Get16(z, local + 28);
    // The buffer holds exactly the recorded size. A larger stream stops short of Z_STREAM_END, and
    // a shorter one fails the CRC check.
    e.content.resize(usize);
    z_stream s{};
    // Negative window bits make zlib read raw deflate data, as method 8 entries hold it.
    inflateInit2(&s, -MAX_WBITS);
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(z.data() + data));
    s.avail_in = csize;
    s.next_out = reinterpret_cast<Bytef*>(e.content.data());
    s.avail_out = usize;
    EXPECT_EQ(inflate(&s, Z_FINISH), Z_STREAM_END) << e.name;
    inflateEnd(&s);
    EXPECT_EQ(crc32(0, reinterpret_cast<const Bytef*>(e.content.data()), usize), crc) << e.name;
    out.push_back(std::move(e));
  }
  return out;
}

// An empty entry and a 200000-byte one, written in two pieces, must read back intact, each
// deflated with zero time and date. A second Close returns no error, but Create after Close does.
TEST(ZipTest, EntriesRoundTripThroughTheCentralDirectory) {
  fakes::FakeFiles files("/");
  auto f = files.CreateFile("/a.zip");
  zip::Writer w(*f.value);
  std::string big;
  for (int i = 0; i < 200000; ++i) big += static_cast<char>('a' + (i * 7919) % 26);
  ASSERT_FALSE(w.Create("empty"));
  ASSERT_FALSE(w.Create("big.txt"));
  ASSERT_FALSE(w.Write(big.substr(0, 1000)));
  ASSERT_FALSE(w.Write(big.substr(1000)));
  ASSERT_FALSE(w.Close());
  EXPECT_FALSE(w.Close());
  EXPECT_TRUE(w.Create("late"));
  auto entries = ReadZip(files.Get("/a.zip").bytes);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "empty");
  EXPECT_EQ(entries[0].content, "");
  EXPECT_EQ(entries[1].content, big);
  for (const auto& e : entries) {
    EXPECT_EQ(e.method, 8);
    EXPECT_EQ(e.time, 0);
    EXPECT_EQ(e.date, 0);
  }
}

// Only the first append, the local header, succeeds. The failure's message must come back from
// Write, and Create and Close keep returning an error after it.
TEST(ZipTest, AWriteFailureSticks) {
  fakes::FakeFiles files("/");
  files.FailAppendAfter("/b.zip", 1, Error::New("no space left on device"));
  auto f = files.CreateFile("/b.zip");
  zip::Writer w(*f.value);
  ASSERT_FALSE(w.Create("one"));  // the local header is the one write that works
  std::string noise(200000, '\0');
  uint32_t x = 1;
  for (char& c : noise) c = static_cast<char>((x = x * 1103515245 + 12345) >> 24);
  EXPECT_EQ(w.Write(noise).Message(), "no space left on device");
  EXPECT_TRUE(w.Create("two"));
  EXPECT_TRUE(w.Close());
}

// Escape sequences go first, even those with parameters or "?", and then every byte above 0x7F. A
// three-byte bullet leaves only the spaces around it, and tab and newline stay.
TEST(SanitizeTest, RemovesSequencesThenNonASCII) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"\x1b[92m\x1b[0m\x1b[92m[OK]\x1b[0m", "[OK]"},
      {"  \x1b[90m\xe2\x80\xa2\x1b[0m text", "   text"},
      {"a \xe2\x80\x93 b \xe2\x80\x99s caf\xc3\xa9", "a  b s caf"},
      {"\x1b[1;31mred\x1b[?25l", "red"},
      {"tab\tline\n", "tab\tline\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitizeToASCII(c.in), c.out) << c.in;
}

// The first column is padded to 60 counting the bytes as built, colour codes included, and cleaned
// afterwards. The 19-character title therefore gets 41 spaces.
TEST(SummaryTextTest, WidthsAreCountedBeforeCleaning) {
  std::vector<term::Row> rows = {
      {"Check / Description", "Status"},
      {term::Colorize(term::Color::kGreen, "Basic"), ""},
      bulletRow("Hostname is long\nsecond line", "WARN"),
      {"", ""},
      {"one", "two", "three"},
      {"single"},
      {},
      childBulletRow("Error: " + truncate(std::string(61, 'y')), ""),
  };
  std::string text = buildSummaryText(rows);
  std::string clean = sanitizeToASCII(text);
  ExpectGolden("summary_flattened.txt", clean);
  EXPECT_NE(clean.find("Check / Description" + std::string(41, ' ') + " Status\n"),
            std::string::npos);
  // The green title held 9 bytes of colour codes: 60 - 9 code points of padding remain.
  EXPECT_NE(clean.find("\nBasic" + std::string(46, ' ') + " \n"), std::string::npos) << clean;
}

types::CheckRequest Request() {
  types::CheckRequest r;
  r.ReadOSInfo = true;
  r.PrinterIP = "192.0.2.10";
  return r;
}

TEST(WriteLogBundleTest, BundleAndSavedSelection) {
  FakeEnv f;
  types::BasicCheckResult basic{"desk", "windows (amd64) 10", "OK", ""};
  types::NetworkCheckResult network;
  network.CloudCheckResult.Endpoints = std::vector<types::CloudEndpointCheck>{
      {"https://securetoken.googleapis.com", true, "", "Identity & Auth", "US"}};
  network.Error = Error::New("boom");
  std::vector<term::Row> rows = {{"Check / Description", "Status"},
                                 bulletRow("caf\xc3\xa9 <ok>", "SKIPPED")};
  f.clock.Advance(std::chrono::seconds(1));  // the saved time is read anew
  auto saved = writeLogBundle(f.env, &basic, nullptr, &network, nullptr, nullptr,
                              WorkPath("logs/diag_1.zip"), Request(), rows);
  ASSERT_FALSE(saved.err) << saved.err.Message();
  EXPECT_EQ(saved.value, WorkPath("logs/last-config.json"));
  EXPECT_TRUE(f.files.HasDir(WorkPath("logs")));

  auto entries = ReadZip(f.files.Get(WorkPath("logs/diag_1.zip")).bytes);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, "request.json");
  EXPECT_EQ(entries[1].name, "results.json");
  EXPECT_EQ(entries[2].name, "summary.txt");
  EXPECT_EQ(entries[0].content, *json::MarshalIndent(Request()));
  const std::string& results = entries[1].content;
  EXPECT_EQ(results.rfind("{\n  \"basic\": {\n    \"Hostname\": \"desk\"", 0), 0u) << results;
  EXPECT_NE(results.find("Identity \\u0026 Auth"), std::string::npos);
  EXPECT_NE(results.find("\"Error\": {}"), std::string::npos);
  EXPECT_EQ(results.find("\"protocols\""), std::string::npos);
  EXPECT_EQ(entries[2].content,
            "Corvane Compatibility Tool Results\n-----------------------------------\n\n"
            "Summary Table (flattened):\nCheck / Description" +
                std::string(41, ' ') + " Status\n   caf <ok>" + std::string(38, ' ') +
                " [SKIPPED]\n");

  auto last = f.files.Get(WorkPath("logs/last-config.json"));
  EXPECT_EQ(last.mode, 0644u);
  EXPECT_EQ(
      last.bytes, "{\n  \"config\": " + [] {
        std::string r = *json::MarshalIndent(Request());
        std::string out;
        for (char c : r) {
          out += c;
          if (c == '\n') out += "  ";
        }
        return out;
      }() + ",\n  \"updatedAt\": \"20261216031503\"\n}");
  EXPECT_EQ(f.files.closes_, 1);
}

// Each error names its step, and the earlier saved file is never overwritten. A failed mkdir or
// create leaves no bundle. If the saved file cannot be located or written, the bundle is still
// finished with three entries.
TEST(WriteLogBundleTest, EveryFailureHasItsTextAndTheBundleIsStillFinished) {
  const std::string zip = WorkPath("logs/diag_1.zip"), last = WorkPath("logs/last-config.json");
  struct Case {
    std::string name;
    std::function<void(FakeEnv&)> setup;
    std::string message;
    size_t entries;  // in the finished bundle; npos for no bundle
  } cases[] = {
      {"mkdir", [](FakeEnv& f) { f.files.Fail("mkdir", WorkPath("logs"), Error::New("denied")); },
       "create logs dir: denied", std::string::npos},
      {"create", [&](FakeEnv& f) { f.files.Fail("create", zip, Error::New("denied")); },
       "create zip: denied", std::string::npos},
      {"write", [&](FakeEnv& f) { f.files.FailAppendAfter(zip, 3, Error::New("disk full")); },
       "zip create results.json: disk full", 0},
      {"cwd", [](FakeEnv& f) { f.files.SetWorkingDirectoryError(Error::New("gone")); },
       "get last-config path: get working dir: gone", 3},
      {"last", [&](FakeEnv& f) { f.files.Fail("write", last, Error::New("read-only")); },
       "write last-config.json: read-only", 3},
  };
  for (const auto& c : cases) {
    FakeEnv f;
    f.files.Put(last, "previous");
    c.setup(f);
    auto r = writeLogBundle(f.env, nullptr, nullptr, nullptr, nullptr, nullptr, zip, Request(),
                            {{"Check / Description", "Status"}});
    EXPECT_EQ(r.err.Message(), c.message) << c.name;
    EXPECT_EQ(f.files.Get(last).bytes, "previous") << c.name;
    if (c.entries == std::string::npos) {
      EXPECT_FALSE(f.files.Has(zip)) << c.name;
      continue;
    }
    EXPECT_EQ(f.files.closes_, 1) << c.name;
    if (c.name != "write") {
      EXPECT_EQ(ReadZip(f.files.Get(zip).bytes).size(), c.entries) << c.name;
    }
  }
}

// A stale file at the path must be replaced, not appended to. The directory offsets count from the
// file's start, so bytes left in front would break them.
TEST(WriteLogBundleTest, TheSecondRunInTheSameSecondReplacesTheBundle) {
  FakeEnv f;
  const std::string zip = WorkPath("logs/diag_1.zip");
  f.files.Put(zip, std::string(100000, 'j'));
  f.files.CreateDirectories(WorkPath("logs"));
  ASSERT_FALSE(writeLogBundle(f.env, nullptr, nullptr, nullptr, nullptr, nullptr, zip, {}, {}).err);
  EXPECT_EQ(ReadZip(f.files.Get(zip).bytes).size(), 3u);
}

}  // namespace
}  // namespace cv::ui
