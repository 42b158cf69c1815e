// Parsers of the system's routing and neighbour tables, free of system calls, so that every
// platform's are tested everywhere:
//
//  - the printout of the Windows `route print 0.0.0.0` command, and the run of that command;
//  - the Linux kernel's /proc/net/route and /proc/net/arp tables.
//
// All of them take whatever text they are given; malformed input gives the documented error or
// an empty answer, never a read past the text.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/net.h"
#include "platform/process.h"

namespace cv::platform {

// The `route` run's own time limit; at the limit the program is killed.
inline constexpr std::chrono::seconds kRouteCommandTimeout{2};

// A line that opens or closes a block of the printout: at least this many "=" at its start.
inline constexpr size_t kRouteSeparatorWidth = 14;
// The printout's third separator opens the IPv4 route table.
inline constexpr int kIPv4TableSeparator = 3;

// The gateway column of the first "0.0.0.0" row of the IPv4 route table of a `route print`
// printout, as text: an address, or a word such as "On-link". The printout is split at "\n"
// (a trailing "\r" counts as white space); rows with fewer than 5 fields are skipped, and rows
// before the third separator line are never taken. No such row: "failed to get gateway IP".
[[nodiscard]] Result<std::string> ParseRoutePrintGateway(std::string_view printout);

// Runs `route print 0.0.0.0` (from the search path, output and error merged) under its own
// kRouteCommandTimeout, independent of any caller's context, and parses the printout. A failure
// to start, a non-zero exit or the time limit gives "failed to call route command: %v".
[[nodiscard]] Result<std::string> GatewayFromRouteCommand(ProcessRunner& runner);

// The gateway of the first default route (destination 00000000 with the gateway flag) of the
// kernel's /proc/net/route text, in dotted-decimal form. The kernel writes addresses as
// hexadecimal numbers in the machine's own byte order. None: "failed to get gateway IP".
[[nodiscard]] Result<std::string> ParseProcNetRouteGateway(std::string_view table);

// The complete entries of the kernel's /proc/net/arp text. For an address listed on several
// devices the first entry wins. Malformed lines are skipped.
[[nodiscard]] ArpTable ParseProcNetArp(std::string_view table);

}  // namespace cv::platform
