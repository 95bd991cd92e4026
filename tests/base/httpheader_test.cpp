#include "support/HTTPHeader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "support/HTTPCache.h"
#include "support/HttpDate.h"

namespace {

// ---- Status line

struct StatusCase {
    const char* text;
    int result;
    int32_t code;
    const char* reason;
};

TEST(HTTPHeaderTest, StatusLine) {
    const StatusCase cases[] = {
        {"HTTP/1.0 200", 0, 200, ""},
        {"HTTP/1.0 200 OK", 0, 200, "OK"},
        {"HTTP/1.0 404 Not Found\r\nServer: x\r", 0, 404, "Not Found\r"},
        {"HTTP/1.1 404 Not Found", 0, 404, "Not Found"},
        {"HTTP/2.5 404 Not Found", 0, 404, "Not Found"},
        {"HTTP/1.0  301   Moved  Permanently", 0, 301, "  Moved  Permanently"},
        {"HTTP/1.0 abc Odd", 0, 0, "Odd"},
        {"HTTP/1.0 99999999999999999999 Big", 0, INT32_MAX, "Big"},
        {"\n\nHTTP/1.0 204 No Content\n", 0, 204, "No Content"},
        {"HTTP/1.0", -1, 0, ""},
        {"HTTP/1.0\r", -1, 0, ""},
        {"", -1, 0, ""},
        {"\n\n\n", -1, 0, ""},
    };
    for (const StatusCase& c : cases) {
        CHTTPHeader header;
        EXPECT_EQ(header.Parse(c.text), c.result) << c.text;
        EXPECT_EQ(header.StatusCode(), c.code) << c.text;
        EXPECT_EQ(header.GetReason(), c.reason) << c.text;
    }
}

// ---- Caching directives and lifetime

struct CacheCase {
    const char* name;
    const char* lines;  // after the status line
    bool cacheable;
    int64_t maxAge;
};

TEST(HTTPHeaderTest, CachingDirectivesAndLifetime) {
    const CacheCase cases[] = {
        {"no directives", "", true, 0},
        {"no-cache", "Cache-Control: no-cache\r\n", false, 0},
        {"no-store", "Cache-Control: no-store\r\n", false, 0},
        {"max-age=0", "Cache-Control: max-age=0\r\n", false, 0},
        {"s-maxage=0", "Cache-Control: s-maxage=0\r\n", false, 0},
        {"words are case-sensitive", "Cache-Control: No-Cache\r\n", true, 0},
        {"private, max-age", "Cache-Control: private, max-age=60\r\n", true, 60},
        {"s-maxage wins", "Cache-Control: max-age=60, s-maxage=30\r\n", true, 30},
        {"s-maxage wins in any order", "Cache-Control: s-maxage=30,max-age=60\r\n", true, 30},
        {"two lines merge", "Cache-Control: max-age=60\r\ncache-control: no-store\r\n", false, 60},
        {"bad number", "Cache-Control: max-age=abc\r\n", true, 0},
        {"huge number", "Cache-Control: max-age=99999999999999\r\n", true, INT32_MAX},
        {"expires - date", "Date: Sun, 06 Nov 1994 08:49:37 GMT\r\nExpires: Sun, 06 Nov 1994 09:49:37 GMT\r\n", true,
         3600},
        {"expiry before date", "Date: Sun, 06 Nov 1994 08:49:37 GMT\r\nExpires: Sun, 06 Nov 1994 07:49:37 GMT\r\n",
         true, 0},
        {"expires without date", "Expires: Sun, 06 Nov 1994 09:49:37 GMT\r\n", true, 0},
        {"bad expires", "Date: Sun, 06 Nov 1994 08:49:37 GMT\r\nExpires: 0\r\n", true, 0},
        {"directives ignore expires",
         "Cache-Control: private\r\nDate: Sun, 06 Nov 1994 08:49:37 GMT\r\nExpires: Sun, 06 Nov 1994 09:49:37 GMT\r\n",
         true, 0},
    };
    for (const CacheCase& c : cases) {
        CHTTPHeader header;
        ASSERT_EQ(header.Parse(std::string("HTTP/1.0 200 OK\r\n") + c.lines), 0) << c.name;
        EXPECT_EQ(header.IsCacheable(), c.cacheable) << c.name;
        EXPECT_EQ(header.MaxAge(), c.maxAge) << c.name;
    }
}

// ---- Names and values

struct FieldCase {
    const char* line;
    const char* etag;
    const char* lastModified;
    const char* location;
};

TEST(HTTPHeaderTest, NamesMatchWithoutCaseAndValuesAreTrimmedOfBlanks) {
    const FieldCase cases[] = {
        {"ETag: \"abc\"\r", "\"abc\"", "", ""},
        {"ETAG:\"abc\"  \r", "\"abc\"", "", ""},
        {"etag:\t\"abc\" \r", "\t\"abc\"", "", ""},
        {"ETag : \"abc\"\r", "", "", ""},
        {"Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT\r", "", "Sun, 06 Nov 1994 08:49:37 GMT", ""},
        {"LOCATION: http://h/x \r", "", "", "http://h/x"},
        {"Location: /a:b\r", "", "", "/a:b"},
        {"X-Location: /nowhere\r", "", "", ""},
    };
    for (const FieldCase& c : cases) {
        CHTTPHeader header;
        ASSERT_EQ(header.Parse(std::string("HTTP/1.0 200 OK\r\n") + c.line + "\n"), 0) << c.line;
        EXPECT_EQ(header.GetETag(), c.etag) << c.line;
        EXPECT_EQ(header.GetLastModified(), c.lastModified) << c.line;
        EXPECT_EQ(header.GetLocation(), c.location) << c.line;
    }
}

TEST(HTTPHeaderTest, ContentLength) {
    const struct {
        const char* line;
        int64_t length;
    } cases[] = {
        {"Content-Length: 1000\r", 1000},
        {"content-length:0", 0},
        {"Content-Length: 12abc\r", -1},
        {"Content-Length: -5\r", -1},
        {"Content-Length: 99999999999999999999999\r", -1},
        {"X-Other: 5\r", -1},
    };
    for (const auto& c : cases) {
        CHTTPHeader header;
        ASSERT_EQ(header.Parse(std::string("HTTP/1.0 200 OK\n") + c.line), 0);
        EXPECT_EQ(header.ContentLength(), c.length) << c.line;
    }
}

TEST(HTTPHeaderTest, ClearEmptiesEveryField) {
    CHTTPHeader header;
    ASSERT_EQ(header.Parse("HTTP/1.0 302 Found\r\nLocation: /x\r\nETag: e\r\nLast-Modified: m\r\n"
                           "Cache-Control: max-age=5\r\nDate: Sun, 06 Nov 1994 08:49:37 GMT\r\nContent-Length: 3\r\n"),
              0);
    EXPECT_EQ(header.Date(), 784111777);
    header.Clear();
    EXPECT_EQ(header.StatusCode(), 0);
    EXPECT_EQ(header.GetReason(), "");
    EXPECT_EQ(header.GetLocation(), "");
    EXPECT_EQ(header.GetETag(), "");
    EXPECT_EQ(header.GetLastModified(), "");
    EXPECT_TRUE(header.CacheControl().empty());
    EXPECT_EQ(header.Date(), 0);
    EXPECT_EQ(header.MaxAge(), 0);
    EXPECT_EQ(header.ContentLength(), -1);
}

// ---- Dates

struct DateCase {
    const char* line;
    int64_t time;
};

TEST(HttpDateTest, ThreeFormsAndTheirLimits) {
    const DateCase cases[] = {
        {"Date: Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
        {"Date: Sun Nov  6 08:49:37 1994", 784111777},
        {"Date: Sunday, 06-Nov-94 08:49:37 GMT", 784111777},
        {"Expires:    Sun, 06 Nov 1994 08:49:37 GMT \r\n", 784111777},
        {"date: SUN, 06 NOV 1994 08:49:37 GMT\r", 784111777},
        {"Date: Sunday, 06-November-94 08:49:37 GMT", 784111777},
        // The weekday is not checked against the date, as strptime does not.
        {"Date: Mon, 06 Nov 1994 08:49:37 GMT", 784111777},
        // Two-digit years: 69..99 are 19xx, 00..68 are 20xx.
        {"Date: Sunday, 01-Jan-68 00:00:00 GMT", 3092601600},
        {"Date: Wednesday, 31-Dec-69 23:00:00 GMT", -3600},
        {"Date: Tue, 29 Feb 2000 12:00:00 GMT", 951825600},
        // A leap second runs into the next minute.
        {"Date: Sat, 31 Dec 2016 23:59:60 GMT", 1483228800},
        // GMT throughout: no daylight-saving hour appears or vanishes.
        {"Date: Sun, 26 Mar 2023 00:30:00 GMT", 1679790600},
        {"Date: Sun, 26 Mar 2023 01:30:00 GMT", 1679790600 + 3600},
        // Texts that do not match their form.
        {"Date: Sun, 06 Nov 1994 08:49:37 UTC", 0},
        {"Date: Sun, 06 Nov 1994 08:49:37 gmt", 0},
        {"Date: Sun, 32 Nov 1994 08:49:37 GMT", 0},
        {"Date: Sun, 06 Nov 1994 24:49:37 GMT", 0},
        {"Date: Sun, 06 Nov 1994 08:60:37 GMT", 0},
        {"Date: Sun, 06 Nov 1994 08:49:62 GMT", 0},
        {"Date: Xyz, 06 Nov 1994 08:49:37 GMT", 0},
        {"Date: Sun, 06 Nox 1994 08:49:37 GMT", 0},
        {"Date: Sun Nov 6 08:49:37 1994", 0},
        {"Date: Sun, 6 Nov 1994 08:49:37 GMTX", 0},
        {"Date: 784111777", 0},
        {"Date:", 0},
        {"Date: \r\n", 0},
        {"no colon at all", 0},
        {"", 0},
    };
    for (const DateCase& c : cases) EXPECT_EQ(ParseHttpDate(c.line), c.time) << c.line;
}

// ---- Cache

constexpr int64_t kNow = 1700000000;

TEST(HTTPCacheTest, StoreRules) {
    const struct {
        const char* name;
        int64_t defaultMaxAge;
        const char* etag;
        const char* lastModified;
        int64_t maxAge;
        bool stored;
        int64_t freshUntil;  // last age at which the entry is fresh
    } cases[] = {
        {"nothing to keep it by", 0, "", "", 0, false, 0},
        {"default lifetime", 300, "", "", 0, true, 300},
        {"own lifetime over default", 300, "", "", 60, true, 60},
        {"negative lifetime takes default", 300, "", "", -5, true, 300},
        {"entity tag only", 0, "\"e\"", "", 0, true, 0},
        {"last-modified only", 0, "", "Sun, 06 Nov 1994 08:49:37 GMT", 0, true, 0},
    };
    for (const auto& c : cases) {
        CHTTPCache cache(c.defaultMaxAge);
        EXPECT_EQ(cache.Store("http://h/x", c.etag, c.lastModified, kNow, c.maxAge, "body"), c.stored) << c.name;
        EXPECT_EQ(cache.Count(), c.stored ? 1u : 0u) << c.name;
        if (!c.stored) continue;
        EXPECT_EQ(cache.GetBody("http://h/x"), "body") << c.name;
        EXPECT_EQ(cache.GetETag("http://h/x"), c.etag) << c.name;
        EXPECT_EQ(cache.GetLastModified("http://h/x"), c.lastModified) << c.name;
        EXPECT_TRUE(cache.IsFresh("http://h/x", kNow + c.freshUntil)) << c.name;
        EXPECT_FALSE(cache.IsFresh("http://h/x", kNow + c.freshUntil + 1)) << c.name;
    }
}

TEST(HTTPCacheTest, StaleEntryStaysOnlyWithAValidator) {
    CHTTPCache cache(0);
    ASSERT_TRUE(cache.Store("http://h/tagged", "\"e\"", "", kNow, 60, "tagged"));
    ASSERT_TRUE(cache.Store("http://h/bare", "", "", kNow, 60, "bare"));
    EXPECT_FALSE(cache.IsFresh("http://h/tagged", kNow + 61));
    EXPECT_FALSE(cache.IsFresh("http://h/bare", kNow + 61));
    EXPECT_EQ(cache.GetBody("http://h/tagged"), "tagged");
    EXPECT_EQ(cache.GetETag("http://h/tagged"), "\"e\"");
    EXPECT_EQ(cache.GetBody("http://h/bare"), "");
    EXPECT_EQ(cache.Count(), 1u);
}

TEST(HTTPCacheTest, StoreReplacesAndAFailedStoreRemoves) {
    CHTTPCache cache(0);
    ASSERT_TRUE(cache.Store("http://h/x", "\"1\"", "", kNow, 0, "one"));
    ASSERT_TRUE(cache.Store("http://h/x", "\"2\"", "", kNow, 0, "two"));
    EXPECT_EQ(cache.GetBody("http://h/x"), "two");
    EXPECT_EQ(cache.GetETag("http://h/x"), "\"2\"");
    EXPECT_FALSE(cache.Store("http://h/x", "", "", kNow, 0, "three"));
    EXPECT_EQ(cache.Count(), 0u);
    EXPECT_EQ(cache.GetBody("http://h/x"), "");
    EXPECT_FALSE(cache.IsFresh("http://h/unknown", kNow));
}

// Readers and writers on several threads: every body read must be one that
// was stored whole for that URL (run under ThreadSanitizer as well).
TEST(HTTPCacheTest, ParallelStoreFreshnessAndReads) {
    CHTTPCache cache(0);
    constexpr int kThreads = 4;
    constexpr int kRounds = 3000;
    constexpr int kUrls = 8;
    std::atomic<int> torn{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                const int n = (i * 7 + t) % kUrls;
                const std::string url = "http://h/" + std::to_string(n);
                const std::string body(100 + n, static_cast<char>('a' + n));
                switch ((i + t) % 4) {
                case 0:
                    // Stale without validators half of the time, so IsFresh drops it.
                    (void)cache.Store(url, i % 2 ? "" : "\"t\"", "", kNow - (i % 2) * 100, 10, body);
                    break;
                case 1:
                    (void)cache.IsFresh(url, kNow);
                    break;
                default: {
                    const std::string got = cache.GetBody(url);
                    if (!got.empty() && got != body) ++torn;
                    (void)cache.GetETag(url);
                }
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(torn.load(), 0);
}

}  // namespace
