#pragma once

// The small answers of an R-Series appliance that the collector reads as
// values: file stamps, the icon serial number, the feature level and the
// name line of the identity reply. Each takes the reply line as received
// (line feed included or not) and never throws.

#include <cstdint>
#include <string>

// The unsigned decimal number at the start of `text` (blanks and tabs
// before it skipped, reading stops at the first non-digit); false when there
// is no digit or the number exceeds 64 bits.
bool ParseFileStamp(const std::string& text, uint64_t& stamp);

// The serial number of a "+ <n>" reply: the text from its third character
// on, white space skipped; false when it holds no number of 32 bits.
bool ParseIconSerial(const std::string& reply, uint32_t& serial);

// The level of a "+[ <n>]" reply (0 when no number follows the "+"); false
// for any other reply, which leaves the level as it was.
bool ParseFeatureLevel(const std::string& reply, int& level);

// The heading of a "NAME=<value>[=...]" line: the text between the first and
// the second "=", trimmed of blanks, tabs and line ends. The T-Series box
// information names the appliance the same way.
std::string ParseNameLine(const std::string& line);
