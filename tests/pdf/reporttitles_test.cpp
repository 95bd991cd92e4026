/*
 * Checks the headline texts of report rows in English and Japanese and the ids behind the report
 * titles. A table of cases is turned into rows by MakeRow, and each row is formatted once per
 * language, so both translations are held to the same input. A second test looks at the ids
 * themselves, before translation.
 */
#include "pdf/I18nHelpers.h"
#include "pdf/ReportTitles.h"
#include "report/HeadlineReportDataItem.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

struct Case {
    std::optional<int> templateKind;  // else a line
    int lineKind;
    const char* text;
    bool empty;
    const char* english;
    const char* japanese;
};

// A set templateKind wins and leaves text and lineKind unused; otherwise the row is built from
// these two. The empty flag goes on afterwards and adds the "no data available" suffix to whatever
// the row would say.
std::unique_ptr<CHeadlineReportDataItem> MakeRow(const Case& c) {
    auto row = c.templateKind ? std::make_unique<CHeadlineReportDataItem>(*c.templateKind)
                              : std::make_unique<CHeadlineReportDataItem>(c.text, c.lineKind);
    row->SetEmpty(c.empty);
    return row;
}

TEST(ReportTitles, HeadlineTextsInEnglishAndJapanese) {
    const Case cases[] = {
        {{}, 0, "abc", false, "abc", "abc"},
        {{}, 1, "abc", false, "for abc", "abc 様向け"},
        {{}, 2, "abc", false, "Prepared by abc", "作成者: abc"},
        {{}, 5, "abc", false, "", ""},
        {{}, 5, "abc", true, " - no data available", " - データがありません"},
        {{}, 0, "abc", true, "abc - no data available", "abc - データがありません"},
        {0, 0, "", false, "Report", "レポート"},
        {1, 0, "", false, "Report", "レポート"},
        {2, 0, "", false, "User Activity Report", "ユーザーアクティビティレポート"},
        {3, 0, "", false, "URL Category", "URLカテゴリ"},
        {4, 0, "", false, "Application Category Report", "アプリケーションカテゴリレポート"},
        {5, 0, "", false, "Application Usage Report", "アプリケーション使用状況レポート"},
        {6, 0, "", false, "Application Usage and Risk Assessment", "アプリケーション使用状況とリスクの評価"},
        {7, 0, "", false, "Address Activity Report", "アドレスアクティビティレポート"},
        {8, 0, "", false, "VPN Usage Report", "VPN使用状況レポート"},
        {9, 0, "", false, "Report", "レポート"},
        {10, 0, "", false, "Application Property Report", "アプリケーション特性レポート"},
        {11, 0, "", false, "Report", "レポート"},
        {-1, 0, "", false, "Report", "レポート"},
        {8, 0, "", true, "VPN Usage Report - no data available", "VPN使用状況レポート - データがありません"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.english);
        const auto row = MakeRow(c);
        EXPECT_EQ(GetHeadlineText(*row, GetLocaleForLanguage("en")), c.english);
        EXPECT_EQ(GetHeadlineText(*row, GetLocaleForLanguage("ja")), c.japanese);
    }
}

TEST(ReportTitles, TitleIdsAreTheEnglishTextsOrKeys) {
    // Kind 6 has a key as its id, so even its English text, "Application Usage and Risk
    // Assessment", has to be looked up; kind 9 falls back to the plain "Report".
    EXPECT_STREQ(GetReportTitleId(6), "MARKETING_REPORT_TITLE");
    EXPECT_STREQ(GetReportTitleId(9), "Report");
    EXPECT_STREQ(GetReportTitleId(8), "VPN Usage Report");
}

}  // namespace
