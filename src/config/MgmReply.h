#pragma once

// The reply grammar of the management protocol. A reply is one line whose
// first character says what it is:
//
//   "+ text"   success; the reply status is code 0 with "text"
//   "= text"   success with a body: lines up to "." alone, kept with CR LF
//   "$ text"   a body as for "=", then an error as for "-"
//   "- a|b|c"  error: a chain of code-2 messages, "- a" the newest
//
// Anything else is "Protocol Error: (%s)". These functions hold no state of
// their own: they read from whatever reply line stream they are given (the
// session's, or a fuzz target's).

#include "mp2iolib/PassStream.h"
#include "mp2string/mp2string.h"
#include "status/Status.h"

// One body line into `line` (line end included): code 0, or 15 when it is
// the end line ("." alone). A connection that ends inside the body is code
// 14, so that it is never taken for the end line; other read failures are
// passed on.
[[nodiscard]] CStatus MgmReadBodyLine(CMP2LineStream& reader, CBasicString& line);

// Parses the reply line into `reply`, reading the body of "=" and "$"
// replies into `body` (emptied first). Returns code 0 when the line was a
// reply, "Protocol Error: (%s)" (code 2, also put into `reply`) when it was
// not, or the failure of a body read (also in `reply`).
[[nodiscard]] CStatus MgmParseReply(CMP2LineStream& reader, const CBasicString& line, CStatus& reply,
                                    CBasicString& body);

// Reads one reply line and parses it; a failing read goes into `reply` too.
[[nodiscard]] CStatus MgmReadReply(CMP2LineStream& reader, CStatus& reply, CBasicString& body);
