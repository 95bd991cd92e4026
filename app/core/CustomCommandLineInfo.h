#pragma once

// CCustomCommandLineInfo: what the program's arguments ask for. Each argument
// is matched, after one leading '-' or '/' is taken off, against
// case-sensitive prefixes, the first match deciding:
//   "config..."   window mode (config, configure, config:x, ...)
//   "server:..."  accepted and not used
//   "docid:N"     run only document N; N is empty (0) or decimal digits that
//                 fit a signed 32-bit id, anything else leaves the id as it was
// Everything else is ignored without a message.

#include <cstdint>
#include <string_view>

class CCustomCommandLineInfo {
public:
    // One argument with its leading '-' or '/' already removed. `flag` (one
    // was removed) and `last` (last argument) do not change the outcome.
    void ParseParam(const char* param, bool flag, bool last);

    bool m_bConfig = false;     // window mode
    bool m_bDocFilter = false;  // run only the document m_docId
    int32_t m_docId = -1;
};

// Feeds argv[1..argc-1] to `info`, each with one leading '-' or '/' removed.
void ParseCommandLine(int argc, const char* const* argv, CCustomCommandLineInfo& info);

// The id of a "docid:" text: empty gives 0; only the digits 0-9, at most
// INT32_MAX. False for anything else (sign, blank, letter, overflow).
bool ParseDocumentId(std::string_view text, int32_t& id);
