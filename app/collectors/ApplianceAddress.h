#pragma once

// The check every collector makes before it connects: an appliance whose
// address is empty or cannot be read as "host" or "host:port" is a
// configuration error, never a connection to some default address.

#include "report/ErrorReportDataItem.h"  // kNoApplianceAddress, the status text

#include <string_view>

// True for a host name or IPv4 address (letters, digits, '.', '-', '_'),
// optionally followed by ":" and a port from 1 to 65535.
bool IsUsableApplianceAddress(std::string_view address);
