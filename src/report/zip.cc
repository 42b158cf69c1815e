/*
 * Writes a zip archive as a stream into a WritableFile, keeping only a small record per entry in
 * memory. Create writes a local header whose CRC and sizes are zero and starts a raw Deflate
 * stream. Write adds bytes to the open entry's CRC and size and passes them through Deflate, whose
 * output goes through Emit. The next Create or Close ends that stream and writes a data
 * descriptor. Close then writes one central directory record per entry and the end record, using
 * the offsets Emit counted; the first failure is kept in failed_ and returned by later Create,
 * Write and Close calls.
 */
#include "report/zip.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace cv::report {

namespace {

constexpr uint32_t kLocalHeaderSig = 0x04034b50;
constexpr uint32_t kDataDescriptorSig = 0x08074b50;
constexpr uint32_t kCentralHeaderSig = 0x02014b50;
constexpr uint32_t kEndSig = 0x06054b50;
constexpr uint16_t kVersion20 = 20;              // 2.0: Deflate and data descriptors
constexpr uint16_t kMadeByUnix = (3 << 8) | 20;  // host Unix, so the permissions below apply
constexpr uint16_t kFlagDataDescriptor = 1 << 3;
constexpr uint16_t kFlagUTF8 = 1 << 11;
constexpr uint16_t kMethodDeflate = 8;
constexpr uint32_t kExternalAttrs = 0100644u << 16;  // regular file, rw-r--r--
constexpr uint64_t kMax32 = 0xFFFFFFFFu;

// Every zip field is little-endian: Put16(b, 0x1234) appends 0x34, then 0x12.
void Put16(std::string& b, uint16_t v) {
  b += static_cast<char>(v & 0xFF);
  b += static_cast<char>(v >> 8);
}
void Put32(std::string& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b += static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

DosTime ToDosTime(const platform::LocalTime& t) {
  // Earlier times become the first encodable day (month 1, day 1 of 1980) rather than zero fields,
  // which would mean "no time".
  if (t.year < 1980) return DosTime{0, (0 << 9) | (1 << 5) | 1};  // 1980-01-01 00:00:00
  // The year field has 7 bits, so 1980 + 127 = 2107 is the last year; later times become its last
  // step, whose seconds field is 59 / 2 = 29.
  if (t.year > 2107) {
    return DosTime{(23 << 11) | (59 << 5) | 29, (127 << 9) | (12 << 5) | 31};
  }
  // Clamping keeps an out-of-range field from spilling into its neighbours' bits.
  auto field = [](int v, int lo, int hi) { return static_cast<unsigned>(std::clamp(v, lo, hi)); };
  unsigned date = (static_cast<unsigned>(t.year - 1980) << 9) | (field(t.month, 1, 12) << 5) |
                  field(t.day, 1, 31);
  unsigned time =
      (field(t.hour, 0, 23) << 11) | (field(t.minute, 0, 59) << 5) | (field(t.second, 0, 59) / 2);
  return DosTime{static_cast<uint16_t>(time), static_cast<uint16_t>(date)};
}

// ready is true only between a successful deflateInit2 and its deflateEnd, so the destructor ends
// a stream left open by an unfinished entry exactly once.
struct Writer::Stream {
  z_stream z{};
  bool ready = false;
  ~Stream() {
    if (ready) deflateEnd(&z);
  }
};

Writer::Writer(platform::WritableFile& out, DosTime modified, int level)
    : out_(out), modified_(modified), level_(level), stream_(std::make_unique<Stream>()) {}

Writer::~Writer() = default;

// Every byte of the archive passes through here, so offset_ always equals the bytes written; local
// header offsets and the central directory start come from it. The 32-bit limit is checked before
// writing.
Error Writer::Emit(std::string_view bytes) {
  if (offset_ + bytes.size() > kMax32) {
    failed_ = Error::New("zip: archive too large");
    return failed_;
  }
  if (Error e = out_.Write(bytes)) {
    failed_ = e;
    return e;
  }
  offset_ += bytes.size();
  return {};
}

// Output is drained through a 16 KiB buffer, and each piece is added to the open entry's
// compressed size.
Error Writer::Deflate(std::string_view in, bool finish) {
  z_stream& z = stream_->z;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  unsigned char buf[16384];
  for (;;) {
    z.next_out = buf;
    z.avail_out = sizeof buf;
    int rc = deflate(&z, finish ? Z_FINISH : Z_NO_FLUSH);
    if (rc == Z_STREAM_ERROR) {
      failed_ = Error::New("zip: deflate failed");
      return failed_;
    }
    size_t produced = sizeof buf - z.avail_out;
    if (produced > 0) {
      if (Error e = Emit(std::string_view(reinterpret_cast<char*>(buf), produced))) return e;
      entries_.back().compressed += produced;
    }
    // Without finish, stop once all input is taken and the last call left buffer space, so nothing
    // is pending; with finish, loop until Z_STREAM_END flushes the final block.
    if (finish ? rc == Z_STREAM_END : (z.avail_in == 0 && z.avail_out != 0)) return {};
  }
}

Error Writer::FinishEntry() {
  if (!open_entry_) return {};
  // Cleared first, so a failure below is not retried by a later Create or Close.
  open_entry_ = false;
  if (Error e = Deflate({}, true)) return e;
  deflateEnd(&stream_->z);
  stream_->ready = false;
  Entry& e = entries_.back();
  // Sizes are known only now, after the data is out; the descriptor fields hold 32 bits.
  if (e.size > kMax32 || e.compressed > kMax32) {
    failed_ = Error::New("zip: entry " + e.name + " too large");
    return failed_;
  }
  std::string d;
  Put32(d, kDataDescriptorSig);
  Put32(d, e.crc);
  Put32(d, static_cast<uint32_t>(e.compressed));
  Put32(d, static_cast<uint32_t>(e.size));
  return Emit(d);
}

Error Writer::Create(std::string_view name) {
  if (failed_) return failed_;
  if (closed_) return Error::New("zip: writer closed");
  if (name.size() > 0xFFFF) return Error::New("zip: entry name too long");
  if (Error e = FinishEntry()) return e;
  // A negative window size makes zlib write raw Deflate without its own header and trailer, as zip
  // entries need.
  if (deflateInit2(&stream_->z, level_, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return Error::New("zip: cannot start deflate");
  }
  stream_->ready = true;
  // The offset is where this local header begins, which the central directory later records.
  entries_.push_back(Entry{std::string(name), 0, 0, 0, offset_});
  open_entry_ = true;
  std::string h;
  Put32(h, kLocalHeaderSig);
  Put16(h, kVersion20);
  // Flag bit 3 says CRC and sizes come in the data descriptor, which lets this header precede the
  // data.
  Put16(h, kFlagDataDescriptor | kFlagUTF8);
  Put16(h, kMethodDeflate);
  Put16(h, modified_.time);
  Put16(h, modified_.date);
  Put32(h, 0);  // CRC-32 and sizes follow the data
  Put32(h, 0);
  Put32(h, 0);
  Put16(h, static_cast<uint16_t>(name.size()));
  Put16(h, 0);  // extra field
  h += name;
  return Emit(h);
}

Error Writer::Write(std::string_view bytes) {
  if (failed_) return failed_;
  if (!open_entry_) return Error::New("zip: no entry to write to");
  Entry& e = entries_.back();
  e.size += bytes.size();
  // crc32 takes a length of uInt: feed large inputs in pieces.
  for (std::string_view rest = bytes; !rest.empty();) {
    // Pieces of at most 1 GiB fit uInt; each is both checksummed and deflated before the next.
    size_t n = std::min<size_t>(rest.size(), 1u << 30);
    e.crc = static_cast<uint32_t>(
        crc32(e.crc, reinterpret_cast<const Bytef*>(rest.data()), static_cast<uInt>(n)));
    if (Error err = Deflate(rest.substr(0, n), false)) return err;
    rest.remove_prefix(n);
  }
  return {};
}

Error Writer::Close() {
  if (closed_) return {};
  // Set before anything else, so a second call returns success even when the first failed.
  closed_ = true;
  if (failed_) return failed_;
  if (Error e = FinishEntry()) return e;
  // The central directory begins at the current offset, which the end record stores.
  const uint64_t start = offset_;
  std::string cd;
  for (const Entry& e : entries_) {
    Put32(cd, kCentralHeaderSig);
    Put16(cd, kMadeByUnix);
    Put16(cd, kVersion20);
    Put16(cd, kFlagDataDescriptor | kFlagUTF8);
    Put16(cd, kMethodDeflate);
    Put16(cd, modified_.time);
    Put16(cd, modified_.date);
    Put32(cd, e.crc);
    Put32(cd, static_cast<uint32_t>(e.compressed));
    Put32(cd, static_cast<uint32_t>(e.size));
    Put16(cd, static_cast<uint16_t>(e.name.size()));
    Put16(cd, 0);  // extra
    Put16(cd, 0);  // comment
    Put16(cd, 0);  // disk
    Put16(cd, 0);  // internal attributes
    Put32(cd, kExternalAttrs);
    Put32(cd, static_cast<uint32_t>(e.offset));
    cd += e.name;
  }
  // The end record counts entries in 16 bits.
  if (entries_.size() > 0xFFFF) return Error::New("zip: too many entries");
  if (Error e = Emit(cd)) return e;
  std::string end;
  Put32(end, kEndSig);
  // Disk numbers are zero: the archive is one file.
  Put16(end, 0);
  Put16(end, 0);
  Put16(end, static_cast<uint16_t>(entries_.size()));
  Put16(end, static_cast<uint16_t>(entries_.size()));
  Put32(end, static_cast<uint32_t>(cd.size()));
  Put32(end, static_cast<uint32_t>(start));
  Put16(end, 0);
  return Emit(end);
}

}  // namespace cv::report
