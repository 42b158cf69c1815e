// BER encoding and decoding of SNMP v1/v2c messages (RFC 1157, RFC 3416): the message frame,
// GetRequest, GetNextRequest and Response PDUs, and every value type an agent may send.
//
// The decoder takes the bytes of one datagram and never reads past them. Every length is checked
// against what is left of its enclosing element before it is used, lengths are limited to four
// length octets, and the structure is read by a fixed, non-recursive grammar, so nesting inside a
// value cannot make it recurse. Limits on the number of variables and object identifier arcs are
// named below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "snmp/snmp.h"

namespace cv::snmp::ber {

// The version field of the message frame.
enum class Version : int64_t { kV1 = 0, kV2c = 1 };

// PDU tags (context-specific, constructed).
enum PduType : uint8_t {
  kGetRequest = 0xA0,
  kGetNextRequest = 0xA1,
  kResponse = 0xA2,
  kSetRequest = 0xA3,
  kTrapV1 = 0xA4,
  kGetBulkRequest = 0xA5,
  kInformRequest = 0xA6,
  kTrapV2 = 0xA7,
  kReport = 0xA8,
};

// error-status values that the client acts on.
inline constexpr int64_t kNoError = 0;
inline constexpr int64_t kNoSuchName = 2;  // SNMPv1: no object (or no next object) by that name

// The largest UDP payload; nothing longer is encoded or decoded.
inline constexpr size_t kMaxMessageSize = 65507;
// Variable bindings accepted in one PDU.
inline constexpr size_t kMaxVariables = 2048;
// Arcs of one object identifier (RFC 2578 allows at most 128).
inline constexpr size_t kMaxOidArcs = 128;

// One decoded message (or one to encode). For requests the variables' values are NULL.
struct Message {
  Version version = Version::kV2c;
  std::string community;
  uint8_t pduType = kResponse;
  int32_t requestId = 0;
  int64_t errorStatus = 0;
  int64_t errorIndex = 0;
  std::vector<SnmpVariable> variables;
};

// Object identifier text ("1.3.6.1" or ".1.3.6.1") to arcs. At least two arcs; the first is
// 0, 1 or 2, and below 2 the second is below 40; every arc fits 32 bits.
[[nodiscard]] Result<std::vector<uint32_t>> ParseOid(std::string_view text);
// Arcs to text with a leading ".".
std::string FormatOid(std::span<const uint32_t> arcs);

// Encodes a whole message. Fails for an object identifier or value that cannot be encoded, or a
// message longer than kMaxMessageSize.
[[nodiscard]] Result<std::vector<uint8_t>> EncodeMessage(const Message& msg);

// A request with NULL values for the given object identifiers.
[[nodiscard]] Result<std::vector<uint8_t>> EncodeRequest(Version version,
                                                         std::string_view community,
                                                         uint8_t pduType, int32_t requestId,
                                                         const std::vector<std::string>& oids);

// Decodes one message of any PDU type of the v1/v2c request/response grammar (not traps).
// Bytes after the message are ignored.
[[nodiscard]] Result<Message> DecodeMessage(std::span<const uint8_t> data);

}  // namespace cv::snmp::ber
