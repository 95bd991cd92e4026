/*
 * Keeps a registry-style tree of keys and values in an SQLite database and serves it through Reg*
 * calls. A call locks the one shared store, lets Ensure open the database when needed, turns its
 * HKEY into a Handle slot, and runs cached statements on key ids that Walk finds from a path.
 * Reading a missing store uses an empty database in memory, and the first change creates the file.
 * CRegTransaction scopes share one transaction, in which changes of several rows become
 * savepoints. Cached key lookups hold while neither the generation, moved by this process, nor
 * SQLite's data version, moved by other connections, changes.
 */
#include "registry/Registry.h"

#include "folders/UserFolders.h"

#include "registry/Utf.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pthread.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace winreg {

namespace {

// Must equal the id that kSchema inserts for the root row. The in-memory store and the file both
// give the root this id, so a handle on the root stays right when one replaces the other.
constexpr std::int64_t kRootId = 1;
constexpr int kApplicationId = 0x56545247;  // marks our files: "VTRG"
// SchemaOf accepts only this exact version. A change to kSchema that raises it makes existing
// files count as foreign unless a migration is added as well.
constexpr int kSchemaVersion = 1;
constexpr int kBusyTimeoutMs = 5000;

// Uniqueness lies on (parent, fold), so "Config" and "CONFIG" cannot both exist under one key.
// AUTOINCREMENT keeps the id of a deleted key from being given out again: an old handle then finds
// no row instead of somebody else's key. The data column has no declared type, so SQLite stores
// texts as text and numbers as integers, just as they are bound.
constexpr const char* kSchema =
    "CREATE TABLE keys(id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER NOT NULL,"
    " name TEXT NOT NULL, fold TEXT NOT NULL);"
    "CREATE UNIQUE INDEX keys_child ON keys(parent, fold);"
    "CREATE TABLE vals(id INTEGER PRIMARY KEY, key INTEGER NOT NULL, name TEXT NOT NULL,"
    " fold TEXT NOT NULL, type INTEGER NOT NULL, data);"
    "CREATE UNIQUE INDEX vals_name ON vals(key, fold);"
    "INSERT INTO keys(id, parent, name, fold) VALUES(1, 0, '', '');";

// Each name is the index of its text in kStatements, so the two lists must keep the same order. A
// new statement goes to the same place in both, before kSqlCount.
enum Sql {
    kFindChild,
    kInsertKey,
    kKeyExists,
    kHasChildren,
    kListChildren,
    kDeleteKeyValues,
    kDeleteKey,
    // The recursive query starts with the key itself and adds children level by level, so the
    // key's own values go too. It finds the tree through the rows of the keys table, which must
    // therefore still be there.
    kDeleteTreeValues,
    kDeleteTreeKeys,
    kGetValue,
    // The insert selects its row only if the key exists, so a deleted key shows as zero changed
    // rows and not as an orphan value. Overwriting updates type and data alone: the value keeps
    // its id, hence its place in the enumeration, and the spelling of its name from the first
    // write.
    kSetValue,
    kDeleteValue,
    // Values come in the order of their row ids, unlike subkeys, which come sorted by folded name.
    // OFFSET is the caller's index, so a deletion moves later values down by one.
    kEnumValue,
    // The number moves when another connection commits, not when this one does. That is why the
    // store also counts its own changes in generation.
    kDataVersion,
    kSqlCount
};

constexpr std::array<const char*, kSqlCount> kStatements = {
    "SELECT id FROM keys WHERE parent = ?1 AND fold = ?2",
    "INSERT INTO keys(parent, name, fold) VALUES(?1, ?2, ?3)",
    "SELECT 1 FROM keys WHERE id = ?1",
    "SELECT 1 FROM keys WHERE parent = ?1 LIMIT 1",
    "SELECT name FROM keys WHERE parent = ?1 ORDER BY fold",
    "DELETE FROM vals WHERE key = ?1",
    "DELETE FROM keys WHERE id = ?1",
    "WITH RECURSIVE t(id) AS (SELECT ?1 UNION ALL SELECT k.id FROM keys k JOIN t ON k.parent = t.id)"
    " DELETE FROM vals WHERE key IN (SELECT id FROM t)",
    "WITH RECURSIVE t(id) AS (SELECT ?1 UNION ALL SELECT k.id FROM keys k JOIN t ON k.parent = t.id)"
    " DELETE FROM keys WHERE id IN (SELECT id FROM t)",
    "SELECT type, data FROM vals WHERE key = ?1 AND fold = ?2",
    "INSERT INTO vals(key, name, fold, type, data) SELECT ?1, ?2, ?3, ?4, ?5"
    " WHERE EXISTS(SELECT 1 FROM keys WHERE id = ?1)"
    " ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data",
    "DELETE FROM vals WHERE key = ?1 AND fold = ?2",
    "SELECT name, type, data FROM vals WHERE key = ?1 ORDER BY id LIMIT 1 OFFSET ?2",
    "PRAGMA data_version",
};

LONG CodeOf(int rc) {
    // The low byte is the primary result code and the bits above it only refine it.
    // SQLITE_BUSY_SNAPSHOT is 517, and 517 & 0xFF is 5, SQLITE_BUSY, so it also becomes
    // ERROR_BUSY.
    switch (rc & 0xFF) {
        case SQLITE_OK:
        case SQLITE_ROW:
        case SQLITE_DONE:
            return ERROR_SUCCESS;
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return ERROR_BUSY;
        case SQLITE_PERM:
        case SQLITE_READONLY:
        case SQLITE_CANTOPEN:
        case SQLITE_AUTH:
            return ERROR_ACCESS_DENIED;
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
            return ERROR_BADDB;
        default:
            return ERROR_REGISTRY_IO_FAILED;
    }
}

// Makes the form in which names are compared. Only ASCII letters change: "Config" gives "CONFIG",
// while the bytes of "é" stay, so "é" and "É" are different names. Stored fold columns depend on
// this rule, and changing it would hide existing keys and values from lookups.
std::string Fold(std::string_view name) {
    std::string folded(name);
    for (char& c : folded) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return folded;
}

// A cached prepared statement, reset and unbound when the object goes.
class Stmt {
public:
    explicit Stmt(sqlite3_stmt* statement) : m_s(statement) {}
    // The reset ends the statement's read or write, which would otherwise stay open on the
    // connection. Two Stmt objects for the same Sql entry must not live at once, because they
    // share one prepared statement and the first to go would reset the other.
    ~Stmt() {
        sqlite3_reset(m_s);
        sqlite3_clear_bindings(m_s);
    }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;

    Stmt& Bind(int index, std::int64_t value) {
        sqlite3_bind_int64(m_s, index, value);
        return *this;
    }
    // The text must outlive the step.
    Stmt& Bind(int index, std::string_view text) {
        // SQLITE_STATIC means that SQLite keeps the pointer and makes no copy. A temporary string
        // that dies before Step() would leave it dangling, which is why callers put folded names
        // into a local variable first.
        sqlite3_bind_text(m_s, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
        return *this;
    }
    int Step() { return sqlite3_step(m_s); }
    std::int64_t Int(int column) const { return sqlite3_column_int64(m_s, column); }
    std::string_view Text(int column) const {
        // The text must be fetched before its byte count, since fetching may convert the column
        // and the count has to describe the converted text. The returned view points into the
        // current row and ends with the next step or reset.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_s, column));
        return {text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(m_s, column))};
    }
    sqlite3_stmt* Raw() const { return m_s; }

private:
    sqlite3_stmt* m_s;
};

// One slot of the handle table. It holds a key id and no row, so the key may be deleted while the
// handle is open, and calls check for that with KeyExists or by the number of changed rows.
struct Handle {
    bool used = false;
    std::int64_t id = 0;
    REGSAM access = 0;
    std::string path;  // from HKEY_CURRENT_USER, as the caller wrote it
    // Sorted subkey names, valid while neither generation nor data version moved.
    bool haveChildren = false;
    // Both marks are needed: the generation shows key changes made by this process and the data
    // version shows commits by others. Either one moving makes RegEnumKeyEx read the list again.
    std::uint64_t childrenGeneration = 0;
    std::int64_t childrenVersion = 0;
    std::vector<std::string> children;
};

struct Fault {
    testing::RegOp op;
    std::string pattern;
    LONG code;
    int times;
};

// Key ids of parent paths, so that opening "kind\\id" after "kind\\other"
// looks up one name instead of the whole path.
struct PathCache {
    std::uint64_t generation = 0;
    std::int64_t version = -1;
    std::unordered_map<std::string, std::int64_t> ids;  // "<start id>\\<folded path>"
};

// How the open store can be used.
enum class Mode {
    Closed,
    Empty,      // no store yet (or an empty file): an empty stand-in in memory
    ReadWrite,  // the file, for reading and changing
    ReadOnly,   // the file, read-only, sharing the locks of its writers
    Fixed,      // the file read as it lies: no writer was around and none could lock it for us
};

enum class Access { Read, Write };

// What a stand-in or a fixed file was made from; a change means it is stale.
struct FileStamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    struct timespec modified {};
    // When a writer opens a store that is being read as Fixed, its log files appear and the stamp
    // differs even though the main file has not changed yet. Ensure then opens the store again,
    // now as ReadOnly.
    bool log = false;  // a write-ahead log or its index lies beside the file

    bool operator==(const FileStamp& o) const {
        return exists == o.exists && device == o.device && inode == o.inode && size == o.size &&
               modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec && log == o.log;
    }
};

bool Exists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

FileStamp StampOf(const std::string& path) {
    FileStamp stamp;
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return stamp;
    stamp.exists = true;
    stamp.device = info.st_dev;
    stamp.inode = info.st_ino;
    stamp.size = info.st_size;
    stamp.modified = info.st_mtim;
    stamp.log = Exists(path + "-wal") || Exists(path + "-shm");
    return stamp;
}

struct Store {
    // Guards the whole store, and the helpers below expect it to be held. It is not recursive, so
    // a public function must not call another one while holding it. It is free between the calls
    // of a CRegTransaction scope, so calls from other threads made meanwhile run inside the same
    // transaction.
    std::mutex mutex;
    sqlite3* db = nullptr;
    bool forked = false;  // set in a child: the connection belongs to the parent
    Mode mode = Mode::Closed;
    bool writable = false;  // the file and its folder may be changed
    std::string path;
    FileStamp stamp;      // of the file behind an Empty or Fixed store
    std::string problem;  // why the store cannot be used, for CheckStore()
    std::array<sqlite3_stmt*, kSqlCount> statements{};
    int depth = 0;              // open CRegTransaction scopes
    bool rollbackOnly = false;  // an inner scope ended without Commit
    std::int64_t scopeVersion = 0;  // data version seen when the scope began
    std::uint64_t generation = 1;  // moves whenever this process changes the key tree
    Handle root;
    std::vector<Handle> handles;
    std::vector<Fault> faults;
    PathCache paths;

    Stmt Statement(Sql which) { return Stmt(statements[which]); }
    int Exec(const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

    // Drops the connection without calling SQLite. The generation must move, because data versions
    // of two connections cannot be compared and cached ids or child lists could otherwise seem
    // current. Handles stay, and so does problem, which lets callers note a reason first and then
    // close.
    void Forget() {
        db = nullptr;
        forked = false;
        mode = Mode::Closed;
        statements.fill(nullptr);
        depth = 0;
        rollbackOnly = false;
        ++generation;
    }

    void Close() {
        if (db != nullptr && !forked) {
            // Statements are finalized before the connection closes, so that it ends at once
            // instead of lingering until the last statement is gone. Entries that were never
            // prepared are null, which sqlite3_finalize ignores.
            for (sqlite3_stmt* s : statements) sqlite3_finalize(s);
            sqlite3_close_v2(db);
        }
        Forget();
    }
};

Store& TheStore() {
    // Created on first use and never deleted, so that the exit handler and late callers still find
    // it while static objects are being destroyed.
    static Store* store = [] {
        auto* s = new Store;
        s->root.used = true;
        s->root.id = kRootId;
        s->root.access = KEY_ALL_ACCESS;
        // The child only gets a flag here. SQLite forbids using a connection carried across fork,
        // even to close it, so the next Ensure in the child forgets it and opens its own.
        pthread_atfork(nullptr, nullptr, [] { TheStore().forked = true; });
        return s;
    }();
    return *store;
}

// Creates every missing folder of `path` with mode 0700.
bool MakeFolders(const std::string& path) {
    // The search starts at 1 to skip a leading "/". For "/a/b" it makes "/a", then finds no more
    // slash, takes the whole path, makes "/a/b" and returns. A folder that is already there gives
    // EEXIST and counts as made.
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        if (slash == std::string::npos) return true;
    }
}

// The store's file; `folder` is the default folder to make before creating
// it (empty when the environment names the file).
LONG StorePath(std::string& path, std::string& folder) {
    folder.clear();
    if (const char* named = std::getenv("TABULON_REGISTRY"); named != nullptr && named[0] != '\0') {
        path = named;
        return ERROR_SUCCESS;
    }
    folder = userfolders::AppConfigFolder();
    if (folder.empty()) return ERROR_REGISTRY_IO_FAILED;
    path = folder + "/registry.sqlite";
    return ERROR_SUCCESS;
}

// Gives "." for "store", "/" for "/store" and "/a" for "/a/store". The root case is separate
// because cutting at slash 0 would leave an empty name.
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A file name as an SQLite URI path.
std::string UriPath(const std::string& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string uri;
    // Taking the bytes as unsigned keeps those from 0x80 up valid for isalnum and for the table
    // index. A space, 0x20, becomes "%20", and "?" becomes "%3F"; left as it is, "?" would end the
    // file name and start the URI's parameters.
    for (const unsigned char c : path) {
        if (std::isalnum(c) != 0 || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += kHex[c >> 4];
            uri += kHex[c & 0xF];
        }
    }
    return uri;
}

int PragmaInt(sqlite3* db, const char* sql) {
    sqlite3_stmt* s = nullptr;
    // Stays -1 when the statement fails. SchemaOf looks for 0 or the schema version, so a failed
    // read cannot pass for either.
    int value = -1;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW) {
        value = sqlite3_column_int(s, 0);
    }
    sqlite3_finalize(s);
    return value;
}

enum class Schema { Ours, Empty, Foreign };

// What the open file holds; `rc` gets the SQLite result of the first read.
Schema SchemaOf(sqlite3* db, int& rc) {
    sqlite3_stmt* s = nullptr;
    rc = sqlite3_prepare_v2(db, "PRAGMA application_id", -1, &s, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_step(s);
    const int id = rc == SQLITE_ROW ? sqlite3_column_int(s, 0) : -1;
    sqlite3_finalize(s);
    if (rc != SQLITE_ROW) return Schema::Foreign;
    rc = SQLITE_OK;
    if (id == kApplicationId && PragmaInt(db, "PRAGMA user_version") == kSchemaVersion) return Schema::Ours;
    // A database counts as empty only if it has no mark, no version and no table. One that another
    // program made but left unmarked has tables and so ends as Foreign.
    if (id == 0 && PragmaInt(db, "SELECT count(*) FROM sqlite_schema") == 0 &&
        PragmaInt(db, "PRAGMA user_version") == 0) {
        return Schema::Empty;
    }
    return Schema::Foreign;
}

// Writes the schema into a new, empty store; refuses a file that meanwhile
// became something else.
LONG CreateSchema(Store& s) {
    // Takes the write lock before looking at the file. Two processes may both have seen an empty
    // file; the second waits here, then finds the schema of the first, writes nothing and
    // succeeds.
    int rc = s.Exec("BEGIN IMMEDIATE");
    if (rc != SQLITE_OK) return CodeOf(rc);
    LONG result = ERROR_SUCCESS;
    const Schema schema = SchemaOf(s.db, rc);
    if (schema == Schema::Empty) {
        rc = s.Exec(kSchema);
        const std::string mark = "PRAGMA application_id = " + std::to_string(kApplicationId) +
                                 "; PRAGMA user_version = " + std::to_string(kSchemaVersion);
        // Tables and marks are written in one transaction, so a crash leaves either an empty file
        // or a complete store, never tables that SchemaOf would call foreign. The journal mode
        // follows after the commit because SQLite cannot switch to WAL inside a transaction.
        if (rc == SQLITE_OK) rc = s.Exec(mark.c_str());
        result = CodeOf(rc);
    } else if (schema == Schema::Foreign) {
        result = rc != SQLITE_OK ? CodeOf(rc) : ERROR_BADDB;
    }
    rc = s.Exec(result == ERROR_SUCCESS ? "COMMIT" : "ROLLBACK");
    if (result == ERROR_SUCCESS) result = CodeOf(rc);
    // WAL lets readers go on while a save is open; where the file system
    // cannot do it the rollback journal stays, which only makes readers wait.
    if (result == ERROR_SUCCESS && schema == Schema::Empty) s.Exec("PRAGMA journal_mode = WAL");
    return result;
}

// A clean close folds the write-ahead log back into the file, so that the
// store is one file again when no program has it open.
void CloseAtExit() {
    Store& s = TheStore();
    std::lock_guard lock(s.mutex);
    s.Close();
}

// Notes why the store cannot be used and gives `code` back.
LONG Refuse(Store& s, LONG code, const char* reason, const char* failed = "cannot be read") {
    s.problem = "the configuration store " + s.path + " " + failed + ": " + reason;
    return code;
}

LONG RefuseErrno(Store& s, int error, const char* failed = "cannot be read") {
    return Refuse(s, error == EACCES || error == EPERM ? ERROR_ACCESS_DENIED : ERROR_REGISTRY_IO_FAILED,
                  std::strerror(error), failed);
}

LONG RefuseSqlite(Store& s, int rc) {
    const LONG code = CodeOf(rc);
    // Must come before the ERROR_BADDB test: CodeOf gives that code for damage and for a file that
    // is no database, and only the SQLite code tells them apart.
    if ((rc & 0xFF) == SQLITE_CORRUPT) return Refuse(s, code, "it is damaged (its integrity check failed)");
    if (code == ERROR_BADDB) return Refuse(s, code, "it is not a configuration store");
    // A refusal must not return success, which would make the caller go on with a store it does
    // not have. Codes that CodeOf counts as success therefore become an I/O failure.
    return Refuse(s, code == ERROR_SUCCESS ? ERROR_REGISTRY_IO_FAILED : code, sqlite3_errstr(rc));
}

// A read-only reader shares the index of the write-ahead log with the program
// that has the store open; where that file may not be read, nothing can be.
LONG RefuseOpenFailure(Store& s, int rc) {
    if (s.mode == Mode::ReadOnly && (rc & 0xFF) != SQLITE_NOTADB && (rc & 0xFF) != SQLITE_CORRUPT) {
        return Refuse(s, ERROR_ACCESS_DENIED,
                      "a program has it open for writing and this user may not read its -shm and -wal files "
                      "(try again when that program has ended)");
    }
    return RefuseSqlite(s, rc);
}

LONG PrepareStatements(Store& s) {
    for (int i = 0; i < kSqlCount; ++i) {
        // Preparing checks the table and column names, so the schema must exist by now. After a
        // failure, the statements prepared so far stay in the array for Close to finalize.
        const int rc = sqlite3_prepare_v3(s.db, kStatements[i], -1, SQLITE_PREPARE_PERSISTENT, &s.statements[i], nullptr);
        if (rc != SQLITE_OK) return RefuseSqlite(s, rc);
    }
    return ERROR_SUCCESS;
}

// An empty store in memory in place of a file that is missing or empty, so
// that reading creates nothing; the first change opens the file instead.
LONG OpenEmpty(Store& s) {
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    // Stored before the result is checked, because SQLite usually hands back a connection even
    // when opening fails, and Close has to release it.
    s.db = db;
    s.mode = Mode::Empty;
    // Ensure compares this stamp on later calls outside a transaction. When another program
    // creates or fills the file, the stamp differs and the real file is opened.
    s.stamp = StampOf(s.path);
    if (rc != SQLITE_OK || s.Exec(kSchema) != SQLITE_OK) {
        const LONG code = RefuseSqlite(s, rc != SQLITE_OK ? rc : sqlite3_errcode(db));
        s.Close();
        return code;
    }
    if (LONG code = PrepareStatements(s); code != ERROR_SUCCESS) {
        s.Close();
        return code;
    }
    return ERROR_SUCCESS;
}

// Opens the store's file; `create` makes a missing one (and its default
// folder) and writes the schema into an empty one.
LONG Open(Store& s, bool create) {
    s.problem.clear();
    std::string folder;
    if (StorePath(s.path, folder) != ERROR_SUCCESS) {
        s.path.clear();
        s.problem = "the configuration store has no place: no home folder is known (HOME is not set)";
        return ERROR_REGISTRY_IO_FAILED;
    }
    struct stat info {};
    if (stat(s.path.c_str(), &info) != 0) {
        if (errno != ENOENT) return RefuseErrno(s, errno);
        if (!create) {
            // Taken as writable although nothing is there, so that Ensure tries to create the file
            // on the first change. If that is not possible, the creation reports the reason.
            s.writable = true;
            return OpenEmpty(s);
        }
        if (!folder.empty() && !MakeFolders(folder)) return RefuseErrno(s, errno, "cannot be created");
        // Made here so that it gets 0600 whatever the umask.
        const int fd = open(s.path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) return RefuseErrno(s, errno, "cannot be created");
        close(fd);
        if (stat(s.path.c_str(), &info) != 0) return RefuseErrno(s, errno);
    }
    if (S_ISDIR(info.st_mode)) return Refuse(s, ERROR_ACCESS_DENIED, "it is a folder");
    if (!S_ISREG(info.st_mode)) return Refuse(s, ERROR_BADDB, "it is not a regular file");
    // Tried by hand so that a refusal carries the errno of the system, where SQLite would only say
    // that it cannot open the file. This must happen while the store has no connection: closing
    // any descriptor of a file drops the POSIX locks the process holds on it, SQLite's among them.
    const int fd = open(s.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return RefuseErrno(s, errno);
    close(fd);
    // Changing the store also needs its folder, for the journal files.
    s.writable = faccessat(AT_FDCWD, s.path.c_str(), W_OK, AT_EACCESS) == 0 &&
                 faccessat(AT_FDCWD, FolderOf(s.path).c_str(), W_OK, AT_EACCESS) == 0;
    // A file of zero bytes holds no schema to read. It goes on to SQLite only when it may be
    // filled now; otherwise reads get the empty store in memory and the file stays untouched.
    if (info.st_size == 0 && !(create && s.writable)) return OpenEmpty(s);

    // A read-only reader of a WAL store needs the log's index file: where a
    // writer is around it is there; where none is, nothing may create it, and
    // the file, holding everything committed, is read as it lies.
    std::string name = s.path;
    // Without SQLITE_OPEN_CREATE, a file that vanishes at this point gives an error and is not
    // made anew with other permissions. SQLite's own locking between threads is off because the
    // store's mutex already lets in one call at a time.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
    s.mode = Mode::ReadWrite;
    if (!s.writable) {
        // Taken before the file is opened, so a change during the opening makes a later comparison
        // fail. An immutable connection neither locks the file nor notices changes, and the stamp
        // is the only sign that a Fixed store is out of date.
        const FileStamp stamp = StampOf(s.path);
        s.mode = stamp.log ? Mode::ReadOnly : Mode::Fixed;
        name = "file:" + UriPath(s.path) + (s.mode == Mode::ReadOnly ? "?mode=ro" : "?immutable=1");
        flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
        s.stamp = stamp;
    }
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
    s.db = db;
    if (rc != SQLITE_OK) {
        const LONG code = RefuseOpenFailure(s, rc);
        s.Close();
        return code;
    }
    // A static local registers the handler once, however often the store is opened again. In a
    // forked child that never used the store, the handler finds the flag set and leaves the
    // parent's connection alone.
    static const bool closeAtExit = std::atexit(CloseAtExit) == 0;
    (void)closeAtExit;
    // Set before the first read, so that this read too waits up to five seconds for another
    // process's lock before it gives up with SQLITE_BUSY.
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    switch (SchemaOf(db, rc)) {
        case Schema::Ours: {
            // Damage further in would otherwise read as keys that are not there.
            sqlite3_stmt* check = nullptr;
            // The argument 1 stops the check at the first fault, since only "ok" or not matters
            // here. The check goes through the database on each opening of the file, so the time
            // to open grows with the store.
            rc = sqlite3_prepare_v2(db, "PRAGMA quick_check(1)", -1, &check, nullptr);
            if (rc == SQLITE_OK) rc = sqlite3_step(check);
            // Copied into a string because the column's memory ends when the statement is
            // finalized on the next line.
            const std::string verdict = rc == SQLITE_ROW ? reinterpret_cast<const char*>(sqlite3_column_text(check, 0)) : "";
            sqlite3_finalize(check);
            if (verdict != "ok") {
                const LONG code = rc == SQLITE_ROW || CodeOf(rc) == ERROR_BADDB
                                      ? Refuse(s, ERROR_BADDB, "it is damaged (its integrity check failed)")
                                      : RefuseOpenFailure(s, rc);
                s.Close();
                return code;
            }
            break;
        }
        case Schema::Empty:
            if (create && s.mode == Mode::ReadWrite) {
                if (LONG code = CreateSchema(s); code != ERROR_SUCCESS) {
                    if (code == ERROR_BADDB) Refuse(s, code, "it is not a configuration store");
                    s.Close();
                    return code;
                }
                break;
            }
            // A valid database without tables, opened for reading or without the right to change
            // it, is treated like a missing file. OpenEmpty keeps the writable flag found above,
            // so a later change can still fill the file if that is allowed.
            s.Close();
            return OpenEmpty(s);
        case Schema::Foreign: {
            const LONG code = rc != SQLITE_OK ? RefuseOpenFailure(s, rc)
                                              : Refuse(s, ERROR_BADDB, "it is not a configuration store");
            s.Close();
            return code;
        }
    }
    // Under WAL, a lower setting could lose the last commits in a power failure. FULL syncs the
    // log on each commit, so a reported success is on disk.
    if (s.mode == Mode::ReadWrite) s.Exec("PRAGMA synchronous = FULL");
    if (LONG code = PrepareStatements(s); code != ERROR_SUCCESS) {
        s.Close();
        return code;
    }
    return ERROR_SUCCESS;
}

// Makes the store ready for a read or a change: opens it on the first call
// (again in a forked child, and when the file behind a stand-in or a fixed
// read changed), and opens the file itself for the first change.
LONG Ensure(Store& s, Access access = Access::Read) {
    // A connection inherited across fork must not be touched: leave it behind.
    if (s.db != nullptr && s.forked) s.Forget();
    // A transaction keeps the view it began with, so a changed file is only picked up at depth 0.
    // ReadWrite and ReadOnly connections need no stamp, as SQLite itself sees the commits of
    // others.
    if (s.db != nullptr && s.depth == 0 && (s.mode == Mode::Empty || s.mode == Mode::Fixed) &&
        !(StampOf(s.path) == s.stamp)) {
        s.Close();
    }
    if (s.db == nullptr) {
        if (LONG code = Open(s, access == Access::Write); code != ERROR_SUCCESS) return code;
    }
    if (access == Access::Read) return ERROR_SUCCESS;
    if (s.mode == Mode::Empty && s.writable) {
        // A read scope keeps its view: the file cannot take its place now.
        if (s.depth > 0) return ERROR_BUSY;
        // Handles survive this switch. Nothing is ever inserted into the in-memory store, so those
        // opened on it can only mean the root, which has the same id in the file.
        s.Close();
        if (LONG code = Open(s, true); code != ERROR_SUCCESS) return code;
    }
    if (s.mode != Mode::ReadWrite) {
        s.problem = "the configuration store " + s.path + " is read-only";
        return ERROR_ACCESS_DENIED;
    }
    return ERROR_SUCCESS;
}

// Slot 0 becomes 0x10 and slot 1 becomes 0x20. Zero is never given out and the low four bits are
// clear, and Lookup uses both facts to refuse values that did not come from here.
HKEY ToHkey(std::size_t slot) { return reinterpret_cast<HKEY>(static_cast<std::uintptr_t>((slot + 1) << 4)); }

Handle* Lookup(Store& s, HKEY key) {
    if (key == HKEY_CURRENT_USER) return &s.root;
    const auto value = reinterpret_cast<std::uintptr_t>(key);
    // Zero must be refused before the shift, because 0 - 1 would wrap around to a huge slot
    // number.
    if (value == 0 || (value & 0xF) != 0) return nullptr;
    const std::size_t slot = (value >> 4) - 1;
    if (slot >= s.handles.size() || !s.handles[slot].used) return nullptr;
    return &s.handles[slot];
}

// Takes the first free slot, so the number of a closed handle is soon used again and its old HKEY
// would then mean another key. Growing the vector may move it: a Handle pointer from Lookup must
// not be used after this call.
HKEY NewHandle(Store& s, std::int64_t id, REGSAM access, std::string path) {
    std::size_t slot = 0;
    while (slot < s.handles.size() && s.handles[slot].used) ++slot;
    if (slot == s.handles.size()) s.handles.emplace_back();
    Handle& h = s.handles[slot];
    h = Handle{};
    h.used = true;
    h.id = id;
    h.access = access;
    h.path = std::move(path);
    return ToHkey(slot);
}

bool KeyExists(Store& s, std::int64_t id) {
    Stmt q = s.Statement(kKeyExists);
    q.Bind(1, id);
    return q.Step() == SQLITE_ROW;
}

// UTF-8 without control characters, which no name line of the text form could hold.
bool IsGoodName(std::string_view name) {
    for (char c : name) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    }
    return detail::IsValidUtf8(name);
}

// Splits a relative key path; trailing "\" are ignored, other empty names and
// text that is not UTF-8 are refused.
LONG SplitPath(const char* subKey, std::vector<std::string_view>& names) {
    // The names are views into the caller's string and last only as long as it does. "A\B\" gives
    // A and B, while "\A" and "A\\B" contain an empty name and are refused. Null, "" and a lone
    // "\" give no names, which means the open key itself.
    names.clear();
    if (subKey == nullptr) return ERROR_SUCCESS;
    std::string_view path(subKey);
    while (!path.empty() && path.back() == '\\') path.remove_suffix(1);
    if (path.empty()) return ERROR_SUCCESS;
    if (!IsGoodName(path)) return ERROR_INVALID_PARAMETER;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = path.find('\\', start);
        const std::string_view name = path.substr(start, end == std::string_view::npos ? end : end - start);
        if (name.empty()) return ERROR_INVALID_PARAMETER;
        names.push_back(name);
        if (end == std::string_view::npos) return ERROR_SUCCESS;
        start = end + 1;
    }
}

// Keeps the caller's spelling and serves only for matching test faults; lookups go by id. The
// root's path is empty, so no "\" is put in front of the first name.
std::string JoinPath(const std::string& parent, const std::vector<std::string_view>& names) {
    std::string path = parent;
    for (std::string_view name : names) {
        if (!path.empty()) path += '\\';
        path += name;
    }
    return path;
}

// The data version of the store: it moves when another process commits. Inside
// a transaction nothing of others can appear, so the value of its start holds.
std::int64_t DataVersion(Store& s) {
    if (s.depth > 0) return s.scopeVersion;
    Stmt q = s.Statement(kDataVersion);
    return q.Step() == SQLITE_ROW ? q.Int(0) : -1;
}

// Follows `names` from `id` as far as they exist; `found` tells how many did.
LONG Walk(Store& s, std::int64_t& id, const std::vector<std::string_view>& names, std::size_t& found) {
    found = 0;
    std::string parentKey;
    if (names.size() >= 2) {
        const std::int64_t version = DataVersion(s);
        if (s.paths.generation != s.generation || s.paths.version != version) {
            s.paths.ids.clear();
            s.paths.generation = s.generation;
            s.paths.version = version;
        }
        // The cache key covers all names but the last. From id 1 with A, B, C it is "1\A\B". On a
        // hit, id becomes that of B, found becomes 2, and the loop below looks up only C.
        parentKey = std::to_string(id);
        for (std::size_t i = 0; i + 1 < names.size(); ++i) {
            parentKey += '\\';
            parentKey += Fold(names[i]);
        }
        if (const auto it = s.paths.ids.find(parentKey); it != s.paths.ids.end()) {
            id = it->second;
            found = names.size() - 1;
        }
    }
    for (std::size_t i = found; i < names.size(); ++i) {
        const std::string folded = Fold(names[i]);
        Stmt q = s.Statement(kFindChild);
        q.Bind(1, id).Bind(2, folded);
        const int rc = q.Step();
        // A missing name is no error here. The caller compares found with the number of names, and
        // id is left at the deepest key that exists, which is where RegCreateKeyEx goes on.
        if (rc == SQLITE_DONE) return ERROR_SUCCESS;
        if (rc != SQLITE_ROW) return CodeOf(rc);
        id = q.Int(0);
        ++found;
        // Stores the parent once it has been reached: with three names, found is 2 after B and 2 +
        // 1 equals 3. An id found inside a transaction may vanish in a rollback, so the rollback
        // paths move the generation.
        if (found + 1 == names.size() && !parentKey.empty()) s.paths.ids.emplace(parentKey, id);
    }
    return ERROR_SUCCESS;
}

bool TakeFault(Store& s, testing::RegOp op, const std::string& path, LONG& code) {
    for (auto it = s.faults.begin(); it != s.faults.end(); ++it) {
        // FNM_NOESCAPE makes "\" in a pattern an ordinary character, as key paths need. "*" also
        // matches across "\", so "Software*" covers the whole tree below, in any letter case.
        if (it->op == op && fnmatch(it->pattern.c_str(), path.c_str(), FNM_NOESCAPE | FNM_CASEFOLD) == 0) {
            code = it->code;
            // The first matching fault wins and is used up: with times 2 it fails two calls, then
            // goes. Erasing invalidates the iterator, hence the return right after it.
            if (--it->times <= 0) s.faults.erase(it);
            return true;
        }
    }
    return false;
}

// One registry call that changes several rows: a transaction of its own, or a
// savepoint inside the caller's CRegTransaction.
class WriteGuard {
public:
    explicit WriteGuard(Store& s) : m_s(s) {}
    ~WriteGuard() {
        if (!m_active) return;
        if (m_savepoint) {
            // ROLLBACK TO undoes the changes but leaves the savepoint open. RELEASE then removes
            // it, so that the caller's transaction goes on as it was before this call.
            m_s.Exec("ROLLBACK TO call");
            m_s.Exec("RELEASE call");
        } else {
            m_s.Exec("ROLLBACK");
        }
        // Walk may have cached ids of keys that this rollback took away. Moving the generation
        // makes the next lookup drop them.
        ++m_s.generation;
    }
    WriteGuard(const WriteGuard&) = delete;
    WriteGuard& operator=(const WriteGuard&) = delete;

    LONG Begin() {
        m_savepoint = m_s.depth > 0;
        // SQLite ended the caller's transaction after an I/O error: refuse to
        // go on committing piece by piece.
        if (m_savepoint && sqlite3_get_autocommit(m_s.db)) return ERROR_REGISTRY_IO_FAILED;
        // BEGIN IMMEDIATE takes the write lock at once, so the checks made after Begin hold until
        // Commit. With a plain BEGIN, another process could still change the keys between the
        // check and the first write.
        const int rc = m_s.Exec(m_savepoint ? "SAVEPOINT call" : "BEGIN IMMEDIATE");
        m_active = rc == SQLITE_OK;
        return CodeOf(rc);
    }
    LONG Commit() {
        const int rc = m_s.Exec(m_savepoint ? "RELEASE call" : "COMMIT");
        // After a failed commit the guard stays active, and its destructor rolls the changes back.
        if (rc == SQLITE_OK) m_active = false;
        return CodeOf(rc);
    }

private:
    Store& m_s;
    bool m_active = false;
    bool m_savepoint = false;
};

LONG ResultOf(int rc) { return rc == SQLITE_DONE || rc == SQLITE_ROW ? ERROR_SUCCESS : CodeOf(rc); }

// The value's bytes as the caller sees them (REG_SZ: UTF-16LE with its NUL).
std::string RawValue(const Stmt& q, int typeColumn, DWORD& type) {
    type = static_cast<DWORD>(q.Int(typeColumn));
    sqlite3_stmt* raw = q.Raw();
    const int dataColumn = typeColumn + 1;
    std::string bytes;
    if (type == REG_SZ) {
        // The text "A" becomes the bytes 41 00 00 00: one unit with its low byte first, then the
        // two-byte NUL. The size that callers get therefore includes the terminator.
        const std::u16string units = detail::Utf8ToUtf16(q.Text(dataColumn));
        bytes.reserve((units.size() + 1) * 2);
        for (char16_t unit : units) {
            bytes += static_cast<char>(unit & 0xFF);
            bytes += static_cast<char>(unit >> 8);
        }
        bytes.append(2, '\0');
    } else if (type == REG_DWORD) {
        const auto value = static_cast<std::uint32_t>(q.Int(dataColumn));
        // Low byte first, whatever the machine's byte order: 0x12345678 becomes 78 56 34 12.
        // RegSetValueEx puts the number together in the same order.
        for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>((value >> shift) & 0xFF);
    } else {
        const void* blob = sqlite3_column_blob(raw, dataColumn);
        bytes.assign(static_cast<const char*>(blob), static_cast<std::size_t>(sqlite3_column_bytes(raw, dataColumn)));
    }
    return bytes;
}

// Without dataSize the caller only asks whether the value exists, and without data it asks for the
// size. A buffer that is too small gets nothing written but learns the size it needs, so the
// caller can enlarge it and try again.
LONG Deliver(const std::string& bytes, BYTE* data, DWORD* dataSize) {
    const auto size = static_cast<DWORD>(bytes.size());
    if (dataSize == nullptr) return ERROR_SUCCESS;
    if (data != nullptr) {
        if (*dataSize < size) {
            *dataSize = size;
            return ERROR_MORE_DATA;
        }
        std::memcpy(data, bytes.data(), bytes.size());
    }
    *dataSize = size;
    return ERROR_SUCCESS;
}

// The start of every call on an open key: the store is ready, the handle is
// ours and was opened with the `needed` access right.
LONG OpenedHandle(Store& s, HKEY key, REGSAM needed, Handle*& h, Access access = Access::Read) {
    // The store comes first, so a store that cannot be used is reported before a bad handle. The
    // pointer h stays good across a later Ensure, which does not touch the handle table.
    if (LONG code = Ensure(s, access); code != ERROR_SUCCESS) return code;
    h = Lookup(s, key);
    if (h == nullptr) return ERROR_INVALID_HANDLE;
    if ((h->access & needed) == 0) return ERROR_ACCESS_DENIED;
    return ERROR_SUCCESS;
}

LONG DeletePath(HKEY key, const char* subKey, testing::RegOp op, bool tree) {
    Store& s = TheStore();
    std::lock_guard lock(s.mutex);
    if (LONG code = Ensure(s); code != ERROR_SUCCESS) return code;
    Handle* h = Lookup(s, key);
    if (h == nullptr) return ERROR_INVALID_HANDLE;
    std::vector<std::string_view> names;
    if (LONG code = SplitPath(subKey, names); code != ERROR_SUCCESS) return code;
    // The root, or the key behind the handle, cannot be deleted through an empty path. This is
    // also why callers may skip the existence check for the root handle.
    if (names.empty()) return ERROR_INVALID_PARAMETER;
    if ((h->access & KEY_CREATE_SUB_KEY) == 0) return ERROR_ACCESS_DENIED;
    LONG fault;
    if (TakeFault(s, op, JoinPath(h->path, names), fault)) return fault;
    // Nothing to delete in a store that does not exist yet.
    if (s.mode == Mode::Empty) return ERROR_FILE_NOT_FOUND;
    if (LONG code = Ensure(s, Access::Write); code != ERROR_SUCCESS) return code;

    WriteGuard guard(s);
    if (LONG code = guard.Begin(); code != ERROR_SUCCESS) return code;
    // Checked under the write lock, so no other process can delete the key between this test and
    // the deletions below.
    if (!KeyExists(s, h->id)) return ERROR_KEY_DELETED;
    std::int64_t id = h->id;
    std::size_t found = 0;
    if (LONG code = Walk(s, id, names, found); code != ERROR_SUCCESS) return code;
    if (found < names.size()) return ERROR_FILE_NOT_FOUND;
    if (tree) {
        // Values go before keys: the tree is found through the parent links, and with the keys
        // gone the values below them could no longer be found.
        Stmt values = s.Statement(kDeleteTreeValues);
        if (LONG code = ResultOf(values.Bind(1, id).Step()); code != ERROR_SUCCESS) return code;
        Stmt keys = s.Statement(kDeleteTreeKeys);
        if (LONG code = ResultOf(keys.Bind(1, id).Step()); code != ERROR_SUCCESS) return code;
    } else {
        {
            Stmt children = s.Statement(kHasChildren);
            const int rc = children.Bind(1, id).Step();
            // A plain delete refuses a key that has subkeys, which would otherwise stay behind
            // with a parent that no longer exists. The block around this query resets the
            // statement before the deletions begin.
            if (rc == SQLITE_ROW) return ERROR_ACCESS_DENIED;
            if (rc != SQLITE_DONE) return CodeOf(rc);
        }
        Stmt values = s.Statement(kDeleteKeyValues);
        if (LONG code = ResultOf(values.Bind(1, id).Step()); code != ERROR_SUCCESS) return code;
        Stmt keys = s.Statement(kDeleteKey);
        if (LONG code = ResultOf(keys.Bind(1, id).Step()); code != ERROR_SUCCESS) return code;
    }
    ++s.generation;
    return guard.Commit();
}

}  // namespace

LONG RegOpenKeyEx(HKEY key, const char* subKey, DWORD /*options*/, REGSAM access, HKEY* result) {
    if (result == nullptr) return ERROR_INVALID_PARAMETER;
    Store& s = TheStore();
    std::lock_guard lock(s.mutex);
    if (LONG code = Ensure(s); code != ERROR_SUCCESS) return code;
    Handle* h = Lookup(s, key);
    if (h == nullptr) return ERROR_INVALID_HANDLE;
    std::vector<std::string_view> names;
    if (LONG code = SplitPath(subKey, names); code != ERROR_SUCCESS) return code;
    std::string path = JoinPath(h->path, names);
    LONG fault;
    // A test fault comes before the lookup, so it also strikes paths that do not exist.
    if (TakeFault(s, testing::RegOp::Open, path, fault)) return fault;
    if (h != &s.root && !KeyExists(s, h->id)) return ERROR_KEY_DELETED;
    std::int64_t id = h->id;
    std::size_t found = 0;
    if (LONG code = Walk(s, id, names, found); code != ERROR_SUCCESS) return code;
    if (found < names.size()) return ERROR_FILE_NOT_FOUND;
    *result = NewHandle(s, id, access, std::move(path));
    return ERROR_SUCCESS;
}

LONG RegCreateKeyEx(HKEY key, const char* subKey, DWORD /*reserved*/, const char* /*className*/, DWORD options,
                    REGSAM access, const void* /*security*/, HKEY* result, DWORD* disposition) {
    if (result == nullptr || options != REG_OPTION_NON_VOLATILE) return ERROR_INVALID_PARAMETER;
    Store& s = TheStore();
    std::lock_guard lock(s.mutex);
    if (LONG code = Ensure(s); code != ERROR_SUCCESS) return code;
    Handle* h = Lookup(s, key);
    if (h == nullptr) return ERROR_INVALID_HANDLE;
    std::vector<std::string_view> names;
    if (LONG code = SplitPath(subKey, names); code != ERROR_SUCCESS) return code;
    std::string path = JoinPath(h->path, names);
    LONG fault;
    if (TakeFault(s, testing::RegOp::Create, path, fault)) return fault;

    // Most calls find the key; only a missing one takes the write lock.
    std::int64_t id = h->id;
    std::size_t found = 0;
    bool created = false;
    if (h != &s.root && !KeyExists(s, h->id)) return ERROR_KEY_DELETED;
    if (LONG code = Walk(s, id, names, found); code != ERROR_SUCCESS) return code;
    if (found < names.size()) {
        if ((h->access & KEY_CREATE_SUB_KEY) == 0) return ERROR_ACCESS_DENIED;
        // The first key of a new store makes its file.
        if (LONG code = Ensure(s, Access::Write); code != ERROR_SUCCESS) return code;
        WriteGuard guard(s);
        if (LONG code = guard.Begin(); code != ERROR_SUCCESS) return code;
        // Look again under the lock: another process may have got there first.
        if (h != &s.root && !KeyExists(s, h->id)) return ERROR_KEY_DELETED;
        // The first walk may have moved id down the path, so it starts again from the handle's
        // key.
        id = h->id;
        if (LONG code = Walk(s, id, names, found); code != ERROR_SUCCESS) return code;
        for (std::size_t i = found; i < names.size(); ++i) {
            const std::string folded = Fold(names[i]);
            Stmt insert = s.Statement(kInsertKey);
            insert.Bind(1, id).Bind(2, names[i]).Bind(3, folded);
            if (LONG code = ResultOf(insert.Step()); code != ERROR_SUCCESS) return code;
            // The new row becomes the parent of the next name. If only A exists of A\B\C, found is
            // 1, B is inserted under A and C under B, and the commit makes both appear together.
            id = sqlite3_last_insert_rowid(s.db);
            created = true;
        }
        ++s.generation;
        if (LONG code = guard.Commit(); code != ERROR_SUCCESS) return code;
    }
    if (disposition != nullptr) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *result = NewHandle(s, id, access, std::move(path));
    return ERROR_SUCCESS;
}

LONG RegEnumKeyEx(HKEY key, DWORD index, char* name, DWORD* nameSize, DWORD* /*reserved*/, char* /*className*/,
                  DWORD* /*classSize*/, void* /*lastWriteTime*/) {
    if (name == nullptr || nameSize == nullptr) return ERROR_INVALID_PARAMETER;
    Store& s = TheStore();
    std::lock_guard lock(s.mutex);
    Handle* h = nullptr;
    if (LONG code = OpenedHandle(s, key, KEY_ENUMERATE_SUB_KEYS, h); code != ERROR_SUCCESS) return code;
    LONG fault;
    if (TakeFault(s, testing::RegOp::EnumKey, h->path, fault)) return fault;

    const std::int64_t version = DataVersion(s);
    // Callers usually ask for index 0, 1, 2 and so on, and the kept list serves such a loop with
    // one query. Changes shift the indexes: with A, B and C, deleting A after reading index 0
    // makes a new list B, C, so index 1 gives C and skips B.
    if (!h->haveChildren || h->childrenGeneration != s.generation || h->childrenVersion != version) {
        h->haveChildren = false;
        h->children.clear();
        if (h != &s.root && !KeyExists(s, h->id)) return ERROR_KEY_DELETED;
        Stmt q = s.Statement(kListChildren);
        q.Bind(1, h->id);
        int rc;
        while ((rc = q.Step()) == SQLITE_ROW) h->children.emplace_back(q.Text(0));
        if (rc != SQLITE_DONE) {
            h->children.clear();
            return CodeOf(rc);
        }
        h->haveChildren = true;
        h->childrenGeneration = s.generation;
        h->childrenVersion = version;
    }
    if (index >= h->children.size()) return ERROR_NO_MORE_ITEMS;
    const std::string& child = h->children[index];
    // The name's size excludes the NUL but the buffer must have room for it: "abc" needs 4. On
    // success nameSize becomes 3, so callers set it back to the buffer size before the next call.
    if (child.size() + 1 > *nameSize) return ERROR_MORE_DATA;
    std::memcpy(name, child.c_str(), child.size() + 1);
    *nameSize = static_cast<DWORD>(child.size());
    return ERROR_SUCCESS;
}

LONG RegEnumKey(HKEY key, DWORD index, char* name, DWORD nameSize) {
    // nameSize is this function's own copy, so the length written back does not reach the caller.
    return RegEnumKeyEx(key, index, name, &nameSize);
}

LONG RegEnumValue(HKEY key, DWORD index, char* name, DWORD* nameSize, DWORD* /*reserved*/, DWORD* type, BYTE* data,
                  DWORD* dataSize) {
    if (name == nullptr || nameSize == nullptr || (data != nullptr && dataSize == nullptr)) {
        return ERROR_INVALID_PARAMETER;
    }
    Store& s = TheStore();
    std::lock_guard lock(s.mutex);
    Handle* h = nullptr;
    if (LONG code = OpenedHandle(s, key, KEY_QUERY_VALUE, h); code != ERROR_SUCCESS) return code;
    if (h != &s.root && !KeyExists(s, h->id)) return ERROR_KEY_DELETED;
    Stmt q = s.Statement(kEnumValue);
    q.Bind(1, h->id).Bind(2, static_cast<std::int64_t>(index));
    const int rc = q.Step();
    if (rc == SQLITE_DONE) return ERROR_NO_MORE_ITEMS;
    if (rc != SQLITE_ROW) return CodeOf(rc);
    const std::string_view valueName = q.Text(0);
    if (valueName.size() + 1 > *nameSize) return ERROR_MORE_DATA;
    DWORD valueType;
    const std::string bytes = RawValue(q, 1, valueType);
    std::memcpy(name, valueName.data(), valueName.size());
    name[valueName.size()] = '\0';
    *nameSize = static_cast<DWORD>(valueName.size());
    if (type != nullptr) *type = valueType;
    // Name and type are already filled in by now. ERROR_MORE_DATA from here concerns the data
    // alone, while a name buffer that is too small returns earlier with nothing written.
    return Deliver(bytes, data, dataSize);
}

LONG RegQueryValueEx(HKEY key, const char* name, DWORD* /*reserved*/, DWORD* type, BYTE* data, DWORD* dataSize) {
    if (data != nullptr && dataSize == nullptr) return ERROR_INVALID_PARAMETER;
    Store& s = TheStore();
    std::lock_guard lock(s.mutex);
    Handle* h = nullptr;
    if (LONG code = OpenedHandle(s, key, KEY_QUERY_VALUE, h); code != ERROR_SUCCESS) return code;
    LONG fault;
    if (TakeFault(s, testing::RegOp::QueryValue, h->path, fault)) return fault;
    const std::string folded = Fold(name != nullptr ? name : "");
    Stmt q = s.Statement(kGetValue);
    q.Bind(1, h->id).Bind(2, folded);
    const int rc = q.Step();
    // Only a miss costs the second query, which tells a value that is not there from a key that
    // was deleted while the handle was open.
    if (rc == SQLITE_DONE) return h == &s.root || KeyExists(s, h->id) ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
    if (rc != SQLITE_ROW) return CodeOf(rc);
    DWORD valueType;
    const std::string bytes = RawValue(q, 0, valueType);
    if (type != nullptr) *type = valueType;
    return Deliver(bytes, data, dataSize);
}

LONG RegSetValueEx(HKEY key, const char* name, DWORD /*reserved*/, DWORD type, const BYTE* data, DWORD size) {
    if (data == nullptr && size > 0) return ERROR_INVALID_PARAMETER;
    if (type != REG_SZ && type != REG_DWORD) return ERROR_INVALID_PARAMETER;
    if (type == REG_DWORD && size != 4) return ERROR_INVALID_PARAMETER;
    const char* valueName = name != nullptr ? name : "";
    if (!IsGoodName(valueName)) return ERROR_INVALID_PARAMETER;
    Store& s = TheStore();
    std::lock_guard lock(s.mutex);
    Handle* h = nullptr;
    if (LONG code = OpenedHandle(s, key, KEY_SET_VALUE, h, Access::Write); code != ERROR_SUCCESS) return code;
    LONG fault;
    if (TakeFault(s, testing::RegOp::SetValue, h->path, fault)) return fault;
    // SQLite may end a transaction by itself after a serious error. Without this check the value
    // would be committed on its own, outside the scope that was meant to hold it.
    if (s.depth > 0 && sqlite3_get_autocommit(s.db)) return ERROR_REGISTRY_IO_FAILED;

    const std::string folded = Fold(valueName);
    Stmt q = s.Statement(kSetValue);
    q.Bind(1, h->id).Bind(2, std::string_view(valueName)).Bind(3, folded).Bind(4, static_cast<std::int64_t>(type));
    std::string text;
    if (type == REG_SZ) {
        text = detail::Utf16LeBytesToUtf8(data, size);
        q.Bind(5, text);
    } else {
        // The last byte is widened to unsigned before its shift, which makes the whole sum
        // unsigned. FF FF FF FF is stored as 4294967295 and not as -1.
        q.Bind(5, static_cast<std::int64_t>(data[0] | (data[1] << 8) | (data[2] << 16) |
                                            (static_cast<std::uint32_t>(data[3]) << 24)));
    }
    const int rc = q.Step();
    if (rc != SQLITE_DONE) return CodeOf(rc);
    // No changed row means that the statement's own test did not find the key. The generation
    // stays as it is, because the caches hold keys and no values.
    return sqlite3_changes(s.db) > 0 ? ERROR_SUCCESS : ERROR_KEY_DELETED;
}

LONG RegDeleteKey(HKEY key, const char* subKey) { return DeletePath(key, subKey, testing::RegOp::DeleteKey, false); }

// Shares its test fault with RegDeleteKey: a DeleteKey fault strikes whichever of the two comes
// first on a matching path.
LONG RegDeleteTree(HKEY key, const char* subKey) { return DeletePath(key, subKey, testing::RegOp::DeleteKey, true); }

LONG RegDeleteValue(HKEY key, const char* name) {
    Store& s = TheStore();
    std::lock_guard lock(s.mutex);
    Handle* h = nullptr;
    // Asks for read access first, so that deleting from a store without a file ends in
    // ERROR_FILE_NOT_FOUND and creates nothing. Write access follows once there is a file to
    // change.
    if (LONG code = OpenedHandle(s, key, KEY_SET_VALUE, h); code != ERROR_SUCCESS) return code;
    LONG fault;
    if (TakeFault(s, testing::RegOp::DeleteValue, h->path, fault)) return fault;
    if (s.mode == Mode::Empty) return ERROR_FILE_NOT_FOUND;
    if (LONG code = Ensure(s, Access::Write); code != ERROR_SUCCESS) return code;
    if (s.depth > 0 && sqlite3_get_autocommit(s.db)) return ERROR_REGISTRY_IO_FAILED;
    const std::string folded = Fold(name != nullptr ? name : "");
    Stmt q = s.Statement(kDeleteValue);
    const int rc = q.Bind(1, h->id).Bind(2, folded).Step();
    if (rc != SQLITE_DONE) return CodeOf(rc);
    if (sqlite3_changes(s.db) > 0) return ERROR_SUCCESS;
    return h == &s.root || KeyExists(s, h->id) ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
}

LONG RegCloseKey(HKEY key) {
    Store& s = TheStore();
    std::lock_guard lock(s.mutex);
    // Needs no open store, so handles can be closed even when the file cannot be used. Closing the
    // root succeeds and changes nothing.
    Handle* h = Lookup(s, key);
    if (h == nullptr) return ERROR_INVALID_HANDLE;
    if (h != &s.root) *h = Handle{};
    return ERROR_SUCCESS;
}

CRegTransaction::CRegTransaction(RegScope scope) : m_begin(ERROR_SUCCESS) {
    Store& s = TheStore();
    std::lock_guard lock(s.mutex);
    m_begin = Ensure(s, scope == RegScope::Write ? Access::Write : Access::Read);
    if (m_begin != ERROR_SUCCESS) return;
    if (s.depth == 0) {
        int rc = s.Exec(scope == RegScope::Write ? "BEGIN IMMEDIATE" : "BEGIN");
        // A deferred transaction takes its snapshot at the first read.
        if (rc == SQLITE_OK && scope == RegScope::Read) rc = s.Exec("SELECT 1 FROM keys LIMIT 1");
        if (rc != SQLITE_OK) {
            // BEGIN may have worked and the read after it failed; the transaction must not stay
            // open with depth still 0.
            if (!sqlite3_get_autocommit(s.db)) s.Exec("ROLLBACK");
            m_begin = CodeOf(rc);
            return;
        }
        s.rollbackOnly = false;
        Stmt q = s.Statement(kDataVersion);
        // Read once the transaction has its snapshot, so the number belongs to what the scope
        // sees. DataVersion returns it for the whole scope without asking again.
        s.scopeVersion = q.Step() == SQLITE_ROW ? q.Int(0) : -1;
    }
    // A scope inside another one starts no transaction of its own and only counts. The outermost
    // scope decides when anything is written.
    ++s.depth;
    m_open = true;
}

LONG CRegTransaction::Commit() {
    if (!m_open) return m_begin;
    m_open = false;
    Store& s = TheStore();
    std::lock_guard lock(s.mutex);
    if (s.db == nullptr || s.forked || s.depth == 0) return ERROR_REGISTRY_IO_FAILED;
    // Success from an inner scope means only that it agrees. Its changes reach the file with the
    // outermost Commit and are lost if that one fails.
    if (--s.depth > 0) return ERROR_SUCCESS;
    LONG code = ERROR_SUCCESS;
    if (s.rollbackOnly || sqlite3_get_autocommit(s.db)) {
        code = ERROR_REGISTRY_IO_FAILED;
    } else {
        code = CodeOf(s.Exec("COMMIT"));
    }
    if (code != ERROR_SUCCESS) {
        if (!sqlite3_get_autocommit(s.db)) s.Exec("ROLLBACK");
        // Keys created in the scope are gone after the failure, and so must be their cached ids
        // and child lists.
        ++s.generation;
    }
    s.rollbackOnly = false;
    return code;
}

CRegTransaction::~CRegTransaction() {
    if (!m_open) return;
    Store& s = TheStore();
    std::lock_guard lock(s.mutex);
    if (s.db == nullptr || s.forked || s.depth == 0) return;
    if (--s.depth > 0) {
        // The changes of the inner scope cannot be undone alone, since it has no savepoint. They
        // stay visible until the outermost scope ends, whose Commit then rolls everything back and
        // returns ERROR_REGISTRY_IO_FAILED.
        s.rollbackOnly = true;
        return;
    }
    if (!sqlite3_get_autocommit(s.db)) s.Exec("ROLLBACK");
    s.rollbackOnly = false;
    ++s.generation;
}

LONG CheckStore(bool forWriting, std::string* problem) {
    Store& s = TheStore();
    std::lock_guard lock(s.mutex);
    // Asking for writing is more than a question: it creates a missing file with its schema, just
    // as the first change would.
    const LONG code = Ensure(s, forWriting ? Access::Write : Access::Read);
    if (problem != nullptr) {
        problem->clear();
        if (code != ERROR_SUCCESS) {
            *problem = !s.problem.empty() ? s.problem
                                          : "the configuration store " + s.path + " cannot be used (error " +
                                                std::to_string(code) + ")";
        }
    }
    return code;
}

namespace testing {

void FailNext(RegOp op, const char* pathPattern, LONG code, int times) {
    Store& s = TheStore();
    std::lock_guard lock(s.mutex);
    s.faults.push_back({op, pathPattern != nullptr ? pathPattern : "*", code, times});
}

void ClearFaults() {
    Store& s = TheStore();
    std::lock_guard lock(s.mutex);
    s.faults.clear();
}

void ReopenStore() {
    Store& s = TheStore();
    std::lock_guard lock(s.mutex);
    // Also resets the depth, so a CRegTransaction still open at this point gets an error from
    // Commit. Handles from before become invalid; faults that were set stay in force.
    s.Close();
    s.handles.clear();
    s.root.haveChildren = false;
    s.root.children.clear();
}

}  // namespace testing

}  // namespace winreg
