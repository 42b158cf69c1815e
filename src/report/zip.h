// A zip archive writer with Deflate entries over zlib, written as a stream: each entry is a local
// header, the raw Deflate data and a data descriptor (CRC-32 and sizes); Close writes the central
// directory and its end record. Entries carry the writer's MS-DOS date and time fields (local
// time, two-second steps; zero fields unless given), Unix permissions 0644 and UTF-8 names. No
// Zip64: an archive or entry of 4 GiB or more is an error.
//
// Not safe to share between threads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace cv::report {

// The MS-DOS date and time fields of an entry: date = (year - 1980) << 9 | month << 5 | day,
// time = hour << 11 | minute << 5 | second / 2. Both zero means "no time".
struct DosTime {
  uint16_t time = 0;
  uint16_t date = 0;
  bool operator==(const DosTime&) const = default;
};
// The fields of a local time; years outside 1980 to 2107, which the fields cannot hold, become
// the nearest end of that range.
DosTime ToDosTime(const platform::LocalTime& t);

class Writer {
 public:
  // Writes into `out`, which must outlive the writer; the writer never closes it. Every entry
  // is dated `modified`.
  explicit Writer(platform::WritableFile& out, DosTime modified = {},
                  int level = -1 /* zlib's default */);
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // Ends the current entry, if any, and starts the next one.
  Error Create(std::string_view name);
  // Appends bytes to the current entry.
  Error Write(std::string_view bytes);
  // Ends the current entry and writes the central directory. Later calls do nothing.
  Error Close();

 private:
  struct Entry {
    std::string name;
    uint32_t crc = 0;
    uint64_t compressed = 0;
    uint64_t size = 0;
    uint64_t offset = 0;
  };
  Error Emit(std::string_view bytes);
  Error Deflate(std::string_view in, bool finish);
  Error FinishEntry();

  platform::WritableFile& out_;
  DosTime modified_;
  int level_;
  struct Stream;
  std::unique_ptr<Stream> stream_;
  std::vector<Entry> entries_;
  bool open_entry_ = false;
  bool closed_ = false;
  Error failed_;  // once writing failed, every later call fails the same way
  uint64_t offset_ = 0;
};

}  // namespace cv::report
