/*
 * Loads the check selection saved by an earlier run. LoadLastSavedConfig finds the path through
 * the logs folder, reads at most kMaxFileBytes and passes the bytes to DecodeLastConfig.
 * DecodeLastConfig parses the JSON with a depth limit and walks its top-level members; "config"
 * goes to ReadRequest, which sends each known key to a typed reader (ReadBool, ReadString,
 * ReadList with ReadInt) that writes straight into the CheckRequest. Readers return an Error
 * instead of throwing: the first error is kept, later members are still read, and any error throws
 * away the whole decoded value.
 */
#include "report/savedconfig.h"

#include <cstdint>
#include <limits>

#include <nlohmann/json.hpp>

#include "base/text.h"
#include "report/logsfolder.h"

namespace cv::report {

namespace {

using Json = nlohmann::ordered_json;

// Every reader builds its failure through this, so the message names the member as written here,
// not the letter case used in the file.
Error TypeError(std::string_view field, std::string_view want) {
  return Error::New("cannot read " + std::string(field) + ": want " + std::string(want));
}

// Each reader leaves the target unchanged for null, as a missing member does.
Error ReadBool(const Json& j, std::string_view field, bool& out) {
  if (j.is_null()) return {};
  if (!j.is_boolean()) return TypeError(field, "a boolean");
  out = j.get<bool>();
  return {};
}

Error ReadString(const Json& j, std::string_view field, std::string& out) {
  if (j.is_null()) return {};
  if (!j.is_string()) return TypeError(field, "a text");
  out = j.get<std::string>();
  return {};
}

Error ReadInt(const Json& j, std::string_view field, int& out) {
  if (j.is_null()) {
    out = 0;
    return {};
  }
  if (j.is_number_unsigned()) {
    auto v = j.get<uint64_t>();
    // An unsigned JSON number has its own branch so that a large one is range-checked and not
    // wrapped: 3000000000 is above INT_MAX and is rejected.
    if (v > static_cast<uint64_t>(std::numeric_limits<int>::max())) {
      return TypeError(field, "a number that fits an int");
    }
    out = static_cast<int>(v);
    return {};
  }
  if (j.is_number_integer()) {
    auto v = j.get<int64_t>();
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) {
      return TypeError(field, "a number that fits an int");
    }
    out = static_cast<int>(v);
    return {};
  }
  return TypeError(field, "an integer");
}

// A null list resets the optional, which is different from a missing member, whose field keeps its
// value. The list is built aside and assigned only when every element reads, so a bad element
// leaves the field unchanged. An element error carries the list's field name.
template <typename T, typename ReadOne>
Error ReadList(const Json& j, std::string_view field, std::optional<std::vector<T>>& out,
               ReadOne read_one) {
  if (j.is_null()) {
    out.reset();
    return {};
  }
  if (!j.is_array()) return TypeError(field, "a list");
  std::vector<T> list;
  list.reserve(j.size());
  for (const Json& e : j) {
    // Each element starts value-initialised, so a null element that its reader skips is stored as
    // 0 or "".
    T v{};
    if (Error err = read_one(e, field, v)) return err;
    list.push_back(std::move(v));
  }
  out = std::move(list);
  return {};
}

Error ReadRequest(const Json& j, checkrun::CheckRequest& r) {
  if (j.is_null()) return {};
  if (!j.is_object()) return TypeError("config", "an object");
  Error first;
  // Only the first error is kept, so every remaining member is still applied to r before the
  // caller sees the failure.
  auto keep = [&first](Error e) {
    if (e && !first) first = e;
  };
  // ordered_json keeps the file's order, so when two keys differ only in letter case ("ReadOSInfo"
  // and "readosinfo"), the later one overwrites the earlier one.
  for (const auto& [key, value] : j.items()) {
    using text::EqualFold;
    if (EqualFold(key, "ReadOSInfo")) {
      keep(ReadBool(value, "ReadOSInfo", r.ReadOSInfo));
    } else if (EqualFold(key, "RunSSLChecks")) {
      keep(ReadBool(value, "RunSSLChecks", r.RunSSLChecks));
    } else if (EqualFold(key, "CheckWebGateways")) {
      keep(ReadBool(value, "CheckWebGateways", r.CheckWebGateways));
    } else if (EqualFold(key, "CheckCloudRegion")) {
      keep(ReadString(value, "CheckCloudRegion", r.CheckCloudRegion));
    } else if (EqualFold(key, "CheckIot")) {
      keep(ReadBool(value, "CheckIot", r.CheckIot));
    } else if (EqualFold(key, "CheckPorts")) {
      keep(ReadBool(value, "CheckPorts", r.CheckPorts));
    } else if (EqualFold(key, "PortCheckHost")) {
      keep(ReadString(value, "PortCheckHost", r.PortCheckHost));
    } else if (EqualFold(key, "PortCheckPorts")) {
      keep(ReadList(value, "PortCheckPorts", r.PortCheckPorts, ReadInt));
    } else if (EqualFold(key, "PrinterIP")) {
      keep(ReadString(value, "PrinterIP", r.PrinterIP));
    } else if (EqualFold(key, "Protocols")) {
      keep(ReadList(value, "Protocols", r.Protocols,
                    [](const Json& e, std::string_view f, std::string& s) {
                      if (e.is_null()) return Error();
                      return ReadString(e, f, s);
                    }));
    }
  }
  return first;
}

}  // namespace

Result<lastConfigFile> DecodeLastConfig(std::string_view bytes) {
  bool too_deep = false;
  // The parser reports the depth of each value it reads; past kMaxDepth the callback drops the
  // value and sets too_deep, so too-deep input is rejected even though parsing itself succeeded.
  Json::parser_callback_t limit = [&too_deep](int depth, Json::parse_event_t, Json&) {
    if (depth > kMaxDepth) {
      too_deep = true;
      return false;  // the deep value is dropped as it is read
    }
    return true;
  };
  // With exceptions off, malformed or empty input comes back as a discarded value instead of a
  // thrown exception.
  Json doc = Json::parse(bytes.begin(), bytes.end(), limit, /*allow_exceptions=*/false);
  if (doc.is_discarded()) return {{}, Error::New("invalid JSON")};
  if (too_deep) {
    return {{}, Error::New("JSON nested deeper than " + std::to_string(kMaxDepth) + " levels")};
  }
  lastConfigFile out;
  // A document that is exactly null decodes to an empty selection with no error.
  if (doc.is_null()) return {out, {}};
  if (!doc.is_object()) return {{}, TypeError("last configuration", "an object")};
  Error first;
  for (const auto& [key, value] : doc.items()) {
    Error e;
    if (text::EqualFold(key, "config")) {
      e = ReadRequest(value, out.Config);
    } else if (text::EqualFold(key, "updatedAt")) {
      e = ReadString(value, "updatedAt", out.UpdatedAt);
    }
    // Unknown top-level keys leave e empty and are ignored.
    if (e && !first) first = e;
  }
  if (first) return {{}, first};
  return {out, {}};
}

Result<std::string> LastSavedConfigPath(platform::Files& files) {
  LogsFolder folder = ChooseLogsFolder(files);
  if (folder.err) return {{}, Error::Wrap("get working dir", folder.err)};
  return {platform::JoinPath(folder.path, kFileName), {}};
}

// A missing file returns no config and no error, so a first run goes ahead silently. The path is
// looked up again only after a successful decode; if that second lookup fails, path stays empty
// while config is still returned.
Loaded LoadLastSavedConfig(platform::Files& files) {
  Loaded out;
  auto path = LastSavedConfigPath(files);
  if (path.err) {
    out.err = path.err;
    return out;
  }
  auto bytes = files.ReadFile(path.value, kMaxFileBytes);
  if (bytes.err) {
    if (!bytes.err.Is(ErrorKind::kNotFound)) {
      out.err = Error::Wrap("read " + std::string(kFileName), bytes.err);
    }
    return out;
  }
  auto decoded = DecodeLastConfig(bytes.value);
  if (decoded.err) {
    out.err = Error::Wrap("decode " + std::string(kFileName), decoded.err);
    return out;
  }
  out.config = std::move(decoded.value);
  auto again = LastSavedConfigPath(files);
  if (!again.err) out.path = again.value;
  return out;
}

}  // namespace cv::report
