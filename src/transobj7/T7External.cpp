// The active configuration tree: definition files, server configurations
// and merge files.

#include "transobj7/t7external.h"

#include "mp2iolib/DescStream.h"
#include "mp2iolib/Dir.h"
#include "mp2iolib/PassStream.h"
#include "transobj7/ruleobj7.h"

#include <mutex>
#include <string>

namespace {

// Guards g_root, which T7SetActiveRoot replaces and T7ActiveRoot reads; both hold it for their
// whole body.
std::mutex g_rootLock;
std::string g_root = kT7ActiveRoot;

// Hands one status back twice, through the out parameter and as the return value, so the two can't
// differ.
CStatus Answer(CStatus& out, CStatus status) {
    out = status;
    return status;
}

void Empty(CBasicMap& map) {
    if (map.GetRoot() != nullptr) map.DeleteTree(map.GetRoot());
}

}  // namespace

// Null or empty input restores the default root. Otherwise the root is stored with a closing
// slash, "/a/b" becoming "/a/b/", because the loaders append names to it directly. The default is
// taken as it stands, so that constant has to end in a slash itself.
void T7SetActiveRoot(const char* path) {
    const std::lock_guard<std::mutex> lock(g_rootLock);
    if (path == nullptr || *path == '\0') {
        g_root = kT7ActiveRoot;
        return;
    }
    g_root = path;
    if (g_root.back() != '/') g_root += '/';
}

// The result is built while the lock is held, since a concurrent assignment to g_root could
// invalidate the c_str() pointer.
CBasicString T7ActiveRoot() {
    const std::lock_guard<std::mutex> lock(g_rootLock);
    return CBasicString(g_root.c_str());
}

void T7InsertFileStamp(CT7FileStampMap& stamps, const CBasicString& path, int64_t time) {
    (void)stamps.Add(path, time);
}

void T7InsertFileBackRef(CT7FileBackRefMap& map, const CBasicString& key, const mp2map& refs) {
    (void)map.Add(key, refs);
}

CT7External& CT7External::Instance() {
    static CT7External instance;
    return instance;
}

CStatus CT7External::LoadDefinitionFile(CStatus& status, TConf& tree, CBasicString name) {
    // Comes before the name check, so a refused name also finds the tree already cleared.
    tree.ClearLayer(-1);
    // Only the last path component counts: definition files lie at the top
    // of the tree, and no name can leave it.
    const char* base = name.CStr();
    // For "a/b/x.conf" base ends at "x.conf"; a name without a slash is kept whole.
    for (const char* p = base; *p != '\0'; ++p)
        if (*p == '/') base = p + 1;
    CBasicString fileName(base);
    // Matches anywhere in the name, so "x.dbconf.bak" is refused with status 3 too.
    if (fileName.Find(".dbconf") >= 0) return Answer(status, CStatus(3));
    CBasicString path = T7ActiveRoot();
    path += fileName;
    return Answer(status, tree.ReadFile(path.CStr()));
}

// Rebuilds the map with one entry per server directory whose server.conf could be read. Unreadable
// ones are skipped, and the answer is status 0 even if the servers directory can't be opened; the
// map is then empty. Existing entries in `stamps` are not cleared here.
CStatus CT7External::LoadServerConfigs(CStatus& status, TConfFileMap& map, CT7FileStampMap* stamps) {
    Empty(map);
    CBasicString servers = T7ActiveRoot();
    servers += "servers";
    mp2list names;
    CDir dir;
    if (dir.Open(servers.CStr()).IsOk()) (void)dir.ReadAll(names, kDirDirectoriesOnly);
    dir.Close();
    for (int i = 0; i < names.Count(); ++i) {
        CBasicString path(servers);
        path += "/";
        path += names.GetAt(i);
        path += "/server.conf";
        // Queried before the read, so a file changed during reading is recorded with its earlier
        // time.
        CFileInfo info;
        (void)info.Get(path.CStr());
        TConfFileMapNode* node = map.Insert(names.GetAt(i).CStr());
        if (node == nullptr) continue;
        if (!node->GetValue().ReadFile(path.CStr()).IsOk()) {
            // The node had to exist to be read into; removing it keeps a failed configuration out
            // of the map.
            map.Remove(node, 1);
            continue;
        }
        if (stamps != nullptr) T7InsertFileStamp(*stamps, path, info.ModificationTime());
    }
    return Answer(status, CStatus(0));
}

// An empty name counts as success with `out` null, so callers must test the pointer as well as the
// status. On success the caller receives the parsed object.
CStatus CT7External::LoadMergeFile(CStatus& status, CT7RuleSet*& out, CBasicString name) {
    out = nullptr;
    if (name.Length() == 0) return Answer(status, CStatus(0));
    CMP2FileStream file;
    CStatus opened = file.OpenRead(name.CStr());
    if (!opened.IsOk()) return Answer(status, opened);
    CMP2LineStream lines;
    CBasicString text;
    if (lines.Attach(&file).IsOk()) {
        // A zero-length line ends the text just as a failed read does; anything after it is not
        // parsed.
        CBasicString line;
        while (lines.ReadLine(line).IsOk() && line.Length() != 0) text += line;
        (void)lines.Attach(nullptr);
    }
    (void)file.Close();

    // The reader's nesting limit applies: a merge file is outside input.
    int pos = 0;
    CT7Obj* object = nullptr;
    CStatus read = T7ReadObject(text, pos, object, nullptr);
    if (!read.IsOk()) return Answer(status, read);
    if (object->GetType() != T7RuleSet) {
        delete object;
        return Answer(status, CStatus(2, "merge file object is not a ruleset"));
    }
    out = object->AsRuleSet();
    return Answer(status, CStatus(0));
}

CStatus CT7External::QueryText(CStatus& status, CBasicString& text) {
    text = "";
    return Answer(status, CStatus(0));
}

// Reports success with no entries; emptying the map first drops whatever the caller had in it.
CStatus CT7External::QueryMap4(CStatus& status, CBasicMap& map) {
    Empty(map);
    return Answer(status, CStatus(0));
}
CStatus CT7External::QueryMap5(CStatus& status, CBasicMap& map) { return QueryMap4(status, map); }
CStatus CT7External::QueryMap6(CStatus& status, CBasicMap& map) { return QueryMap4(status, map); }
CStatus CT7External::QueryMap7(CStatus& status, CBasicMap& map) { return QueryMap4(status, map); }
