#pragma once

// Whether a text is an IPv4 (dotted quad) or IPv6 address literal, as the
// statistics rows flag their names. Pure; any thread.

#include <string>

bool IsIpAddress(const std::string& text);
