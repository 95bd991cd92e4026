#pragma once

// A canonical text of a whole configuration, for developers and tests: the
// kinds in reading order, each in ascending id order, one block per item with
// its id, id text, description, use count, every field and its references by
// map id. Two configurations with the same content give the same text.
//
// Machine-dependent paths are shown relative to placeholders: the program
// folder as "<program folder>" and the user's report folder as
// "<documents folder>". Credentials show only whether they are set, unless
// revealCredentials asks for their text.

#include "core/Configuration.h"

#include <string>

struct ConfigDumpOptions {
    bool revealCredentials = false;
};

std::string DumpConfiguration(const CConfiguration& configuration, const ConfigDumpOptions& options = {});

// `text` in double quotes; '"', '\' and control characters escaped C-style.
std::string QuoteDumpText(const std::string& text);
