/*
 * Writes small configuration texts to a temporary directory, reads them with TConf and inspects
 * the resulting tree of layers, sections and entries. A tree has two layers: ReadFile fills the
 * one that is not current, flags entries that differ from the current one, and switches only on
 * success. That is why a first read ends in layer 1 and a failed one stays in layer 0. Keys and
 * Differing flatten the current layer into "section|key" strings, so a test can compare a whole
 * result at once. Later tests cover look-ups, copies and the owner pointers that tie entries to
 * sections and sections to their tree.
 */
#include "config/TConf.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "mp2iolib/mp2io.h"

namespace {

namespace fs = std::filesystem;

// The std::string takes its own copy of the characters, so the result does not depend on the
// status or on what Text() returns.
std::string Text(const CStatus& status) { return status.Text().CStr(); }

// One entry as the tables spell it.
struct Want {
    const char* section;
    const char* key;
    std::string value;
    // A row may leave out these last fields, but they are still checked: the entry must then have
    // an empty comment and both flags 0.
    const char* comment = "";
    int list = 0;
    int block = 0;
};

// The annotation expected on one entry, found by its full stored key. Numbers that the text does
// not supply are expected as 0.
struct WantRef {
    const char* section;
    const char* key;
    const char* text1;
    const char* text2;
    int numbers[3];
    int list;
};

class TConfTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so it needs a writable buffer. The unique
        // directory keeps tests that run at the same time apart.
        std::string pattern = (fs::temp_directory_path() / "tconf-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
    }
    void TearDown() override { fs::remove_all(m_dir); }

    std::string Write(const std::string& text, const std::string& name = "test.conf") {
        const std::string path = m_dir + "/" + name;
        // Binary mode keeps CR LF as written. The temporary stream closes at the end of this
        // statement, so the bytes are on file before the caller opens the path. Writing the same
        // name again replaces the old text.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        return path;
    }

    std::string m_dir;
};

// Every entry of the current layer, "section|key" in map order.
std::vector<std::string> Keys(const TConf& conf) {
    std::vector<std::string> keys;
    // After a successful ReadFile this is the layer just filled. The order is by character, not by
    // number or alphabet: "k[12]" comes before "k[7]", and "Host_Alpha" before "a".
    const TConfSectionMap& layer = conf.m_layers[conf.m_currentLayer];
    for (TConfSectionMapNode* s = layer.First(); s != nullptr; s = layer.Next(s)) {
        const TConfEntryMap& entries = s->GetValue().m_entries;
        for (TConfEntryMapNode* e = entries.First(); e != nullptr; e = entries.Next(e)) {
            keys.push_back(std::string(s->GetKey().CStr()) + "|" + e->GetKey().CStr());
        }
    }
    return keys;
}

// ---- the entry grammar

TEST_F(TConfTest, GrammarTable) {
    const std::string longValue(32760, 'v');  // "k = " + value + "\n": 32765 bytes
    const std::string fullLine(32763, 'w');   // "k = " + value + "\n": 32768 bytes, two reads of the line stream
    struct Case {
        const char* name;
        std::string text;
        // Entries to check field by field. The list may be partial, because the keys below already
        // expose a missing or surplus entry.
        std::vector<Want> want;
        std::vector<std::string> keys;  // every "section|key" of the result, in order
    };
    // Keys are lower-cased, section names are not. An index is parsed and written back, so "k[ 07
    // ]" becomes "k[7]" and "k[x]" becomes "k[0]". A section line with an underscore adds a "name"
    // entry holding the text after the last one: "x_y_z" gives "z", while "a" gives none. Text
    // before any section line belongs to "/". Inside a block, '#' starts no comment and leading
    // blanks stay, but CR is dropped.
    const Case cases[] = {
        {"value, comment, lower-cased key",
         "Key = Value # note\n",
         {{"/", "key", "Value", "note"}},
         {"/|key"}},
        {"only the first = splits", "a=b=c\n", {{"/", "a", "b=c"}}, {"/|a"}},
        {"comment without blanks", "a = x#y\n", {{"/", "a", "x", "y"}}, {"/|a"}},
        {"escapes in comments", "a = 1 # line1\\nline2\\rend\n", {{"/", "a", "1", "line1\nline2\rend"}}, {"/|a"}},
        {"a # before the = belongs to the key", "x#y = 1\n", {{"/", "x#y", "1"}}, {"/|x#y"}},
        {"empty value", "empty =\n", {{"/", "empty", ""}}, {"/|empty"}},
        {"skipped lines",
         "# comment = no\n\n   \nno equals sign\n\t# indented comment = no\n",
         {},
         {}},
        {"blanks, tabs and CR LF around everything",
         "  \tName\t =  \t spaced value \t\r\n",
         {{"/", "name", "spaced value"}},
         {"/|name"}},
        {"a later line overwrites", "a = 1 # one\na = 2\n", {{"/", "a", "2", ""}}, {"/|a"}},
        {"list-valued key",
         "port[] = 80 443 # web\n",
         {{"/", "port[0]", "80", "web", 1}, {"/", "port[1]", "443", "web", 1}},
         {"/|port[0]", "/|port[1]"}},
        {"list elements split at runs of blanks and tabs",
         "l[ ] =  a\t\t b   c \n",
         {{"/", "l[0]", "a", "", 1}, {"/", "l[1]", "b", "", 1}, {"/", "l[2]", "c", "", 1}},
         {"/|l[0]", "/|l[1]", "/|l[2]"}},
        {"empty list gives no entry", "l[] =\n", {}, {}},
        {"indexed key written in decimal", "k[ 07 ] = v\nK[12]=w\n", {{"/", "k[7]", "v"}, {"/", "k[12]", "w"}},
         {"/|k[12]", "/|k[7]"}},
        {"indexed key without number", "k[x] = v\n", {{"/", "k[0]", "v"}}, {"/|k[0]"}},
        {"block value",
         "cert = -----BEGIN CERTIFICATE----- \r\nMIIB\r\n  abc # not a comment\n-----END CERTIFICATE-----\nafter = 1\n",
         {{"/", "cert", "-----BEGIN CERTIFICATE-----\nMIIB\n  abc # not a comment\n-----END CERTIFICATE-----\n", "", 0,
           1},
          {"/", "after", "1"}},
         {"/|after", "/|cert"}},
        {"block end needs its tag",
         "key = -----BEGIN RSA KEY-----\n-----END OTHER-----\n   -----END RSA KEY-----\n",
         {{"/", "key", "-----BEGIN RSA KEY-----\n-----END OTHER-----\n   -----END RSA KEY-----\n", "", 0, 1}},
         {"/|key"}},
        {"sections, name entries and names kept as written",
         "top = 1\n[sec_1]\na = 2\n[ Host_Alpha ]\n[a]\nb = 3\n[x_y_z]\n",
         {{"/", "top", "1"},
          {"sec_1", "a", "2"},
          {"sec_1", "name", "1"},
          {"Host_Alpha", "name", "Alpha"},
          {"a", "b", "3"},
          {"x_y_z", "name", "z"}},
         {"/|top", "Host_Alpha|name", "a|b", "sec_1|a", "sec_1|name", "x_y_z|name"}},
        {"a section named twice gathers its entries", "[s]\na = 1\n[t]\n[s]\nb = 2\n",
         {{"s", "a", "1"}, {"s", "b", "2"}},
         {"s|a", "s|b"}},
        {"a . line ends the text", "a = 1\n  .  \nb = 2\n[s]\nc = 3\n", {{"/", "a", "1"}}, {"/|a"}},
        {"a .. line is no end", "a = 1\n..\nb = 2\n", {{"/", "a", "1"}, {"/", "b", "2"}}, {"/|a", "/|b"}},
        {"a line just under the line stream's limit", "k = " + longValue + "\n", {{"/", "k", longValue}}, {"/|k"}},
        {"a line of 32768 bytes stays whole", "k = " + fullLine + "\nnext = 1\n",
         {{"/", "k", fullLine}, {"/", "next", "1"}},
         {"/|k", "/|next"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new tree for each row, so no entries or layer switches carry over from the row before.
        TConf conf;
        const CStatus read = conf.ReadFile(Write(c.text).c_str());
        ASSERT_TRUE(read.IsOk()) << Text(read);
        EXPECT_EQ(Keys(conf), c.keys);
        for (const Want& w : c.want) {
            SCOPED_TRACE(std::string(w.section) + "|" + w.key);
            const TConfSection* section = conf.GetSection(w.section);
            ASSERT_NE(section, nullptr);
            // Find on the map takes the full stored key, such as "port[0]"; FindEntry takes the
            // name and index separately.
            const TConfEntryMapNode* node = section->m_entries.Find(w.key);
            ASSERT_NE(node, nullptr);
            const TConfEntry& e = node->GetValue();
            EXPECT_STREQ(e.m_key.CStr(), w.key);
            EXPECT_EQ(std::string(e.m_value.CStr()), w.value);
            EXPECT_STREQ(e.m_comment.CStr(), w.comment);
            EXPECT_EQ(e.m_listFlag, w.list);
            EXPECT_EQ(e.m_blockFlag, w.block);
            // The owner must be the section stored in the tree, not a temporary from which the
            // entry was built.
            EXPECT_EQ(e.m_pOwner, section);
        }
    }
}

TEST_F(TConfTest, ReferenceAnnotations) {
    // A ".ref" line annotates the entry named before the suffix and vanishes if there is none, as
    // with "missing.ref". The ".refd" and ".refa" lines make entries under their full key, and
    // only ".refd" sets the list flag. The unknown suffix ".refx" leaves nothing behind.
    const std::string text =
        "cert = pem # kept\n"
        "cert.ref = one two 1,2,3\n"
        "file.refd = x y 4,5,6\n"
        "file.refa = p\tq  -7,8\n"
        "port[] = 80 443\n"
        "port.ref = r1 r2 9\n"
        "missing.ref = a b 1,1,1\n"
        "odd.refx = a b 1,1,1\n"
        ".ref = a b 1,1,1\n"
        "big.refd = a b 99999999999,x,3\n";
    TConf conf;
    ASSERT_TRUE(conf.ReadFile(Write(text).c_str()).IsOk());
    // Values are two words and then up to three comma-separated numbers. For "99999999999,x,3" the
    // first is capped at 2147483647 and the x ends the numbers, so the 3 is not taken and the
    // other two stay 0.
    const WantRef wants[] = {
        {"/", "cert", "one", "two", {1, 2, 3}, 0},
        {"/", "file.refd", "x", "y", {4, 5, 6}, 1},
        {"/", "file.refa", "p", "q", {-7, 8, 0}, 0},
        // "port" finds "port[0]" as index 0 does.
        {"/", "port[0]", "r1", "r2", {9, 0, 0}, 1},
        {"/", "big.refd", "a", "b", {2147483647, 0, 0}, 1},
    };
    const TConfSection* root = conf.GetSection("/");
    ASSERT_NE(root, nullptr);
    for (const WantRef& w : wants) {
        SCOPED_TRACE(w.key);
        const TConfEntryMapNode* node = root->m_entries.Find(w.key);
        ASSERT_NE(node, nullptr);
        const TConfEntry& e = node->GetValue();
        EXPECT_STREQ(e.m_refText1.CStr(), w.text1);
        EXPECT_STREQ(e.m_refText2.CStr(), w.text2);
        EXPECT_EQ(e.m_refNumbers[0], w.numbers[0]);
        EXPECT_EQ(e.m_refNumbers[1], w.numbers[1]);
        EXPECT_EQ(e.m_refNumbers[2], w.numbers[2]);
        EXPECT_EQ(e.m_listFlag, w.list);
    }
    // The annotation leaves value and comment alone and makes no entry of its own.
    const TConfEntry* cert = root->FindEntry("cert", 0);
    ASSERT_NE(cert, nullptr);
    EXPECT_STREQ(cert->m_value.CStr(), "pem");
    EXPECT_STREQ(cert->m_comment.CStr(), "kept");
    // ".ref" at the very start of a key is no annotation: an ordinary entry.
    EXPECT_EQ(Keys(conf), (std::vector<std::string>{"/|.ref", "/|big.refd", "/|cert", "/|file.refa", "/|file.refd", "/|port[0]",
                                                    "/|port[1]"}));
}

TEST_F(TConfTest, ParseFailures) {
    struct Case {
        const char* name;
        std::string text;
        int code;
        std::string message;
    };
    // In the second row the END line carries another tag, so the block runs on to the end of the
    // file. In the third, 40000 characters exceed the 32768 bytes the line stream can hold; the
    // grammar table has a line of exactly that size that still passes.
    const Case cases[] = {
        {"section line without ]", "a = 1\n[broken\nb = 2\n", 2, "invalid section line: [broken"},
        {"block without its end", "cert = -----BEGIN CERTIFICATE-----\nMIIB\n-----END OTHER-----\n", 2,
         "Unterminated -----BEGIN"},
        {"line longer than the line stream takes", "k = " + std::string(40000, 'x') + "\n", 2,
         "IOPassStream: Buffer overflow (max size=32768)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TConf conf;
        const CStatus read = conf.ReadFile(Write(c.text).c_str());
        EXPECT_EQ(read.Code(), c.code);
        EXPECT_EQ(Text(read), c.message);
        // The current layer stays; the other keeps what was read up to the failure.
        EXPECT_EQ(conf.m_currentLayer, 0);
        // The time is recorded only by a read that succeeds.
        EXPECT_EQ(conf.m_modificationTime, 0);
    }
    TConf conf;
    ASSERT_FALSE(conf.ReadFile(Write("a = 1\n[broken\n").c_str()).IsOk());
    // Layer 1 has to be named: the failed read did not switch, so the default would be the still
    // empty layer 0.
    const TConfSection* partial = conf.GetSection("/", 1);
    ASSERT_NE(partial, nullptr);
    EXPECT_NE(partial->FindEntry("a", 0), nullptr);
}

TEST_F(TConfTest, FileFailures) {
    // One tree serves all the failing reads, which shows that none of them moves the current
    // layer.
    TConf conf;
    const CStatus missing = conf.ReadFile((m_dir + "/none.conf").c_str());
    EXPECT_EQ(missing.Code(), 6);
    const CStatus directory = conf.ReadFile(m_dir.c_str());
    // Only failure is required here, not a particular code as for the missing file.
    EXPECT_FALSE(directory.IsOk());
    EXPECT_EQ(conf.m_currentLayer, 0);
    // Root can open a file whatever its permission bits say, so the check would fail when run as
    // root.
    if (geteuid() != 0) {
        const std::string locked = Write("a = 1\n", "locked.conf");
        chmod(locked.c_str(), 0);
        EXPECT_FALSE(conf.ReadFile(locked.c_str()).IsOk());
    }
}

// ---- look-ups

TEST_F(TConfTest, FindEntryAndGetValue) {
    TConf conf;
    ASSERT_TRUE(conf.ReadFile(Write("port = 8080\nlist[] = a b\nk[3] = three\n").c_str()).IsOk());
    const TConfSection* root = conf.GetSection("/");
    ASSERT_NE(root, nullptr);
    struct Case {
        const char* key;
        int index;
        int code;
        const char* value;
    };
    // With only "k[3]" stored, "k" at index 0 finds nothing: the fallback at index 0 is to the
    // bare key, not to the first element that exists.
    const Case cases[] = {
        {"port", 0, 0, "8080"},   // the bare key stands in for index 0
        {"port", 1, 6, ""},       // but not for other indexes
        {"list", 0, 0, "a"},
        {"list", 1, 0, "b"},
        {"list", 2, 6, ""},
        {"k", 3, 0, "three"},
        {"k", 0, 6, ""},
        {"absent", 0, 6, ""},
        {"PORT", 0, 6, ""},  // keys are stored lower-cased; look-ups are exact
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "[" + std::to_string(c.index) + "]");
        // The preset text proves that GetValue empties its output when the entry is not found, so
        // a caller cannot keep an old value by ignoring the code.
        CBasicString value("stale");
        EXPECT_EQ(root->GetValue(c.key, c.index, value).Code(), c.code);
        EXPECT_STREQ(value.CStr(), c.value);
        // FindEntry has to agree with GetValue: a pointer exactly when the code is 0.
        EXPECT_EQ(root->FindEntry(c.key, c.index) != nullptr, c.code == 0);
    }
}

TEST(TConfSection, SetEntryOverwritesButKeepsReferences) {
    TConfSection section;
    TConfEntry* entry = section.SetEntry("k", "v1", "c1", 1, 1, 1);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->m_pOwner, &section);
    entry->m_refText1 = "ref";
    entry->m_refNumbers[2] = 5;
    TConfEntry* again = section.SetEntry("k", "v2", "", 0, 0, 0);
    // Overwriting reuses the stored entry, so pointers to it stay valid and point to the new
    // value.
    EXPECT_EQ(again, entry);
    EXPECT_STREQ(again->m_value.CStr(), "v2");
    EXPECT_STREQ(again->m_comment.CStr(), "");
    // The flags are 0 or 1, so a sum of 0 means that all three were reset.
    EXPECT_EQ(again->m_differs + again->m_listFlag + again->m_blockFlag, 0);
    // References come from separate annotation lines, and SetEntry has no arguments for them; a
    // later value must not wipe them.
    EXPECT_STREQ(again->m_refText1.CStr(), "ref");
    EXPECT_EQ(again->m_refNumbers[2], 5);
    EXPECT_EQ(section.m_entries.Count(), 1);
}

// ---- the two layers

std::vector<std::string> Differing(const TConf& conf) {
    std::vector<std::string> flagged;
    // The flags were set while this layer was being parsed. A key that exists only in the other
    // layer cannot appear here, so removed entries go unreported.
    const TConfSectionMap& layer = conf.m_layers[conf.m_currentLayer];
    for (TConfSectionMapNode* s = layer.First(); s != nullptr; s = layer.Next(s)) {
        const TConfEntryMap& entries = s->GetValue().m_entries;
        for (TConfEntryMapNode* e = entries.First(); e != nullptr; e = entries.Next(e)) {
            if (e->GetValue().m_differs != 0) flagged.push_back(std::string(s->GetKey().CStr()) + "|" + e->GetKey().CStr());
        }
    }
    return flagged;
}

// The fixture of the layer tests, with one part changed at a time.
struct Variant {
    std::string ports = "80 443";
    std::string k7 = "seven";
    std::string certBody = "AAA";
    std::string addr = "10.0.0.1 # primary";
    std::string extra;
};

std::string Render(const Variant& v) {
    // The extra text comes first so that its key lands in "/"; after a section line it would
    // belong to that section. The "[host_1]" line also yields a "name" entry with value "1".
    return v.extra + "top = 1\nport[] = " + v.ports + "\nk[ 07 ] = " + v.k7 + "\ncert = -----BEGIN X-----\n" +
           v.certBody + "\n-----END X-----\n[host_1]\naddr = " + v.addr + "\n[other]\nx = 1\n";
}

TEST_F(TConfTest, ReadingAgainFlagsWhatDiffers) {
    const std::string path = Write(Render({}));
    TConf conf;
    ASSERT_TRUE(conf.ReadFile(path.c_str()).IsOk());
    // The tree starts with layer 0 current, so the first read goes into layer 1. It is compared
    // with an empty layer, which makes the entries count as different.
    EXPECT_EQ(conf.m_currentLayer, 1);
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(conf.m_modificationTime, static_cast<int64_t>(info.st_mtime));
    // Every entry is new, except the name taken from the section line.
    EXPECT_EQ(Differing(conf), (std::vector<std::string>{"/|cert", "/|k[7]", "/|port[0]", "/|port[1]", "/|top",
                                                         "host_1|addr", "other|x"}));
    EXPECT_EQ(conf.GetSection("host_1")->FindEntry("name", 0)->m_differs, 0);

    // The file has not changed, yet it is parsed again and the layers switch: ReadFile does not
    // skip a file because its time is the same. Equal contents then leave no flags.
    ASSERT_TRUE(conf.ReadFile(path.c_str()).IsOk());
    EXPECT_EQ(conf.m_currentLayer, 0);
    EXPECT_EQ(Differing(conf), std::vector<std::string>{});
    // The previous contents stay in the other layer.
    ASSERT_NE(conf.GetSection("host_1", 1), nullptr);
    // The layers hold separate section objects, even where their contents are equal.
    EXPECT_NE(conf.GetSection("host_1", 1), conf.GetSection("host_1", 0));

    struct Change {
        const char* name;
        Variant variant;
        std::vector<std::string> flagged;
    };
    // Not const, because the variants are filled in below by position; the order of these rows
    // must match those indexes. Only values are compared, so the row that changes just a comment
    // expects no flags. List elements count one by one: going from "80 443" to "80 8443" flags
    // only "port[1]".
    Change changes[] = {
        {"one value", {}, {"host_1|addr"}},
        {"a comment only", {}, {}},
        {"a list element", {}, {"/|port[1]"}},
        {"an indexed value", {}, {"/|k[7]"}},
        {"a block line", {}, {"/|cert"}},
        {"a new key", {}, {"/|fresh"}},
    };
    changes[0].variant.addr = "10.0.0.2 # primary";
    changes[1].variant.addr = "10.0.0.1 # backup";
    changes[2].variant.ports = "80 8443";
    changes[3].variant.k7 = "sieben";
    changes[4].variant.certBody = "AAB";
    changes[5].variant.extra = "fresh = 1\n";
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        TConf tree;
        // The first read sets the baseline. The second write replaces the same file, often within
        // the same second, so the flags must come from the contents and not from the file time.
        ASSERT_TRUE(tree.ReadFile(Write(Render({}), "base.conf").c_str()).IsOk());
        ASSERT_TRUE(tree.ReadFile(Write(Render(c.variant), "base.conf").c_str()).IsOk());
        EXPECT_EQ(Differing(tree), c.flagged);
    }
}

TEST_F(TConfTest, ParseIntoAChosenLayer) {
    const std::string path = Write("[s]\na = 1\n");
    TConf conf;
    for (int layer : {0, 1}) {
        // Each pass opens the file anew, because a parse reads its stream to the end.
        CMP2FileStream stream;
        ASSERT_TRUE(stream.OpenRead(path.c_str()).IsOk());
        ASSERT_TRUE(conf.Parse(&stream, layer).IsOk());
        (void)stream.Close();
    }
    // Parse does not switch layers; the second parse compared with the first.
    EXPECT_EQ(conf.m_currentLayer, 0);
    // Layer 0 was parsed while layer 1 was empty, so its entry counts as new and keeps that flag
    // after layer 1 is filled.
    EXPECT_EQ(conf.GetSection("s", 0)->FindEntry("a", 0)->m_differs, 1);
    EXPECT_EQ(conf.GetSection("s", 1)->FindEntry("a", 0)->m_differs, 0);
    // The partner is looked up by section name in the layer that does not hold the given section,
    // so it works in both directions.
    EXPECT_EQ(conf.OtherLayerSection(conf.GetSection("s", 0)), conf.GetSection("s", 1));
    EXPECT_EQ(conf.OtherLayerSection(conf.GetSection("s", 1)), conf.GetSection("s", 0));

    // Any layer number but 0 and 1 means the current one.
    EXPECT_EQ(conf.GetSection("s", 7), conf.GetSection("s", 0));
    // Since -1 also means the current layer, this empties layer 0 and leaves layer 1 alone.
    // Section pointers taken from layer 0 are invalid from here on.
    conf.ClearLayer(-1);
    EXPECT_EQ(conf.GetSection("s", 0), nullptr);
    EXPECT_NE(conf.GetSection("s", 1), nullptr);
    // The section still exists in layer 1 but has no partner any more, and the result is null.
    EXPECT_EQ(conf.OtherLayerSection(conf.GetSection("s", 1)), nullptr);
    TConfSection* added = conf.AddSection("new", 1);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->m_pOwner, &conf);
    EXPECT_STREQ(added->m_name.CStr(), "new");
    // Adding a name that is already there returns the existing section, not a second or emptied
    // one.
    EXPECT_EQ(conf.AddSection("new", 1), added);
}

// ---- copies and the file map

TEST_F(TConfTest, CopiesAreDeepAndOwnTheirParts) {
    // On the heap so that it can be destroyed before the copies are examined; a pointer still
    // leading into it would then dangle.
    auto original = std::make_unique<TConf>();
    ASSERT_TRUE(original->ReadFile(Write("[s]\na = 1\n").c_str()).IsOk());
    TConf copy(*original);
    // Assignment is tested apart from the copy constructor, since each must set the owner pointers
    // itself.
    TConf assigned;
    assigned = *original;
    original.reset();
    for (TConf* tree : {&copy, &assigned}) {
        TConfSection* section = tree->GetSection("s");
        ASSERT_NE(section, nullptr);
        // A plain member-by-member copy would leave this pointing at the destroyed original.
        EXPECT_EQ(section->m_pOwner, tree);
        const TConfEntry* entry = section->FindEntry("a", 0);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->m_pOwner, section);
        EXPECT_STREQ(entry->m_value.CStr(), "1");
        // Reading again through the copy compares with the copy's own layer.
        ASSERT_TRUE(tree->ReadFile(Write("[s]\na = 2\n").c_str()).IsOk());
        EXPECT_EQ(tree->GetSection("s")->FindEntry("a", 0)->m_differs, 1);
        // The original was left with layer 1 current, and the copies keep that. This read
        // therefore fills layer 0 with "2", and the other layer still holds the "1" that was
        // copied.
        EXPECT_STREQ(tree->OtherLayerSection(tree->GetSection("s"))->FindEntry("a", 0)->m_value.CStr(), "1");
    }
}

TEST_F(TConfTest, FileMapKeepsOneTreePerFile) {
    TConfFileMap files;
    // The path is only a key here: Insert opens no file, and the new tree starts empty. The text
    // read below comes from the temporary directory.
    TConfFileMapNode* first = files.Insert("/etc/a.conf");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetValue().m_layers[0].Count(), 0);
    ASSERT_TRUE(first->GetValue().ReadFile(Write("x = 1\n").c_str()).IsOk());
    // Inserting a known path returns the existing node with its tree, so what was read is not
    // lost. The count below is 2 after three inserts.
    EXPECT_EQ(files.Insert("/etc/a.conf"), first);
    EXPECT_NE(files.Insert("/etc/b.conf"), first);
    EXPECT_EQ(files.Count(), 2);

    TConfFileMap copy(files);
    TConfFileMapNode* copied = copy.Find("/etc/a.conf");
    ASSERT_NE(copied, nullptr);
    TConfSection* root = copied->GetValue().GetSection("/");
    ASSERT_NE(root, nullptr);
    // Copying the map copies the trees inside it, and their sections must name the copied tree as
    // owner, not the one in the source map.
    EXPECT_EQ(root->m_pOwner, &copied->GetValue());
    EXPECT_NE(root, first->GetValue().GetSection("/"));
}

}  // namespace
