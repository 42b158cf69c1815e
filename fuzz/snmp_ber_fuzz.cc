// Fuzzes the SNMP message decoder: any bytes must decode or fail cleanly, and whatever decodes
// must survive a re-encoding unchanged.
#include <cstddef>
#include <cstdint>
#include <span>

#include "snmp/ber.h"

// A failure here is a finding: the encoder's own output must decode again, and __builtin_trap
// makes libFuzzer keep the input as a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace cv::snmp;
  auto first = ber::DecodeMessage(std::span(data, size));
  if (first.err) return 0;
  auto enc = ber::EncodeMessage(first.value);
  // A decoded message the encoder refuses is not checked further; only messages that both decode
  // and encode must round-trip.
  if (enc.err) return 0;
  auto second = ber::DecodeMessage(enc.value);
  if (second.err) __builtin_trap();
  const ber::Message& a = first.value;
  const ber::Message& b = second.value;
  if (a.version != b.version || a.community != b.community || a.pduType != b.pduType ||
      a.requestId != b.requestId || a.errorStatus != b.errorStatus ||
      a.errorIndex != b.errorIndex || a.variables.size() != b.variables.size()) {
    __builtin_trap();
  }
  // Variables are compared pairwise in order, so a re-encoding that reorders, retypes or alters
  // any binding traps.
  for (size_t i = 0; i < a.variables.size(); ++i) {
    if (a.variables[i].Name != b.variables[i].Name || a.variables[i].Type != b.variables[i].Type ||
        a.variables[i].Value != b.variables[i].Value) {
      __builtin_trap();
    }
  }
  return 0;
}
