#pragma once

// Access to the appliance's active configuration tree: definition files (TConf
// text at the top of the tree), the configuration of every server
// ("servers/<name>/server.conf") and merge files holding a whole rule set.
//
// The tree's root is fixed; T7SetActiveRoot moves it for tests and for the
// developer tool. No environment variable or other outside input can.
//
// Threads: the root is read and set under a lock; the loads themselves keep
// no state and may run on any thread.

#include "config/TConf.h"
#include "status/Status.h"
#include "transobj7/tobj7.h"

class CT7RuleSet;

// The root of the active configuration tree, ending with "/".
constexpr const char* kT7ActiveRoot = "/opt/halcyn/config/active/";
// Moves the root (a "/" is added when missing); null or empty restores the default.
void T7SetActiveRoot(const char* path);
CBasicString T7ActiveRoot();

class CT7External {
public:
    virtual ~CT7External() = default;

    // Reads the definition file named by the last path component of `name`
    // from the top of the active tree into `tree` (its current layer is
    // cleared first). A name containing ".dbconf" is refused with code 3.
    virtual CStatus LoadDefinitionFile(CStatus& status, TConf& tree, CBasicString name);
    // Empties `map`, then reads every "servers/<dir>/server.conf" of the tree;
    // a server whose file cannot be read is left out. Each file read is
    // stamped in `stamps` (when given) with its modification time. Always OK.
    virtual CStatus LoadServerConfigs(CStatus& status, TConfFileMap& map, CT7FileStampMap* stamps);
    // Reads the one object of the file `name` (any path); a rule set is handed
    // out (the caller owns it), anything else refused with code 2. An empty
    // name is OK with nothing handed out.
    virtual CStatus LoadMergeFile(CStatus& status, CT7RuleSet*& out, CBasicString name);
    // These only empty their argument and answer OK.
    virtual CStatus QueryText(CStatus& status, CBasicString& text);
    virtual CStatus QueryMap4(CStatus& status, CBasicMap& map);
    virtual CStatus QueryMap5(CStatus& status, CBasicMap& map);
    virtual CStatus QueryMap6(CStatus& status, CBasicMap& map);
    virtual CStatus QueryMap7(CStatus& status, CBasicMap& map);

    // The one instance.
    static CT7External& Instance();
};

// Adds the path with its time unless the path is present (that entry keeps its time).
void T7InsertFileStamp(CT7FileStampMap& stamps, const CBasicString& path, int64_t time);
// Adds the key with a copy of `refs` unless the key is present.
void T7InsertFileBackRef(CT7FileBackRefMap& map, const CBasicString& key, const mp2map& refs);
