// Shared by the interactive tests: reads a zip archive through its central directory, the way
// unzip does, and inflates and checks each entry.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace cv::testing_zip {

inline uint32_t Get32(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b.at(at + i));
  return v;
}
inline uint16_t Get16(const std::string& b, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(b.at(at)) |
                               (static_cast<unsigned char>(b.at(at + 1)) << 8));
}

struct ZipEntry {
  std::string name;
  uint16_t method, time, date;
  std::string content;
};

inline std::vector<ZipEntry> ReadZip(const std::string& z) {
  std::vector<ZipEntry> out;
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
    size_t nlen = Get16(z, at + 28), xlen = Get16(z, at + 30), clen = Get16(z, at + 32);
    size_t local = Get32(z, at + 42);
    e.name = z.substr(at + 46, nlen);
    at += 46 + nlen + xlen + clen;
    EXPECT_EQ(Get32(z, local), 0x04034b50u);
    // The local header carries the same date and time as the central directory.
    EXPECT_EQ(Get16(z, local + 10), e.time) << e.name;
    EXPECT_EQ(Get16(z, local + 12), e.date) << e.name;
    size_t data = local + 30 + Get16(z, local + 26) + Get16(z, local + 28);
    e.content.resize(usize);
    z_stream s{};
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

// The content of the named entry ("" and a failure when there is none).
inline std::string EntryText(const std::vector<ZipEntry>& entries, const std::string& name) {
  for (const ZipEntry& e : entries) {
    if (e.name == name) return e.content;
  }
  ADD_FAILURE() << "no entry " << name;
  return "";
}

}  // namespace cv::testing_zip
