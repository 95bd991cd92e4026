/*
 * Exercises the status chain by comparing its whole history after one or more operations. The
 * cases build CStatus objects, change them, and let Entries flatten the linked entries into plain
 * values, newest first, so one expectation covers order, codes and messages. The death test also
 * turns on a static check, which outlives a single object and therefore has to be turned off again
 * before other tests run.
 */
#include "status/Status.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Entry {
    int code;
    std::string message;  // "-" for an entry without message
    bool operator==(const Entry&) const = default;
};

// A status built from a code alone has no entries and gives an empty vector here. Once something
// is added, that first code turns up as the oldest entry, with "-" as its message.
std::vector<Entry> Entries(const CStatus& status) {
    std::vector<Entry> entries;
    for (const CStatusEntry* e = status.Newest(); e != nullptr; e = e->next) {
        entries.push_back({e->code, e->message ? e->message->CStr() : "-"});
    }
    return entries;
}

void PrintTo(const Entry& e, std::ostream* os) { *os << "{" << e.code << ", " << e.message << "}"; }

TEST(Status, CodeTable) {
    struct Case {
        int code;
        const char* text;
    };
    const Case cases[] = {
        {0, "No error."},
        {1, "Unknown error (default value)."},
        {2, "Unspecified error."},
        {10, "Ressource is locked."},
        {12, "Timeout."},
        {15, "EOF."},
        {21, "A logical interrupt occured."},
        {28, "IS empty."},
        {30, "No error (hit end of the list)."},
        {-1, "Unknown error (out of range)."},
        {31, "Unknown error (out of range)."},
    };
    for (const Case& c : cases) {
        CStatus status(c.code);
        EXPECT_STREQ(status.Text().CStr(), c.text) << c.code;
        // A code alone is held without an entry, so the text has to come from the code table.
        EXPECT_EQ(status.Newest(), nullptr);
        EXPECT_EQ(status.IsOk(), c.code == 0);
    }
    // Every code of the table has a text of its own.
    for (int code = 0; code <= 30; ++code) {
        EXPECT_STRNE(CStatus::CodeText(code), "Unknown error (out of range).") << code;
    }
}

TEST(Status, ChainOperations) {
    using V = std::vector<Entry>;
    {
        CStatus s(2, "x");
        EXPECT_STREQ(s.Text().CStr(), "x");
        EXPECT_EQ(Entries(s), (V{{2, "x"}}));
        s.SetCode(15);
        // Text does not fall back to the older "x": the newest entry has no message, so the table
        // text of 15 is used.
        EXPECT_STREQ(s.Text().CStr(), "EOF.");
        EXPECT_EQ(s.Code(), 15);
        EXPECT_EQ(Entries(s), (V{{15, "-"}, {2, "x"}}));
    }
    {
        CStatus s(0);
        s.Add(2, "failed %d", 7);
        EXPECT_EQ(Entries(s), (V{{2, "failed 7"}, {0, "-"}}));
        EXPECT_STREQ(s.Text().CStr(), "failed 7");
    }
    {
        CStatus s(6);
        // The new entry takes over the current code, so 6 appears twice in the chain.
        s.AddMessage("not there: %s", "k");
        EXPECT_EQ(s.Code(), 6);
        EXPECT_EQ(Entries(s), (V{{6, "not there: k"}, {6, "-"}}));
    }
    {
        CStatus s(0);
        s.SetCode(12);
        EXPECT_EQ(Entries(s), (V{{12, "-"}, {0, "-"}}));
    }
    {
        CStatus s(2, "%s", "");  // an empty message gives an entry without one
        EXPECT_EQ(Entries(s), (V{{2, "-"}}));
        EXPECT_STREQ(s.Text().CStr(), "Unspecified error.");
    }
}

TEST(Status, CopiesShareUntilChanged) {
    CStatus original(2, "first");
    CStatus copy(original);
    EXPECT_EQ(original.Newest(), copy.Newest());  // shared
    // Adding to one copy must not touch the shared entry: the original still counts 1 while the
    // copy counts 2.
    copy.AddMessage("second");
    EXPECT_STREQ(original.Text().CStr(), "first");
    EXPECT_EQ(original.EntryCount(), 1);
    EXPECT_STREQ(copy.Text().CStr(), "second");
    EXPECT_EQ(copy.EntryCount(), 2);

    CStatus assigned(0);
    assigned = original;
    EXPECT_EQ(assigned.Code(), 2);
    original.SetCode(14);
    EXPECT_STREQ(assigned.Text().CStr(), "first");
    EXPECT_STREQ(original.Text().CStr(), "Closed.");

    assigned = assigned;  // self-assignment keeps the chain
    EXPECT_STREQ(assigned.Text().CStr(), "first");
}

TEST(Status, Append) {
    using V = std::vector<Entry>;
    {
        CStatus other(3, "a");
        other.AddMessage("b");
        CStatus s(2, "c");
        // The source's entries land on top in their own order and its code becomes the current
        // one, so 3 replaces 2 and "c" ends up oldest.
        s.Append(other);
        EXPECT_EQ(s.Code(), 3);
        EXPECT_EQ(Entries(s), (V{{3, "b"}, {3, "a"}, {2, "c"}}));
        EXPECT_EQ(Entries(other), (V{{3, "b"}, {3, "a"}}));  // the source is untouched
    }
    {
        CStatus s(2, "c");
        s.Append(CStatus(12));
        EXPECT_EQ(s.Code(), 12);
        EXPECT_EQ(Entries(s), (V{{12, "-"}, {2, "c"}}));
    }
    {
        CStatus s(0);
        s.Append(CStatus(2, "x"));
        EXPECT_EQ(Entries(s), (V{{2, "x"}, {0, "-"}}));
    }
    {
        CStatus s(2, "self");
        // Source and target are one chain here, so the append must take only the entry present at
        // the start and not follow those it adds.
        s.Append(s);
        EXPECT_EQ(Entries(s), (V{{2, "self"}, {2, "self"}}));
    }
    {
        CStatus s(2, "shared");
        CStatus copy(s);
        s.Append(CStatus(7, "new"));
        EXPECT_EQ(Entries(copy), (V{{2, "shared"}}));
        EXPECT_EQ(Entries(s), (V{{7, "new"}, {2, "shared"}}));
    }
}

TEST(StatusDeathTest, DebugCheckStopsOnUnexpectedCodes) {
    // This style runs the death statement in a freshly started copy of the test program.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            CStatus::SetDebugCheck(true);
            CStatus s(2, "boom");
        },
        "Status: boom");
    // The switch inside the death statement was made in the child process and did not reach this
    // one.
    CStatus::SetDebugCheck(true);
    CStatus fine(6);  // an allowed code passes
    CStatus::SetDebugCheck(false);
    EXPECT_EQ(fine.Code(), 6);
}

}  // namespace
