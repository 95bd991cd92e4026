/*
 * Works out the folders the program uses from the environment's user settings and from the running
 * executable, and holds the one program folder in a function-local static. The Documents lookup
 * reads the user-dirs text, passes it to the parser, falls back to the home folder and then
 * appends the program's suffix. The executable's folder is only computed here; it becomes the
 * program folder when a caller passes it to the setter.
 */
#include "core/ProgramFolders.h"

#include "folders/UserFolders.h"

#include "tabulon_version.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

constexpr std::string_view kDocumentsKey = "XDG_DOCUMENTS_DIR";
constexpr const char* kFolderSuffix = "/VeltraneKVTabulon";

CBasicString& ProgramFolder() {
    static CBasicString folder;
    return folder;
}

void SkipBlanks(std::string_view& s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
}

void DropTrailingSlashes(std::string& path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
}

}  // namespace

// Works through the text line by line on views; a line that fails a test is dropped by continue,
// and folder changes only when a complete entry has been read.
bool ParseUserDirsDocuments(std::string_view text, std::string_view home, std::string& folder) {
    bool found = false;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);

        SkipBlanks(line);
        // A prefix match is enough: for "XDG_DOCUMENTS_DIRX=" the X left over fails the '=' test
        // below.
        if (line.substr(0, kDocumentsKey.size()) != kDocumentsKey) continue;
        line.remove_prefix(kDocumentsKey.size());
        SkipBlanks(line);
        if (line.empty() || line.front() != '=') continue;
        line.remove_prefix(1);
        SkipBlanks(line);
        if (line.empty() || line.front() != '"') continue;
        line.remove_prefix(1);

        std::string value;
        if (line.substr(0, 6) == "$HOME/") {
            if (home.empty()) continue;
            value = home;
            value += '/';
            line.remove_prefix(6);
        } else if (line.empty() || line.front() != '/') {
            continue;
        }
        bool closed = false;
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (line[i] == '"') {
                closed = true;
                break;
            }
            // A backslash gives way to the character after it, so an escaped quote becomes part of
            // the value instead of ending it.
            if (line[i] == '\\' && i + 1 < line.size()) ++i;
            value += line[i];
        }
        if (!closed) continue;
        DropTrailingSlashes(value);
        folder = value;
        found = true;
    }
    return found;
}

void GetUserDocumentsFolder(CBasicString& folder) {
    folder.Empty();
    const std::string home = userfolders::HomeFolder();
    const std::string config = userfolders::ConfigHome();
    std::string documents;
    if (!config.empty()) {
        std::ifstream file(config + "/user-dirs.dirs", std::ios::binary);
        if (file) {
            std::ostringstream text;
            text << file.rdbuf();
            ParseUserDirsDocuments(text.str(), home, documents);
        }
    }
    if (documents.empty()) {
        if (home.empty()) return;
        documents = home == "/" ? "/Documents" : home + "/Documents";
    }
    // The suffix starts with '/', so a root Documents folder is emptied first and gives
    // "/VeltraneKVTabulon" without a double slash.
    if (documents == "/") documents.clear();
    folder = documents.c_str();
    folder += kFolderSuffix;
}

CBasicString GetProgramFolder() { return ProgramFolder(); }

void SetProgramFolder(const CBasicString& folder) { ProgramFolder() = folder; }

CBasicString ReadExecutableFolder() {
    std::vector<char> buffer(4096);
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    // readlink cuts a long path without an error and adds no terminator, so a completely filled
    // buffer counts as failure.
    if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) return CBasicString();
    std::string path(buffer.data(), static_cast<std::size_t>(length));
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return CBasicString();
    // For "/opt/app/tool" this keeps "/opt/app"; for "/tool" it keeps the single "/".
    path.resize(slash == 0 ? 1 : slash);
    return CBasicString(path.c_str());
}

CBasicString GetProgramVersion() { return CBasicString(TABULON_VERSION_TEXT); }
