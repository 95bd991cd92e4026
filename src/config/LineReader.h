#pragma once

// Whole lines from a line stream. The line stream hands out at most 32767
// bytes per call, so a line of 32768 bytes (its line feed included) comes in
// two pieces; the readers of protocol replies and TConf text need it whole.
// Longer lines fail in the line stream itself ("Buffer overflow").

#include "mp2iolib/PassStream.h"
#include "mp2string/mp2string.h"
#include "status/Status.h"

// One line with its line feed (or the last unterminated one); the line
// stream's failure otherwise, with `line` empty.
[[nodiscard]] CStatus ReadWholeLine(CMP2LineStream& reader, CBasicString& line);
