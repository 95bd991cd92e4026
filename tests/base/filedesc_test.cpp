/*
 * Exercises the file, directory, file-info and selector classes against real files in a temporary
 * directory. The fixture gives a test its own directory and a fixed umask, and the helpers turn
 * status chains and name lists into plain vectors for comparison. Many tests run a table of cases,
 * and in some of them the rows share one object, so the order of those rows matters. Errors are
 * checked by code and by exact text, and a status chain is read from the newest entry to the
 * oldest. The lock test forks a child process to act as the second party.
 */
#include "mp2iolib/mp2io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Flat copy of one status entry, so that a whole chain can be compared with a single EXPECT_EQ.
struct Entry {
    int code;
    std::string message;  // "-" for an entry without message
    bool operator==(const Entry&) const = default;
};

// GoogleTest finds this function through the namespace of Entry, so it must stay beside the
// struct; without it a failed comparison prints raw bytes.
void PrintTo(const Entry& e, std::ostream* os) { *os << "{" << e.code << ", " << e.message << "}"; }

// Index 0 is the entry added last, so {2, ...}, {17, ...} means that code 17 was raised first and
// code 2 was put on top. An empty vector does not prove success: end of file has code 15 and no
// entries.
std::vector<Entry> Entries(const CStatus& status) {
    std::vector<Entry> entries;
    for (const CStatusEntry* e = status.Newest(); e != nullptr; e = e->next) {
        entries.push_back({e->code, e->message ? e->message->CStr() : "-"});
    }
    return entries;
}

std::vector<std::string> Names(const mp2list& list) {
    std::vector<std::string> names;
    for (int i = 0; i < list.Count(); ++i) names.emplace_back(list.GetAt(i).CStr());
    return names;
}

// The iterator itself holds a descriptor on the directory while it counts, so the result is one
// too high. That cancels out when two counts are compared, which is the use made of it here.
int OpenDescriptorCount() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

class FileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable
        // string and holds the real name afterwards.
        std::string pattern = (fs::temp_directory_path() / "mp2io-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
        // The umask belongs to the whole process and decides the modes of new files, so it is
        // fixed here and the old value kept for TearDown.
        m_oldMask = umask(022);
    }
    void TearDown() override {
        umask(m_oldMask);
        fs::remove_all(m_dir);
    }
    std::string Path(const std::string& name) const { return m_dir + "/" + name; }
    // The temporary stream is closed at the end of its statement, before the mode is set. Setting
    // the mode explicitly makes it independent of the umask.
    void WriteFile(const std::string& name, const std::string& content, mode_t mode = 0644) const {
        std::ofstream(Path(name), std::ios::binary) << content;
        fs::permissions(Path(name), static_cast<fs::perms>(mode));
    }
    // A file that cannot be opened also reads as an empty string, so comparing with "" would not
    // show that it exists.
    std::string ReadFile(const std::string& name) const {
        std::ifstream in(Path(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The mask removes the file type bits and keeps the permission, set-id and sticky bits. If
    // stat fails, the zeroed structure yields mode 0 beside the reported failure.
    static mode_t FileMode(const std::string& path) {
        struct stat info {};
        EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
        return info.st_mode & 07777;
    }

    std::string m_dir;
    mode_t m_oldMask = 0;
};

// A failed open leaves the name set but no descriptor, so later calls can still say which file
// they were meant for.
TEST_F(FileTest, OpenReadOfMissingFileKeepsNameAndLaterReadsFailOverCode17) {
    const std::string path = Path("missing.txt");
    CFileDesc file;
    CStatus status = file.OpenRead(path.c_str());
    EXPECT_EQ(status.Code(), 6);
    EXPECT_EQ(std::string(status.Text().CStr()),
              "IOFileDesc: open(name=ROFILE:" + path + " flags=32768 mode=0000) No such file or directory");
    EXPECT_EQ(std::string(file.Name().CStr()), "ROFILE:" + path);
    EXPECT_EQ(file.Descriptor(), -1);

    char buffer[10];
    // The 99 shows that Read writes the count even when it fails.
    int count = 99;
    status = file.Read(buffer, 10, count, 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(Entries(status), (std::vector<Entry>{{2, "IOFileDesc Read(len=10 name=ROFILE:" + path + ") failed"},
                                                  {17, "IODesc: descriptor not initialized"}}));
    status = file.Write("x", 1, count, 0);
    EXPECT_EQ(Entries(status), (std::vector<Entry>{{2, "IOFileDesc Write(len=1 name=ROFILE:" + path + ") failed"},
                                                  {17, "IODesc: descriptor not initialized"}}));
}

// The name prefix, the object's access checks and the access mode the kernel reports must agree
// for each combination of flags.
TEST_F(FileTest, OpenFlagsChooseAccessAndName) {
    struct Case {
        int flags;
        const char* prefix;
        bool readable;
        bool writable;
    };
    // The fourth row combines read-write with write-only, and read-write wins. None of the rows
    // asks for creation, so the file has to exist beforehand.
    const Case cases[] = {
        {kOpenReadOnly, "ROFILE:", true, false},
        {kOpenWriteOnly, "WOFILE:", false, true},
        {kOpenReadWrite, "RWFILE:", true, true},
        {kOpenReadWrite | kOpenWriteOnly, "RWFILE:", true, true},
        {kOpenWriteOnly | kOpenAppend, "WOFILE:", false, true},
    };
    WriteFile("f", "data");
    for (const Case& c : cases) {
        CFileDesc file;
        ASSERT_TRUE(file.Open(Path("f").c_str(), c.flags, 0).IsOk()) << c.flags;
        EXPECT_EQ(std::string(file.Name().CStr()), c.prefix + Path("f"));
        EXPECT_EQ(file.IsReadable(), c.readable);
        EXPECT_EQ(file.IsWritable(), c.writable);
        EXPECT_EQ(std::string(file.Path().CStr()), Path("f"));
        // O_RDONLY is 0 on Linux, so the access mode must be masked out and compared as a value;
        // it cannot be tested as a bit.
        const int accessMode = fcntl(file.Descriptor(), F_GETFL) & O_ACCMODE;
        EXPECT_EQ(accessMode, c.readable && c.writable ? O_RDWR : c.writable ? O_WRONLY : O_RDONLY);
        // With close-on-exec set, a program started later does not inherit the descriptor.
        EXPECT_NE(fcntl(file.Descriptor(), F_GETFD) & FD_CLOEXEC, 0);
    }
    // Append and exclusive creation keep their run-time meaning.
    CFileDesc file;
    ASSERT_TRUE(file.Open(Path("f").c_str(), kOpenWriteOnly | kOpenAppend, 0).IsOk());
    int count = 0;
    // The file holds "data" and the descriptor is new. Without the append flag the byte would land
    // at offset 0 and give "+ata".
    ASSERT_TRUE(file.Write("+", 1, count, 0).IsOk());
    ASSERT_TRUE(file.Close().IsOk());
    EXPECT_EQ(ReadFile("f"), "data+");
    CStatus exclusive = file.Open(Path("f").c_str(), kOpenWriteOnly | kOpenCreate | kOpenExclusive, 0644);
    // An existing file under exclusive creation gives the general code 2, whereas a missing file
    // gives 6. The text prints the flags in decimal and the mode in octal.
    EXPECT_EQ(exclusive.Code(), 2);
    EXPECT_EQ(std::string(exclusive.Text().CStr()),
              "IOFileDesc: open(name=WOFILE:" + Path("f") + " flags=34049 mode=0644) File exists");
}

TEST_F(FileTest, WriteReadEndOfFileAndAccessChecks) {
    const std::string path = Path("hello.txt");
    CFileDesc file;
    ASSERT_TRUE(file.OpenWrite(path.c_str()).IsOk());
    int count = 0;
    ASSERT_TRUE(file.Write("hello", 5, count, 0).IsOk());
    EXPECT_EQ(count, 5);
    char buffer[100];
    // The descriptor is open but write-only, so the object's access check refuses the read. Its
    // text says "Read(", whereas a failing read of an allowed kind says "read(", as the negative
    // length shows below.
    CStatus status = file.Read(buffer, 5, count, 0);
    EXPECT_EQ(status.Code(), 2);
    EXPECT_EQ(std::string(status.Text().CStr()),
              "IOFileDesc: Read(len=5 name=WOFILE:" + path + ") descriptior does not allow reads");
    ASSERT_TRUE(file.Close().IsOk());
    // Close clears the descriptor, the name and the path, after which the same object can be
    // opened again.
    EXPECT_EQ(file.Descriptor(), -1);
    EXPECT_STREQ(file.Name().CStr(), "");
    EXPECT_STREQ(file.Path().CStr(), "");
    EXPECT_TRUE(file.Close().IsOk());  // closing twice is harmless

    ASSERT_TRUE(file.OpenRead(path.c_str()).IsOk());
    status = file.Write("x", 1, count, 0);
    EXPECT_EQ(std::string(status.Text().CStr()),
              "IOFileDesc: write(len=1 name=ROFILE:" + path + ") descriptior does not allow writes");
    // Asking for 100 bytes and getting 5 is a success. The buffer is not terminated, so the string
    // is built from the count.
    ASSERT_TRUE(file.Read(buffer, sizeof buffer, count, 0).IsOk());
    EXPECT_EQ(std::string(buffer, count), "hello");
    status = file.Read(buffer, sizeof buffer, count, 0);
    EXPECT_EQ(status.Code(), 15);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(status.Newest(), nullptr);  // end of file carries no message
    // A negative length is refused as the run-time library refuses it.
    status = file.Read(buffer, -1, count, 0);
    EXPECT_EQ(std::string(status.Text().CStr()), "IOFileDesc: read(len=-1 name=ROFILE:" + path + ") Invalid argument");
    EXPECT_EQ(file.DefaultBufferSize(), 16384);
}

// The umask of 022 would not change 0600, while the ordinary files come out as 0644, so the two
// modes show that the requested one is applied.
TEST_F(FileTest, CreationModesAre0644And0600ForSecrets) {
    CFileDesc file;
    ASSERT_TRUE(file.OpenWrite(Path("plain").c_str()).IsOk());
    ASSERT_TRUE(file.Close().IsOk());
    EXPECT_EQ(FileMode(Path("plain")), 0644u);

    ASSERT_TRUE(file.Open(Path("key.pem").c_str(), kOpenWriteOnly | kOpenCreate | kOpenTruncate, kSecretFileMode).IsOk());
    ASSERT_TRUE(file.Close().IsOk());
    EXPECT_EQ(FileMode(Path("key.pem")), 0600u);

    ASSERT_TRUE(file.OpenWriteMakeDirs(Path("new/dir/file").c_str()).IsOk());
    ASSERT_TRUE(file.Close().IsOk());
    EXPECT_EQ(FileMode(Path("new/dir/file")), 0644u);
    EXPECT_EQ(FileMode(Path("new/dir")), 0755u);  // 0775 under the umask 022
}

TEST_F(FileTest, SeekAndPositionStayWithin32Bits) {
    // The rows run in order on one open file of 20 bytes, so a row starts at the position the
    // previous one left.
    struct Case {
        int64_t offset;
        int whence;
        int seekCode;
        int positionCode;
        int32_t position;
    };
    // Position 10, then 10 - 4 = 6, then 20 - 1 = 19. Seeking far past the end is allowed. At
    // 0x7FFFFFFF the seek succeeds but the 32-bit position query fails with code 29 and sets 0.
    const Case cases[] = {
        {10, SEEK_SET, 0, 0, 10},
        {-4, SEEK_CUR, 0, 0, 6},
        {-1, SEEK_END, 0, 0, 19},
        {0x7FFFFFFE, SEEK_SET, 0, 0, 0x7FFFFFFE},
        {0x7FFFFFFF, SEEK_SET, 0, 29, 0},
        {0x100000005LL, SEEK_SET, 0, 0, 5},   // only the low 32 bits reach the file
        {0x80000000LL, SEEK_SET, 2, 0, 5},    // a negative 32-bit offset fails; position unchanged
    };
    WriteFile("twenty", std::string(20, 'x'));
    CFileDesc file;
    ASSERT_TRUE(file.OpenRead(Path("twenty").c_str()).IsOk());
    for (const Case& c : cases) {
        EXPECT_EQ(file.Seek64(c.offset, c.whence).Code(), c.seekCode) << c.offset;
        // Starting from -1 shows that a failed query assigns 0 instead of leaving the variable
        // alone.
        int32_t position = -1;
        CStatus status = file.Position(position);
        EXPECT_EQ(status.Code(), c.positionCode) << c.offset;
        EXPECT_EQ(position, c.position) << c.offset;
    }
    // The same offset that Position refuses is returned by Position64, so the limit lies in the
    // 32-bit query and not in the seek.
    ASSERT_TRUE(file.Seek(0x7FFFFFFF, SEEK_SET).IsOk());
    int64_t position64 = 0;
    ASSERT_TRUE(file.Position64(position64).IsOk());
    EXPECT_EQ(position64, 0x7FFFFFFF);
    // The message prints the full 64-bit offset that was passed, although the seek itself uses the
    // low 32 bits.
    CStatus failed = file.Seek64(0x80000000LL, SEEK_SET);
    EXPECT_EQ(std::string(failed.Text().CStr()),
              "IOFileDesc seek(name=ROFILE:" + Path("twenty") + ", offset=2147483648 how=0): Invalid argument");
}

TEST_F(FileTest, OperationsWithoutDescriptorAddTheirMessageOverCode17) {
    CFileDesc file;
    int32_t position = 0;
    int64_t position64 = 0;
    struct Case {
        CStatus status;
        const char* message;
    };
    // The operations run while the table is being built, on a file that was never opened; the name
    // in the messages is therefore empty.
    const Case cases[] = {
        {file.Seek64(5, SEEK_SET), "IOFileDesc seek(name=, offset=5 how=0)"},
        {file.Position64(position64), "IOFileDesc Position(name=) failed"},
        {file.Position(position), "IOFileDesc Position(name=) failed"},
        {file.Lock(true, true), "IOFileDesc Lock(name=) failed"},
        {file.Unlock(), "IOFileDesc Unlock(name=) failed"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Entries(c.status), (std::vector<Entry>{{2, c.message}, {17, "IODesc: descriptor not initialized"}}));
    }
}

TEST_F(FileTest, OpenOverAnOpenFileFailsWithoutLeakingTheNewDescriptor) {
    WriteFile("one", "1");
    WriteFile("two", "2");
    CFileDesc file;
    ASSERT_TRUE(file.OpenRead(Path("one").c_str()).IsOk());
    // Counted after the first open, so an equal count later means that the descriptor of the
    // second file was closed again when it was refused.
    const int before = OpenDescriptorCount();
    CStatus status = file.OpenRead(Path("two").c_str());
    EXPECT_EQ(OpenDescriptorCount(), before);
    // Both entries carry the name of the second file, even the one marked as active, while Path()
    // still gives the first.
    const std::string name = "ROFILE:" + Path("two");
    EXPECT_EQ(Entries(status),
              (std::vector<Entry>{{2, "IOFileDesc: open(name=" + name + ") can't set file descriptor"},
                                  {9, "IODesc: filedescriptor overwrite lock (active=" + name + ")"}}));
    EXPECT_EQ(std::string(file.Path().CStr()), Path("one"));  // the first file stays open
    char c;
    int count = 0;
    ASSERT_TRUE(file.Read(&c, 1, count, 0).IsOk());
    EXPECT_EQ(c, '1');
}

TEST_F(FileTest, LargeFileFlagAlwaysFails) {
    WriteFile("f", "x");
    CFileDesc file;
    // The file exists and is readable, so the flag alone causes the failure. CFileInfo treats its
    // own flag the same way.
    CStatus status = file.OpenRead(Path("f").c_str(), true);
    EXPECT_EQ(status.Code(), 2);
    EXPECT_EQ(std::string(status.Text().CStr()), "IOFileDesc: open(name=ROFILE:" + Path("f") + ") no LFS on windows");
    EXPECT_EQ(file.Descriptor(), -1);
    CFileInfo info;
    status = info.Get(Path("f").c_str(), true);
    EXPECT_EQ(status.Code(), 2);
    EXPECT_EQ(std::string(status.Text().CStr()), "IOFileInfo: Get(" + Path("f") + "): No LFS on windows");
}

TEST_F(FileTest, OpenWriteMakeDirsCreatesParentsButNeverDeletesAFile) {
    CFileDesc file;
    ASSERT_TRUE(file.OpenWriteMakeDirs(Path("a/b/c.txt").c_str()).IsOk());
    int count = 0;
    ASSERT_TRUE(file.Write("abc", 3, count, 0).IsOk());
    ASSERT_TRUE(file.Close().IsOk());
    EXPECT_EQ(ReadFile("a/b/c.txt"), "abc");

    WriteFile("x", "precious");
    // The parent to create is x/y, but x is a file. The call stops there, before anything is
    // opened, and the file keeps its content.
    CStatus status = file.OpenWriteMakeDirs(Path("x/y/z.txt").c_str());
    EXPECT_EQ(status.Code(), 2);
    EXPECT_EQ(std::string(status.Text().CStr()),
              "IODir: Create(" + Path("x/y") + "): " + Path("x") + " exists and is not a directory");
    EXPECT_EQ(ReadFile("x"), "precious");
    EXPECT_EQ(file.Descriptor(), -1);
}

TEST_F(FileTest, DirCreateSkipsEmptyComponentsAndReportsWhatBlocksIt) {
    struct Case {
        std::string path;       // below the test directory
        bool deleteFiles;
        int code;
        std::string message;    // with "@" standing for the test directory
    };
    WriteFile("file", "keep");
    // Common Linux file systems limit a name to 255 bytes, so creating this directory fails in the
    // system call.
    const std::string longName(300, 'n');
    // The first row creates the directories that the second finds in place. A file in the way is
    // refused whatever deleteFiles says; the two texts differ by one letter after the bracket.
    const Case cases[] = {
        {"/x//y", false, 0, ""},
        {"/x//y/", false, 0, ""},            // existing directories are fine
        {"/file/sub", false, 2, "IODir: Create(@/file/sub)e: @/file exists and is not a directory"},
        {"/file/sub", true, 2, "IODir: Create(@/file/sub): @/file exists and is not a directory"},
        {"/" + longName, false, 2, "IODir: Create(@/" + longName + "): @/" + longName + ": File name too long"},
    };
    for (const Case& c : cases) {
        const std::string full = m_dir + c.path;
        CStatus status = CDir::Create(full.c_str(), 0775, c.deleteFiles);
        EXPECT_EQ(status.Code(), c.code) << c.path;
        std::string expected = c.message;
        // Replaces one '@' per round until none is left. The loop ends only because the directory
        // name contains no '@' itself.
        for (size_t at; (at = expected.find('@')) != std::string::npos;) expected.replace(at, 1, m_dir);
        if (c.code != 0) {
            EXPECT_EQ(std::string(status.Text().CStr()), expected);
        }
    }
    EXPECT_TRUE(fs::is_directory(Path("x/y")));
    EXPECT_EQ(ReadFile("file"), "keep");
    EXPECT_EQ(CDir::Create(nullptr, 0775, false).Code(), 7);
}

TEST_F(FileTest, ReadAllFiltersByPatternMaskAndKindInByteOrder) {
    WriteFile("b.txt", "", 0600);
    WriteFile("a.txt", "");
    WriteFile("B.txt", "");
    WriteFile("c.log", "");
    fs::create_directory(Path("sub"));
    fs::create_directory(Path("zdir"));
    fs::permissions(Path("sub"), static_cast<fs::perms>(0755));
    fs::permissions(Path("zdir"), static_cast<fs::perms>(0755));
    // A link without a target is neither file nor directory, so it appears only when all kinds are
    // asked for.
    fs::create_symlink(Path("nowhere"), Path("dangling"));

    struct Case {
        const char* pattern;
        int mask;
        int kind;
        std::vector<std::string> names;
    };
    // Mask 0 filters nothing. Otherwise an entry is dropped when it has the mask's bits together:
    // with S_IFREG | S_IRGRP, a.txt (0100644) has both and goes, while b.txt (0100600) has just
    // S_IFREG and stays. 'B' is byte 66 and sorts before 'a', byte 97.
    const Case cases[] = {
        {nullptr, 0, kDirAllEntries, {"B.txt", "a.txt", "b.txt", "c.log", "dangling", "sub", "zdir"}},
        {nullptr, 0, kDirFilesOnly, {"B.txt", "a.txt", "b.txt", "c.log"}},
        {nullptr, 0, kDirDirectoriesOnly, {"sub", "zdir"}},
        {"*.txt", 0, kDirAllEntries, {"B.txt", "a.txt", "b.txt"}},
        {"[a-b]*", 0, kDirFilesOnly, {"a.txt", "b.txt"}},
        {"[^a-z]*", 0, kDirAllEntries, {"B.txt"}},
        {"", 0, kDirAllEntries, {"B.txt", "a.txt", "b.txt", "c.log", "dangling", "sub", "zdir"}},
        {nullptr, S_IFDIR, kDirAllEntries, {"B.txt", "a.txt", "b.txt", "c.log"}},  // also drops the dangling link
        {nullptr, S_IRGRP | S_IROTH, kDirAllEntries, {"b.txt"}},
        {"*.txt", S_IFREG | S_IRGRP, kDirFilesOnly, {"b.txt"}},
    };
    for (const Case& c : cases) {
        // Pattern and mask belong to the directory object, while the kind is chosen for each
        // ReadAll.
        CDir dir(c.pattern, c.mask);
        ASSERT_TRUE(dir.Open(m_dir.c_str()).IsOk());
        mp2list list;
        ASSERT_TRUE(dir.ReadAll(list, c.kind).IsOk());
        EXPECT_EQ(Names(list), c.names) << (c.pattern ? c.pattern : "null") << " " << c.mask << " " << c.kind;
        dir.Close();
    }
}

TEST_F(FileTest, DirOpenAndReadAllFailures) {
    WriteFile("plain", "");
    CDir dir;
    struct Case {
        const char* path;
        int code;
        std::string message;
    };
    // A named string, because the table keeps a pointer into it.
    const std::string missing = Path("missing");
    const Case cases[] = {
        {nullptr, 7, "IODir: open(NULL): Null pointer passed"},
        {missing.c_str(), 6, "IODir: FindFirstFile(" + missing + "/*): No such file or directory"},
        {"", 6, "IODir: FindFirstFile(/*): No such file or directory"},
    };
    for (const Case& c : cases) {
        CStatus status = dir.Open(c.path);
        EXPECT_EQ(status.Code(), c.code);
        EXPECT_EQ(std::string(status.Text().CStr()), c.message);
    }
    EXPECT_EQ(dir.Open(Path("plain").c_str()).Code(), 6);  // a file is no directory

    mp2list list;
    // ReadAll has to clear the list even when it fails, or a caller would take old names for new
    // ones.
    list.Add("stale");
    CStatus status = dir.ReadAll(list, kDirAllEntries);
    EXPECT_EQ(status.Code(), 2);
    EXPECT_STREQ(status.Text().CStr(), "IODir: ReadAll: no directory opend");
    EXPECT_EQ(list.Count(), 0);

    // A second Open starts the listing again.
    ASSERT_TRUE(dir.Open(m_dir.c_str()).IsOk());
    ASSERT_TRUE(dir.ReadAll(list, kDirAllEntries).IsOk());
    ASSERT_TRUE(dir.Open(m_dir.c_str()).IsOk());
    ASSERT_TRUE(dir.ReadAll(list, kDirAllEntries).IsOk());
    // One name after two listings shows that the list is refilled, not extended.
    EXPECT_EQ(Names(list), std::vector<std::string>{"plain"});
}

TEST_F(FileTest, FileInfoAndUnlink) {
    WriteFile("f", "content");
    // Sets access and modification time to a known whole second, so that the time can be compared
    // exactly.
    const timespec times[2] = {{1700000000, 0}, {1700000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, Path("f").c_str(), times, 0), 0);
    CFileInfo info;
    ASSERT_TRUE(info.Get(Path("f").c_str()).IsOk());
    EXPECT_FALSE(info.IsDirectory());
    EXPECT_EQ(info.Mode(), S_IFREG | 0644);
    EXPECT_EQ(info.ModificationTime(), 1700000000);
    ASSERT_TRUE(info.Get(m_dir.c_str()).IsOk());
    EXPECT_TRUE(info.IsDirectory());

    struct Case {
        std::string path;
        int code;
        std::string message;
    };
    // A missing name and a path that runs through a file share code 6; the text tells them apart.
    const Case missing[] = {
        {Path("missing"), 6, "IOFileInfo: Get(" + Path("missing") + "): No such file or directory"},
        {Path("f/below"), 6, "IOFileInfo: Get(" + Path("f/below") + "): Not a directory"},
    };
    for (const Case& c : missing) {
        CStatus status = info.Get(c.path.c_str());
        EXPECT_EQ(status.Code(), c.code);
        EXPECT_EQ(std::string(status.Text().CStr()), c.message);
    }

    ASSERT_TRUE(UnlinkFile(Path("f").c_str()).IsOk());
    EXPECT_FALSE(fs::exists(Path("f")));
    // The first row repeats the unlink that has just succeeded. A directory is refused with code 2
    // and stays.
    const Case unlinks[] = {
        {Path("f"), 6, "IOFileOp: Unlink(" + Path("f") + "): No such file or directory"},
        {m_dir, 2, "IOFileOp: Unlink(" + m_dir + "): Is a directory"},
    };
    for (const Case& c : unlinks) {
        CStatus status = UnlinkFile(c.path.c_str());
        EXPECT_EQ(status.Code(), c.code);
        EXPECT_EQ(std::string(status.Text().CStr()), c.message);
    }
}

// Record locks belong to a process, so the conflict is checked from a child.
TEST_F(FileTest, LockConflictsWithAnotherProcess) {
    WriteFile("locked", "0123456789");
    CFileDesc owner;
    ASSERT_TRUE(owner.Open(Path("locked").c_str(), kOpenReadWrite, 0).IsOk());
    ASSERT_TRUE(owner.Lock(true, true).IsOk());

    // The child's exit code: bit 0 write lock refused with the right text,
    // bit 1 read lock refused, bit 2 the lock succeeded after the owner let go.
    auto childTry = [&](bool expectFree) {
        // A process does not conflict with its own record locks, and a child does not inherit
        // them, so the child is a real competitor.
        const pid_t pid = fork();
        if (pid == 0) {
            CFileDesc other;
            // 100 lies outside the range of the result bits, 0 to 7, so a failed open cannot pass
            // for a lock result.
            if (!other.Open(Path("locked").c_str(), kOpenReadWrite, 0).IsOk()) _exit(100);
            CStatus write = other.Lock(true, true);
            CStatus read = other.Lock(false, true);
            int result = 0;
            const std::string prefix = "IOFileDesc Lock(name=RWFILE:" + Path("locked") + "): ";
            // rfind with position 0 tests for the start of the text. The prefix matched first, so
            // the text is not empty and its last character can be read.
            if (write.Code() == 2 && std::string(write.Text().CStr()).rfind(prefix, 0) == 0 &&
                write.Text().CStr()[write.Text().Length() - 1] == ' ') {
                result |= 1;
            }
            if (read.Code() == 2) result |= 2;
            if (expectFree && write.IsOk() && read.IsOk() && other.Unlock().IsOk()) result |= 4;
            // _exit skips the exit handlers and the stream buffers that the child copied from the
            // test program.
            _exit(result);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    // 3 is bit 0 plus bit 1: both locks were refused. Once the owner has let go, neither bit is
    // set and bit 2 gives 4.
    EXPECT_EQ(childTry(false), 3);
    ASSERT_TRUE(owner.Unlock().IsOk());
    EXPECT_EQ(childTry(true), 4);
}

TEST(Selector, UnregisterOfUnknownDescriptor) {
    CSelector selector;
    CFileDesc file;
    // The refusal must leave the descriptor's own list of selectors empty as well.
    CStatus status = selector.Unregister(&file);
    EXPECT_EQ(status.Code(), 6);
    EXPECT_STREQ(status.Text().CStr(), "IOSelector: unregistered descriptor passed");
    EXPECT_EQ(file.Selectors().Count(), 0);
}

}  // namespace
