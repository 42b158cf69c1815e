/*
 * Reads the certificate list that curl reports into a PeerChain. A small distinguished-name
 * scanner extracts CN and O. A base64 PEM decoder and a self-contained SHA-256 give the
 * fingerprint of a root the server sent, and FingerprintText and DisplayName format the results.
 * ChainFromCertInfo takes the issuer from the first certificate and the root from the last.
 */
#include "http/certchain.h"

#include <array>
#include <cstdint>

#include <fmt/format.h>

#include "base/text.h"

namespace cv::http {

namespace {

bool IsKeyChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-' || c == '_';
}

void SkipSpaces(std::string_view s, size_t& i) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
}

// True when an attribute ("KEY =" or "KEY=") starts at i, after blanks.
bool AttributeStartsAt(std::string_view s, size_t i) {
  // i is a copy here, so the caller's position does not move.
  SkipSpaces(s, i);
  size_t start = i;
  while (i < s.size() && IsKeyChar(s[i])) ++i;
  // No key characters means no attribute. For example, " =x" gives false.
  if (i == start) return false;
  SkipSpaces(s, i);
  return i < s.size() && s[i] == '=';
}

// Appends the escape at s[i] ('\\' there) to out and moves past it: "\XX" is a byte in hex (RFC
// 4514), any other "\c" the character c.
void TakeEscape(std::string_view s, size_t& i, std::string& out) {
  // Two hex digits make one byte. For example, "\41" gives 4*16+1 = 65.
  if (i + 2 < s.size() && text::HexValue(s[i + 1]) >= 0 && text::HexValue(s[i + 2]) >= 0) {
    out += static_cast<char>(text::HexValue(s[i + 1]) * 16 + text::HexValue(s[i + 2]));
    i += 3;
  } else if (i + 1 < s.size()) {
    // Any other escaped character is kept as it is, so "\," gives ','.
    out += s[i + 1];
    i += 2;
  } else {
    // A backslash at the very end is dropped.
    ++i;
  }
}

// One attribute value starting at i; stops before the ',' or '+' that begins the next attribute.
std::string TakeValue(std::string_view s, size_t& i) {
  std::string out;
  // A quoted value runs to the closing quote. Its spaces are kept and it is not trimmed.
  if (i < s.size() && s[i] == '"') {
    ++i;
    while (i < s.size() && s[i] != '"') {
      if (s[i] == '\\') {
        TakeEscape(s, i, out);
      } else {
        out += s[i++];
      }
    }
    if (i < s.size()) ++i;  // the closing quote
    while (i < s.size() && s[i] != ',' && s[i] != '+') ++i;
    return out;
  }
  while (i < s.size()) {
    if (s[i] == '\\') {
      TakeEscape(s, i, out);
      continue;
    }
    // A separator ends the value only when another attribute follows it: the ASN.1 reader's
    // form does not escape commas inside values.
    if ((s[i] == ',' || s[i] == '+') && AttributeStartsAt(s, i + 1)) break;
    out += s[i++];
  }
  // Drops the blanks before a separator, so "CN = Acme CA , O=x" gives "Acme CA".
  return std::string(text::TrimSpace(out));
}

// The SHA-256 round constants and initial state (FIPS 180-4, 4.2.2 and 5.3.3).
constexpr std::array<uint32_t, 64> kK = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

constexpr uint32_t Rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Processes one 64-byte block: the 16 words read from the block are expanded to 64, then 64 rounds
// run, and the working values are added into h.
void Compress(std::array<uint32_t, 8>& h, const unsigned char* block) {
  std::array<uint32_t, 64> w{};
  // The block's bytes are read as big-endian 32-bit words.
  for (int t = 0; t < 16; ++t) {
    w[t] = (uint32_t{block[4 * t]} << 24) | (uint32_t{block[4 * t + 1]} << 16) |
           (uint32_t{block[4 * t + 2]} << 8) | uint32_t{block[4 * t + 3]};
  }
  for (int t = 16; t < 64; ++t) {
    uint32_t s0 = Rotr(w[t - 15], 7) ^ Rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
    uint32_t s1 = Rotr(w[t - 2], 17) ^ Rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
    w[t] = w[t - 16] + s0 + w[t - 7] + s1;
  }
  uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], k = h[7];
  for (int t = 0; t < 64; ++t) {
    uint32_t t1 =
        k + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) + kK[t] + w[t];
    uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    k = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  h[0] += a;
  h[1] += b;
  h[2] += c;
  h[3] += d;
  h[4] += e;
  h[5] += f;
  h[6] += g;
  h[7] += k;
}

// Covers the standard alphabet only. '=' and every other character give -1.
int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// The value of the first field "Name:value" in the certificate's list.
std::optional<std::string_view> FieldValue(const CertInfoFields& fields, std::string_view name) {
  for (const std::string& f : fields) {
    std::string_view v(f);
    // The name must be followed directly by ':'. Matching is case-sensitive, and the first
    // matching field wins.
    if (v.size() > name.size() && v.substr(0, name.size()) == name && v[name.size()] == ':') {
      return v.substr(name.size() + 1);
    }
  }
  return std::nullopt;
}

}  // namespace

CertName ParseDistinguishedName(std::string_view dn) {
  CertName name;
  bool have_cn = false, have_o = false;
  size_t i = 0;
  while (i < dn.size()) {
    while (i < dn.size() && (dn[i] == ' ' || dn[i] == '\t' || dn[i] == ',' || dn[i] == '+')) ++i;
    size_t key_start = i;
    while (i < dn.size() && IsKeyChar(dn[i])) ++i;
    const std::string key = text::Lower(dn.substr(key_start, i - key_start));
    SkipSpaces(dn, i);
    // Text that is no "key=" resumes at the next ',' or '+' that begins a real attribute.
    if (key.empty() || i >= dn.size() || dn[i] != '=') {
      // Not an attribute: skip to the next separator that starts one.
      while (i < dn.size() && !((dn[i] == ',' || dn[i] == '+') && AttributeStartsAt(dn, i + 1))) {
        ++i;
      }
      continue;
    }
    ++i;
    SkipSpaces(dn, i);
    std::string value = TakeValue(dn, i);
    // Keys are compared in lower case, so "CN" and "commonName" both match. Later repeats are
    // parsed but ignored.
    if ((key == "cn" || key == "commonname" || key == "2.5.4.3") && !have_cn) {
      name.CommonName = std::move(value);
      have_cn = true;
    } else if ((key == "o" || key == "organizationname" || key == "2.5.4.10") && !have_o) {
      name.Organization = std::move(value);
      have_o = true;
    }
  }
  return name;
}

std::optional<PeerChain> ChainFromCertInfo(const std::vector<CertInfoFields>& certs) {
  if (certs.empty()) return std::nullopt;
  std::optional<std::string_view> leaf_issuer = FieldValue(certs.front(), "Issuer");
  if (!leaf_issuer) return std::nullopt;
  PeerChain chain;
  chain.Issuer = ParseDistinguishedName(*leaf_issuer);
  const CertInfoFields& last = certs.back();
  // Missing fields read as empty, and an empty subject is never taken as self-issued.
  std::string_view subject = FieldValue(last, "Subject").value_or("");
  std::string_view issuer = FieldValue(last, "Issuer").value_or("");
  // Only a self-issued last certificate counts as the root itself and gets a fingerprint.
  // Otherwise the root is known only by the last certificate's issuer.
  if (!subject.empty() && subject == issuer) {
    chain.Root = ParseDistinguishedName(subject);
    if (auto pem = FieldValue(last, "Cert")) {
      // If the PEM does not decode, RootSHA256 stays empty.
      if (auto der = DecodePEM(*pem)) chain.RootSHA256 = FingerprintText(SHA256(*der));
    }
  } else {
    chain.Root = ParseDistinguishedName(issuer);
  }
  return chain;
}

std::optional<std::string> DecodePEM(std::string_view pem) {
  constexpr std::string_view kBegin = "-----BEGIN ";
  size_t begin = pem.find(kBegin);
  if (begin == std::string_view::npos) return std::nullopt;
  // The "-----" that closes the BEGIN label marks where the base64 body starts.
  size_t body = pem.find("-----", begin + kBegin.size());
  if (body == std::string_view::npos) return std::nullopt;
  body += 5;
  size_t end = pem.find("-----END ", body);
  if (end == std::string_view::npos) return std::nullopt;
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  bool padded = false;
  // Each character adds 6 bits, and a byte is emitted once 8 have gathered. Four characters give
  // three bytes. Two characters followed by "==" give one byte, and the 4 leftover bits are
  // dropped.
  for (char c : pem.substr(body, end - body)) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    if (c == '=') {
      padded = true;
      continue;
    }
    int v = Base64Value(c);
    // Any base64 character after padding has begun makes the block invalid.
    if (v < 0 || padded) return std::nullopt;
    // acc keeps shifting left, but only its low bits are read, since bits stays below 8 after each
    // emitted byte.
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xff);
    }
  }
  return out;
}

std::string SHA256(std::string_view data) {
  std::array<uint32_t, 8> h = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                               0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  size_t full = data.size() / 64 * 64;
  for (size_t at = 0; at < full; at += 64) Compress(h, bytes + at);
  // The tail, a one bit, zeros and the length in bits: one or two more blocks.
  std::array<unsigned char, 128> tail{};
  size_t rest = data.size() - full;
  for (size_t i = 0; i < rest; ++i) tail[i] = bytes[full + i];
  tail[rest] = 0x80;
  // The tail needs its bytes, 0x80 and 8 bytes of length. A rest of 55 bytes needs 64 bytes in
  // all, so one block. A rest of 56 needs 65, so two blocks.
  size_t blocks = rest + 1 + 8 <= 64 ? 1 : 2;
  uint64_t length_bits = static_cast<uint64_t>(data.size()) * 8;
  for (int i = 0; i < 8; ++i) {
    // The bit length is written big-endian into the last 8 bytes of the final block.
    tail[blocks * 64 - 1 - i] = static_cast<unsigned char>(length_bits >> (8 * i));
  }
  for (size_t b = 0; b < blocks; ++b) Compress(h, tail.data() + b * 64);
  std::string out;
  // The eight state words are output big-endian, giving 32 bytes.
  for (uint32_t word : h) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((word >> shift) & 0xff);
  }
  return out;
}

std::string FingerprintText(std::string_view digest) {
  std::string out;
  for (unsigned char c : digest) {
    // For example, bytes 0xAB and 0x01 give "AB:01", and an empty digest gives "".
    if (!out.empty()) out += ':';
    out += fmt::format("{:02X}", c);
  }
  return out;
}

std::string DisplayName(const CertName& name) {
  // If both are empty the result is empty. CN "Acme CA" with O "Acme" gives "Acme CA (Acme)".
  if (name.CommonName.empty()) return name.Organization;
  if (name.Organization.empty() || name.Organization == name.CommonName) return name.CommonName;
  return fmt::format("{} ({})", name.CommonName, name.Organization);
}

}  // namespace cv::http
