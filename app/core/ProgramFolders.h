#pragma once

// Where the program keeps its files, and which version it is.
//
// The program folder is written once by the start-up, before any other thread
// exists, and only read afterwards; the functions take no locks.

#include "mp2string/mp2string.h"

#include <string>
#include <string_view>

// Sets `folder` to the user's Documents folder followed by "/VeltraneKVTabulon".
// Documents is XDG_DOCUMENTS_DIR of ${XDG_CONFIG_HOME:-$HOME/.config}/user-dirs.dirs,
// else $HOME/Documents; HOME comes from the password database when unset.
// Empty (no suffix) when no home folder can be found. Creates nothing.
void GetUserDocumentsFolder(CBasicString& folder);

// The folder of the program's executable, without a trailing '/'; empty until
// the start-up has set it.
CBasicString GetProgramFolder();
void SetProgramFolder(const CBasicString& folder);

// The folder of /proc/self/exe without a trailing '/'; empty when unreadable.
CBasicString ReadExecutableFolder();

// The program version "a.b.c.d".
CBasicString GetProgramVersion();

// The XDG_DOCUMENTS_DIR entry of user-dirs.dirs text, "$HOME/..." expanded
// with `home`. The last usable entry counts; entries that are neither
// "$HOME/..." nor absolute are skipped. False when there is none.
bool ParseUserDirsDocuments(std::string_view text, std::string_view home, std::string& folder);
