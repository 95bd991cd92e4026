#pragma once

// Pieces shared by the t7tool commands.

#include "status/Status.h"
#include "transobj7/tobj7.h"

#include <string>

// Prints "code <n>: <messages>" on standard output; answers 2.
int T7ToolRefused(const CStatus& status);
// The whole file; false when it cannot be read.
bool T7ToolReadFile(const char* path, std::string& text);
// Reads the first object of a file (its factory class, parsed) and binds its references by name (a
// rule set or an object set); the caller owns the object.
[[nodiscard]] CStatus T7ToolLoadObject(const char* path, CT7Obj*& object, std::string* bytes = nullptr);
// The object's text with its header.
CBasicString T7ToolPrinted(const CT7Obj& object);

int T7ToolRoundtrip(int argc, char** argv);
int T7ToolCheck(int argc, char** argv);
int T7ToolFeatureLevel(int argc, char** argv);
int T7ToolDiff(int argc, char** argv);
int T7ToolExtDef(int argc, char** argv);
int T7ToolNetMatch(int argc, char** argv);
int T7ToolVfwObj(int argc, char** argv);
int T7ToolVfwRules(int argc, char** argv);
