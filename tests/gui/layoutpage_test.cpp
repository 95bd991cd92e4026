// The layout page's logic: page size codes, the font's prefix search, the
// font size spin, the language, the logo file dialogs and the write-back of
// the texts.

#include "fakes/FakePorts.h"
#include "gui/logic/DeliveryPage.h"
#include "gui/logic/LayoutPage.h"
#include "gui/logic/Texts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <map>
#include <set>
#include <utility>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace guitest;

// A spin with the up-down control's rules: the step is announced first, then
// the position moves within the range.
class FakeSpin final : public FakeWindow, public ISpinButton {
public:
    // Changing the range leaves the position alone, so one outside the new range stays until the
    // next SetPos clamps it. The lowest value must not exceed the highest, because std::clamp is
    // undefined otherwise.
    void SetRange(int lowest, int highest) override {
        m_lowest = lowest;
        m_highest = highest;
    }
    void SetPos(int position) override { m_pos = std::clamp(position, m_lowest, m_highest); }
    int GetPos() const override { return m_pos; }
    void BindSpinEvents(ISpinEvents* events) override { m_events = events; }
    // The listener gets the old position and the unclamped delta, even at a limit: a step up at 32
    // is announced as (32, +1), and only then does SetPos turn 33 back into 32. The page logic
    // therefore has to apply the limits itself before it stores a size.
    void Step(int delta) {
        if (m_events != nullptr) m_events->OnDeltaPos(m_pos, delta);
        SetPos(m_pos + delta);
    }

private:
    ISpinEvents* m_events = nullptr;
    int m_lowest = 0;
    // The range is 0 to 100 until SetRange is called. A page that did not narrow it would be
    // noticed, since a step up from 32 would leave the spin at 33.
    int m_highest = 100;
    int m_pos = 0;
};

struct RecordingShell final : IShell {
    // Stands for the user's reply in the file dialog. Empty means cancelled, and a value stays in
    // force for later calls until a test replaces it.
    std::optional<std::string> answer;
    // Filter and initial path of each file dialog, in call order. Cancelled dialogs are recorded
    // too, because the entry is added before the answer is returned.
    std::vector<std::pair<std::string, std::string>> asked;
    std::optional<std::string> ChooseFolder(const std::string&, const std::string&) override { return std::nullopt; }
    std::optional<std::string> ChooseFile(const std::string& filter, const std::string& initial) override {
        asked.emplace_back(filter, initial);
        return answer;
    }
    bool OpenInTerminal(const std::vector<std::string>&) override { return false; }
};

// Faces as the font table would offer them: several begin alike.
const std::vector<std::string> kFaces{"Arial", "Arial Unicode MS", "Calibri", "MS Gothic", "Arial Narrow"};

class LayoutPageTest : public ::testing::Test {
protected:
    // The page is shown explicitly, so that finding it hidden after a null item is loaded is the
    // work of the logic.
    LayoutPageTest() {
        logic.Init();
        page.Show(true);
    }
    // The counter is reset after loading, so it counts only what the test does next. This also
    // hides notifications sent by the load itself; a test about those has to call LoadConfigItem
    // directly. The logic writes later edits into the item passed here, so the item must be alive
    // for as long as the test works the controls.
    void Load(CCustomizationConfigItem& item) {
        logic.LoadConfigItem(&item);
        modified = 0;
    }
    // Compares the whole text and the case, unlike the prefix search under test, so a test picks
    // exactly the entry it names. Returns -1 when there is none.
    int Find(const FakeComboBox& box, const std::string& text) {
        for (int i = 0; i < box.GetCount(); ++i) {
            if (box.GetLBText(i) == text) return i;
        }
        return -1;
    }

    // The controls, the shell and the counter are declared before the logic that is built on them.
    // Members are constructed in this order and destroyed in reverse, so the logic goes first.
    FakeTextEdit title, frontLogo, headerLogo, fontSize;
    FakeButton frontLogoButton, headerLogoButton;
    FakeComboBox pageSize, font, language;
    FakeSpin spin;
    FakeWindow page;
    FakeHeaderBand header;
    RecordingShell shell;
    int modified = 0;
    // The controls are matched by position. Several have the same type, so exchanging the page
    // size and font boxes, for example, would still compile and connect them to the wrong
    // settings.
    CLayoutPageLogic logic{{title, frontLogo, frontLogoButton, headerLogo, headerLogoButton, pageSize, font, fontSize,
                            spin, language},
                           page,
                           header,
                           shell,
                           kFaces,
                           [this] { ++modified; }};
};

// The search takes an entry that begins with the given text, not the other way round: "Arial
// Unicode MS Bold" finds nothing, although "Arial Unicode MS" is the start of it.
TEST(LayoutFontSearchTest, PrefixSearchStartsAfterTheGivenEntryAndWraps) {
    const std::vector<std::string> entries{"Arial", "Calibri", "Arial Unicode MS", "Courier", "arial narrow"};
    const struct {
        // The entry before the first one examined. From 2, the search for "Arial" passes "Courier"
        // at 3 and stops at "arial narrow" at 4; from 4 it goes on at 0.
        int start;
        const char* prefix;
        int found;
    } cases[] = {
        {0, "Arial", 2},      // entry 0 matches too, but the search begins at entry 1
        {0, "ARIAL N", 4},    // case is ignored
        {0, "Calibri", 1},
        {0, "Cour", 3},
        {2, "Arial", 4},
        {4, "Arial", 0},      // wraps to the top
        {0, "Times", -1},
        {0, "Arial Unicode MS Bold", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(FindPrefixEntry(entries, c.start, c.prefix), c.found) << c.prefix;
    EXPECT_EQ(FindPrefixEntry({"Arial"}, 0, "Arial"), 0) << "a single match on the first entry is found last";
    // With no entries there is nothing to wrap around to, and the search must still end with -1.
    EXPECT_EQ(FindPrefixEntry({}, 0, "Arial"), -1);
}

// Five faces and twelve base fonts make 17 entries: the faces at 0 to 4, "Courier" at 5 and
// "Times-BoldItalic" at 16. The faces keep the order given, unsorted, and that order decides which
// entry a prefix finds first.
TEST_F(LayoutPageTest, TheFontListIsTheAvailableFacesThenTheBaseFonts) {
    ASSERT_EQ(font.GetCount(), static_cast<int>(kFaces.size() + 12));
    for (std::size_t i = 0; i < kFaces.size(); ++i) EXPECT_EQ(font.GetLBText(static_cast<int>(i)), kFaces[i]);
    EXPECT_EQ(font.GetLBText(static_cast<int>(kFaces.size())), "Courier");
    EXPECT_EQ(font.GetLBText(font.GetCount() - 1), "Times-BoldItalic");
}

// The box may show another font than the item holds: "Arial" selects "Arial Unicode MS", because
// the search starts after entry 0. Loading must therefore not write the selection back, or merely
// opening a layout would change its font.
TEST_F(LayoutPageTest, LoadingSelectsTheFontByPrefixAndKeepsTheBoxWithoutAMatch) {
    const struct {
        const char* fontName;
        const char* shown;
    } cases[] = {
        {"Arial", "Arial Unicode MS"},  // the first match after the first entry
        {"arial n", "Arial Narrow"},
        {"Calibri", "Calibri"},
        {"Helvetica-Bold", "Helvetica-Bold"},
        {"Wingdings", "Helvetica-Bold"},  // no entry: the previous selection stays
    };
    // The order of the cases matters: "Wingdings" expects the selection that "Helvetica-Bold" left
    // behind in the same box.
    for (const auto& c : cases) {
        CCustomizationConfigItem item;
        item.SetFontName(CBasicString(c.fontName));
        Load(item);
        EXPECT_EQ(font.GetText(), c.shown) << c.fontName;
        EXPECT_EQ(std::string(item.GetFontName().CStr()), c.fontName) << "loading stores nothing";
    }
    CCustomizationConfigItem item;
    Load(item);
    // A choice made in the box, unlike a load, does store the entry's text in the item and reports
    // one change.
    font.Choose(Find(font, "Times-Roman"));
    EXPECT_EQ(std::string(item.GetFontName().CStr()), "Times-Roman");
    EXPECT_EQ(modified, 1);
}

TEST_F(LayoutPageTest, PageSizeEntriesCarryTheLibraryCodes) {
    CCustomizationConfigItem item;
    item.SetPageSize(3);
    Load(item);
    EXPECT_EQ(pageSize.GetText(), "A4");
    const struct {
        const char* chosen;
        int32_t code;
    } cases[] = {{"Letter", 0}, {"Legal", 1}, {"A4", 3}};
    // Each choice differs from the one before (A4, then Letter, Legal and A4 again), which gives
    // the three changes counted below.
    for (const auto& c : cases) {
        pageSize.Choose(Find(pageSize, c.chosen));
        EXPECT_EQ(item.GetPageSize(), c.code) << c.chosen;
    }
    EXPECT_EQ(modified, 3);
    // A code without an entry keeps the box where it was, and the item its code.
    CCustomizationConfigItem odd;
    odd.SetPageSize(7);
    Load(odd);
    // A4 is simply what the loop chose last; it is not a default for unknown codes.
    EXPECT_EQ(pageSize.GetText(), "A4");
    EXPECT_EQ(odd.GetPageSize(), 7);
    CCustomizationConfigItem legal;
    legal.SetPageSize(1);
    // A known code moves the box again, so the unknown one before it has no lasting effect.
    Load(legal);
    EXPECT_EQ(pageSize.GetText(), "Legal");
}

// The limits are checked in three places that must agree after a step: the item, the edit's text
// and the spin's own position. At 32, a step up leaves all three at 32 and reports no change.
TEST_F(LayoutPageTest, TheSpinStepsTheFontSizeWithin6And32) {
    const struct {
        int32_t size;
        int delta;
        int32_t after;
    } cases[] = {
        {10, +1, 11},
        {10, -1, 9},
        {32, +1, 32},
        {6, -1, 6},
        {31, +1, 32},
        {7, -1, 6},
    };
    for (const auto& c : cases) {
        CCustomizationConfigItem item;
        item.SetFontSize(c.size);
        Load(item);
        EXPECT_EQ(fontSize.GetText(), std::to_string(c.size));
        spin.Step(c.delta);
        EXPECT_EQ(item.GetFontSize(), c.after) << c.size << " " << c.delta;
        EXPECT_EQ(fontSize.GetText(), std::to_string(c.after));
        EXPECT_EQ(spin.GetPos(), c.after);
        // A step against a limit changes nothing.
        EXPECT_EQ(modified, c.after != c.size ? 1 : 0);
    }
    // The edit is the spin's buddy: read only.
    EXPECT_FALSE(fontSize.Type("1"));
}

// The comparison is exact, so a different case or an added region such as "ja-JP" falls back to
// English, as do an empty value and other languages.
TEST_F(LayoutPageTest, LanguageIsJapaneseOnlyForExactlyJa) {
    const struct {
        const char* stored;
        const char* shown;
    } cases[] = {{"ja", "Japanese"}, {"en", "English"}, {"JA", "English"}, {"ja-JP", "English"}, {"", "English"},
                 {"de", "English"}};
    for (const auto& c : cases) {
        CCustomizationConfigItem item;
        item.SetLanguage(c.stored);
        Load(item);
        EXPECT_EQ(language.GetText(), c.shown) << c.stored;
    }
    CCustomizationConfigItem item;
    item.SetLanguage("ja-JP");
    Load(item);
    // The box already shows English for "ja-JP", yet choosing English still stores "en" and counts
    // as a change. Together with the Japanese choice that makes two.
    language.Choose(Find(language, "English"));
    EXPECT_EQ(item.GetLanguage(), "en");
    language.Choose(Find(language, "Japanese"));
    EXPECT_EQ(item.GetLanguage(), "ja");
    EXPECT_EQ(modified, 2);
}

TEST_F(LayoutPageTest, LogoDialogsStoreTheChosenFileAndCancellingChangesNothing) {
    CCustomizationConfigItem item;
    item.SetTitleImage(CBasicString("/srv/logo.png"));
    Load(item);
    // No answer has been set yet, so this dialog is cancelled: the path stays and no change is
    // reported.
    logic.OnFrontLogoButton();
    ASSERT_EQ(shell.asked.size(), 1u);
    EXPECT_EQ(shell.asked[0].first, "Supported Images (*.png)|*.png");
    EXPECT_EQ(shell.asked[0].second, "/srv/logo.png") << "the dialog opens on the current file";
    EXPECT_EQ(frontLogo.GetText(), "/srv/logo.png");
    EXPECT_EQ(modified, 0);
    shell.answer = "/srv/ロゴ/header.png";
    // The header logo is kept as the item's logo image and the front logo as its title image. The
    // checks below read both, so that a choice stored in the wrong one is noticed.
    logic.OnHeaderLogoButton();
    EXPECT_EQ(headerLogo.GetText(), "/srv/ロゴ/header.png");
    EXPECT_EQ(std::string(item.GetLogoImage().CStr()), "/srv/ロゴ/header.png");
    EXPECT_EQ(std::string(item.GetTitleImage().CStr()), "/srv/logo.png");
    // How many notifications one choice causes is left open; at least one is required.
    EXPECT_GE(modified, 1);
}

// A chosen path longer than the store reads back would be gone after the
// next start; the choice is taken as a cancel.
TEST_F(LayoutPageTest, AChosenLogoPathTheStoreCannotKeepChangesNothing) {
    // The front logo's limit is used to build the paths for both buttons, so the expectations hold
    // only while the header logo's limit gives the same verdicts.
    const std::size_t limit = LimitOf(EField::LayoutTitleImage).limit;
    // The first path is exactly at the limit: one slash, limit - 5 letters and four characters of
    // ".png". The second is one longer and must be refused. The third is over the limit as well,
    // with characters outside ASCII in the middle, and must be refused whole, not cut.
    const struct {
        std::string path;
        bool stored;
    } cases[] = {
        {"/" + std::string(limit - 5, 'a') + ".png", true},
        {"/" + std::string(limit - 4, 'a') + ".png", false},
        {"/" + std::string(limit / 2, 'a') + "/ロゴ/" + std::string(limit / 2, 'b') + ".png", false},
    };
    for (const auto& c : cases) {
        CCustomizationConfigItem item;
        item.SetTitleImage(CBasicString("/srv/logo.png"));
        item.SetLogoImage(CBasicString("/srv/band.png"));
        Load(item);
        shell.answer = c.path;
        logic.OnFrontLogoButton();
        logic.OnHeaderLogoButton();
        const std::string front = c.stored ? c.path : "/srv/logo.png";
        const std::string band = c.stored ? c.path : "/srv/band.png";
        EXPECT_EQ(frontLogo.GetText(), front) << c.path.size();
        EXPECT_EQ(std::string(item.GetTitleImage().CStr()), front) << c.path.size();
        EXPECT_EQ(headerLogo.GetText(), band) << c.path.size();
        EXPECT_EQ(std::string(item.GetLogoImage().CStr()), band) << c.path.size();
        // One counter serves both buttons. For a refused path it must stay at zero, so neither
        // button may report a change.
        EXPECT_EQ(modified > 0, c.stored) << c.path.size();
    }
}

TEST_F(LayoutPageTest, TextsAreStoredOnEveryChangeAndLoadingChangesNothing) {
    CCustomizationConfigItem first;
    first.SetReportTitle(CBasicString("Weekly"));
    Load(first);
    CCustomizationConfigItem item;
    item.SetReportTitle(CBasicString("月次報告"));
    // Called directly instead of through Load, which would reset the counter and hide a change
    // reported while loading.
    logic.LoadConfigItem(&item);
    EXPECT_EQ(title.GetText(), "月次報告");
    // The first item was still the current one when the new title arrived. Had the edit's change
    // been written back during the load, "Weekly" would have been overwritten here.
    EXPECT_EQ(std::string(first.GetReportTitle().CStr()), "Weekly");
    EXPECT_EQ(std::string(item.GetReportTitle().CStr()), "月次報告");
    EXPECT_EQ(modified, 0) << "showing another layout is no change";
    modified = 0;
    ASSERT_TRUE(title.Type(" 2026"));
    EXPECT_EQ(std::string(item.GetReportTitle().CStr()), "月次報告 2026");
    EXPECT_EQ(modified, 1);
    // Emptied first so that the whole limit is available: 259 units are accepted in one go and the
    // next one is refused.
    title.SetText("");
    EXPECT_TRUE(title.Type(std::string(259, 't')));
    EXPECT_FALSE(title.Type("t")) << "the store reads 259 units back";
    // A null item is allowed and means that nothing is selected: the header says so and the page
    // is hidden.
    logic.LoadConfigItem(nullptr);
    EXPECT_EQ(header.GetText(), "[No Template selected]");
    EXPECT_FALSE(page.IsVisible());
}

// In a client 500 wide the controls end at x = 483: the title is 137 + 346, the logo button 453 +
// 30 and the spin 465 + 18. An edit with a button or spin gives up exactly that width, so the two
// meet without a gap.
TEST(LayoutLayoutTest, FieldsEndTenPixelsShortOfTheRightAndButtonsSitThere) {
    const auto sizeOf = [](int id) -> CtlSize {
        if (id == kLayFrontLogoButton || id == kLayHeaderLogoButton) return {30, 28};
        if (id == kLaySpin) return {18, 26};
        return {60, 22};
    };
    const auto rects = LayoutPageLayout({500, 300}, sizeOf);
    EXPECT_EQ(rects.at(kLayTitleLabel), (CtlRect{7, 25, 100, 22}));
    EXPECT_EQ(rects.at(kLayTitle), (CtlRect{137, 25, 346, 22}));
    EXPECT_EQ(rects.at(kLayFrontLogoButton), (CtlRect{453, 58, 30, 28}));
    EXPECT_EQ(rects.at(kLayFrontLogo), (CtlRect{137, 58, 316, 22}));
    // The button's row is taller than the pitch leaves room for.
    EXPECT_EQ(rects.at(kLayHeaderLogo), (CtlRect{137, 92, 316, 22}));
    // Rows are 33 apart, but a logo button 28 high stretches its row to 34, which moves the header
    // logo from 91 to 92. The three rows from there to here take 34 + 33 + 33 = 100, hence 192.
    // The spin's 26 pixels still fit the normal pitch.
    EXPECT_EQ(rects.at(kLaySpin), (CtlRect{465, 192, 18, 26}));
    EXPECT_EQ(rects.at(kLayFontSize), (CtlRect{137, 192, 328, 22}));
    EXPECT_EQ(rects.at(kLayLanguage), (CtlRect{137, 225, 346, 22}));
    // A label whose text is wider than 100 takes what it needs, short of the field.
    const auto wide = LayoutPageLayout({500, 300}, [](int id) -> CtlSize {
        return id == kLayFrontLogoLabel ? CtlSize{112, 17} : id == kLayTitleLabel ? CtlSize{160, 17} : CtlSize{60, 17};
    });
    EXPECT_EQ(wide.at(kLayFrontLogoLabel).width, 112);
    // The label asks for 160 but starts at 7 and must end before the field at 137. It is cut to
    // 125 and ends at 132, which leaves five pixels between them.
    EXPECT_EQ(wide.at(kLayTitleLabel).width, 125);
    EXPECT_EQ(wide.at(kLayFontLabel).width, 100);
}

// With the toolkit's taller controls (GTK's drop-downs and edits are 34
// pixels high) no two controls of the page touch, and every label is centred
// on its row; the same holds for the delivery page (e-mail and file fields
// are never shown together).
TEST(EditorPageLayoutTest, TallControlsNeitherTouchNorLeaveTheirLabelsBehind) {
    // Gives labels 17 pixels and other controls 34. A new label has to be added to this list, or
    // it is measured like a field and the centring check loses its meaning.
    const auto tall = [](int id) -> CtlSize {
        if (id == kLayFrontLogoButton || id == kLayHeaderLogoButton || id == kDlvBrowse) return {30, 34};
        if (id == kLaySpin) return {80, 34};
        const bool label = id == kLayTitleLabel || id == kLayFrontLogoLabel || id == kLayHeaderLogoLabel ||
                           id == kLayPageSizeLabel || id == kLayFontLabel || id == kLayFontSizeLabel ||
                           id == kLayLanguageLabel || id == kDlvTypeLabel || id == kDlvFilenameLabel ||
                           id == kDlvSenderLabel || id == kDlvFolderLabel || id == kDlvRecipientsLabel ||
                           id == kDlvSubjectLabel || id == kDlvEmailTextLabel || id == kDlvServerLabel ||
                           id == kDlvPortLabel || id == kDlvUserNameLabel || id == kDlvPasswordLabel;
        return label ? CtlSize{60, 17} : CtlSize{100, 34};
    };
    const std::set<int> fileOnly{kDlvFilename, kDlvFilenameLabel, kDlvFolder, kDlvFolderLabel, kDlvBrowse};
    // An edit and the button or spin at its end make one control.
    const std::set<std::pair<int, int>> joined{{kLayFrontLogo, kLayFrontLogoButton},
                                               {kLayHeaderLogo, kLayHeaderLogoButton},
                                               {kLayFontSize, kLaySpin},
                                               {kDlvFolder, kDlvBrowse}};
    struct Page {
        const char* name;
        std::map<int, CtlRect> rects;
        // Pairs whose vertical centres are compared. The e-mail text label is measured as a label
        // above but has no pair here.
        std::vector<std::pair<int, int>> labelled;  // label, field
    };
    const Page pages[] = {
        {"layout", LayoutPageLayout({600, 400}, tall),
         {{kLayTitleLabel, kLayTitle}, {kLayFrontLogoLabel, kLayFrontLogo}, {kLayHeaderLogoLabel, kLayHeaderLogo},
          {kLayPageSizeLabel, kLayPageSize}, {kLayFontLabel, kLayFont}, {kLayFontSizeLabel, kLayFontSize},
          {kLayLanguageLabel, kLayLanguage}}},
        {"delivery", DeliveryPageLayout({600, 460}, tall),
         {{kDlvTypeLabel, kDlvType}, {kDlvFilenameLabel, kDlvFilename}, {kDlvSenderLabel, kDlvSender},
          {kDlvFolderLabel, kDlvFolder}, {kDlvRecipientsLabel, kDlvRecipients}, {kDlvSubjectLabel, kDlvSubject},
          {kDlvServerLabel, kDlvServer}, {kDlvPortLabel, kDlvPort}, {kDlvUserNameLabel, kDlvUserName},
          {kDlvPasswordLabel, kDlvPassword}}},
    };
    for (const Page& page : pages) {
        SCOPED_TRACE(page.name);
        for (auto a = page.rects.begin(); a != page.rects.end(); ++a) {
            // Starting after the first control compares each pair once and no control with itself.
            for (auto b = std::next(a); b != page.rects.end(); ++b) {
                // Skips a pair when exactly one of the two belongs to the file fields; two file
                // fields, or two other controls, are still compared.
                if (fileOnly.count(a->first) != fileOnly.count(b->first)) continue;
                // The map runs by ascending id, so which control of a joined pair comes first
                // depends on the id values. Both orders are looked up for that reason.
                if (joined.count({a->first, b->first}) != 0 || joined.count({b->first, a->first}) != 0) continue;
                const CtlRect& r = a->second;
                const CtlRect& q = b->second;
                // Touching counts: a shared edge shows as one line.
                const bool apart = r.Right() < q.x || q.Right() < r.x || r.y + r.height < q.y || q.y + q.height < r.y;
                // The comparisons are strict: a control that ends at 100 and one that starts at
                // 100 fail, while a start at 101 passes.
                EXPECT_TRUE(apart) << "controls " << a->first << " and " << b->first;
            }
        }
        for (const auto& [label, field] : page.labelled) {
            const CtlRect& l = page.rects.at(label);
            const CtlRect& f = page.rects.at(field);
            // Twice the centre is compared, which avoids halves; a difference of 2 is one pixel. A
            // field 34 high at y = 25 gives 84, and a label 17 high gives 83 at y = 33 or 85 at y
            // = 34, so both roundings pass.
            EXPECT_LE(std::abs((2 * l.y + l.height) - (2 * f.y + f.height)), 2) << "label " << label;
        }
    }
}

}  // namespace
