#pragma once

// The field split of the VPN reply lines: cut at every "|", each field
// trimmed of blanks, CR, LF and tabs; empty fields count.

#include <string>
#include <vector>

std::vector<std::string> SplitVpnReplyLine(const std::string& line);
