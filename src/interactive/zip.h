// A zip archive writer with Deflate entries over zlib, written as a stream: each entry is a local
// header, the raw Deflate data and a data descriptor (CRC-32 and sizes); Close writes the central
// directory and its end record. Entries carry zero date and time fields, Unix permissions 0644
// and UTF-8 names. No Zip64: an archive or entry of 4 GiB or more is an error.
//
// Not safe to share between threads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/files.h"

namespace cv::zip {

class Writer {
 public:
  // Writes into `out`, which must outlive the writer; the writer never closes it.
  explicit Writer(platform::WritableFile& out, int level = -1 /* zlib's default */);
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
  int level_;
  struct Stream;
  std::unique_ptr<Stream> stream_;
  std::vector<Entry> entries_;
  bool open_entry_ = false;
  bool closed_ = false;
  Error failed_;  // once writing failed, every later call fails the same way
  uint64_t offset_ = 0;
};

}  // namespace cv::zip
