// dnsresolvers: the DNS servers the computer is configured to use, as one ordered list without
// duplicates.
//
// The adapter-address query comes first; its servers are ordered by the interface metric of the
// adapter that lists them. When the query fails or finds nothing, PowerShell's DNS client cmdlet
// is asked instead. Every address is normalised (canonical text, IPv4-mapped IPv6 as IPv4, first
// occurrence kept). Nothing is shared between calls; several may run at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "platform/process.h"
#include "platform/resolvers.h"

namespace cv::dnsresolvers {

// A resolver list, or nullopt when discovery failed (written as null in JSON records).
using ResolverList = std::optional<std::vector<std::string>>;

inline constexpr size_t kInitialBufferSize = 15360;
inline constexpr int kQueryAttempts = 3;
inline constexpr uint32_t kMaxBufferSize = 0x200000;
inline constexpr uint32_t kZeroMetricStandIn = 999;
inline constexpr size_t kLoggedOutputChars = 200;
// Output of the fallback program beyond this is not kept (it then fails to decode).
inline constexpr size_t kMaxPowerShellOutput = size_t{1} << 20;

// The fallback program's arguments, after the program itself.
inline constexpr std::string_view kPowerShellArgs[] = {
    "-NoProfile",
    "-NonInteractive",
    "-ExecutionPolicy",
    "Bypass",
    "-Command",
    "@(Get-DnsClientServerAddress | Select-Object -ExpandProperty ServerAddresses) | "
    "ConvertTo-Json -Compress"};

// The resolvers in use. The error is set only when the fallback failed, and the list is then
// nullopt; an empty list is a valid answer.
[[nodiscard]] Result<ResolverList> GetDNSResolvers(const Context& ctx);
[[nodiscard]] Result<ResolverList> GetDNSResolvers(const Context& ctx,
                                                   platform::ResolverSystem& system,
                                                   platform::ProcessRunner& runner);

// The adapter query with its growing buffer, walked by processWindowsAddresses. A damaged record
// met during the walk (or any other fault inside the query) becomes the "iphlpapi panic" error.
[[nodiscard]] Result<std::vector<std::string>> fetchViaAPI(const Context& ctx,
                                                           platform::ResolverSystem& system);

// Runs PowerShell from %SystemRoot% and decodes its JSON answer.
[[nodiscard]] Result<ResolverList> fetchViaPowerShell(const Context& ctx,
                                                      platform::ResolverSystem& system,
                                                      platform::ProcessRunner& runner);

// The DNS servers of the adapter records in the buffer, by metric (0 counts as 999, equal metrics
// in discovery order), normalised. The error is the context's, checked before each record.
// Throws platform::AdapterRecordFault on a record that does not lie inside the buffer.
[[nodiscard]] Result<std::vector<std::string>> processWindowsAddresses(
    const Context& ctx, std::span<const std::byte> buffer);

// The fallback's standard output as a list of texts: a JSON array of texts (null items count as
// blank), null for an empty list, or a single JSON text, which is what the cmdlet pipeline prints
// for exactly one server.
[[nodiscard]] Result<std::vector<std::string>> decodePowerShellOutput(std::string_view out);

// Trimmed, canonical where the item is an IP address (with an optional zone), blank items
// dropped, first occurrence kept.
std::vector<std::string> getNormalisedResolverAddresses(const std::vector<std::string>& items);

}  // namespace cv::dnsresolvers
