// The input limits: what a field may hold, counted as the store counts, and
// that a field filled to its limit survives a save and a new read.

#include "GuiTestStore.h"
#include "fakes/FakePorts.h"
#include "gui/logic/InputLimits.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace guitest;

const std::string kJapanese = "日本語";  // 3 characters, 1 unit and 3 bytes each
const std::string kOutsideBmp = "𠮷";   // 1 character, 2 units, 4 bytes

// Joins whole pieces, so no character is ever cut in the middle of its bytes. Zero times gives an
// empty text.
std::string Repeat(const std::string& piece, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) text += piece;
    return text;
}

// The text is a std::string and not a C string, because one of the cases holds a NUL in the
// middle.
struct FitCase {
    const char* name;
    EField field;
    std::string text;
    bool fits;
};

TEST(InputLimits, TextsCountUtf16UnitsAndCredentialsBytes) {
    // Most limits appear as a pair, the longest text that fits and the first that does not.
    // Outside the BMP, 129 characters make 258 units, and one ASCII letter fills the last of the
    // 259. For credentials, 81 characters of 3 bytes plus "ab" make 245 bytes. The NUL case passes
    // its length of 3 explicitly, since otherwise the text would end after "a" and would fit. Line
    // breaks are allowed in the e-mail text but not in the subject.
    const std::vector<FitCase> cases = {
        {"text of 259 ASCII", EField::ApplianceAddress, std::string(259, 'a'), true},
        {"text of 260 ASCII", EField::ApplianceAddress, std::string(260, 'a'), false},
        {"text of 259 Japanese", EField::LayoutReportTitle, Repeat("日", 259), true},
        {"text of 260 Japanese", EField::LayoutReportTitle, Repeat("日", 260), false},
        // 130 characters but 260 units: a code-point count would let it pass.
        {"text of 130 outside the BMP", EField::DeliveryDirectory, Repeat(kOutsideBmp, 130), false},
        {"text of 129 outside the BMP and one ASCII", EField::DeliveryDirectory, Repeat(kOutsideBmp, 129) + "a", true},
        {"file name of 100", EField::DeliveryFilename, Repeat("日", 100), true},
        {"file name of 101", EField::DeliveryFilename, Repeat("日", 101), false},
        {"e-mail text of 16382", EField::DeliveryEmailText, std::string(16382, 'x'), true},
        {"e-mail text of 16383", EField::DeliveryEmailText, std::string(16383, 'x'), false},
        {"e-mail subject of 16382", EField::DeliveryEmailSubject, Repeat("日", 16382), true},
        {"e-mail subject of 16383", EField::DeliveryEmailSubject, Repeat("日", 16383), false},
        {"AD server of 511", EField::ADServerAddress, std::string(511, 'd'), true},
        {"AD server of 512", EField::ADServerAddress, std::string(512, 'd'), false},
        {"AD server Description of 511", EField::ADServerDescription, Repeat("日", 511), true},
        // 82 units but 246 bytes: credentials count bytes.
        {"credential of 245 bytes", EField::AppliancePassword, Repeat("日", 81) + "ab", true},
        {"credential of 246 bytes", EField::AppliancePassword, Repeat("日", 82), false},
        {"credential of 245 ASCII", EField::ADServerUsername, std::string(245, 'u'), true},
        {"credential of 246 ASCII", EField::DeliverySMTPPassword, std::string(246, 'p'), false},
        {"time of 5", EField::ScheduleTime, "12:30", true},
        {"time of 6", EField::ScheduleTime, "12:300", false},
        {"day of 2", EField::ScheduleDay, "31", true},
        {"day of 3", EField::ScheduleDay, "310", false},
        {"span of 3", EField::TimeSpanCount, "365", true},
        {"offset of 4", EField::TimeSpanOffset, "1000", false},
        {"LF in a single-line text", EField::ApplianceDescription, "a\nb", false},
        {"CR in a credential", EField::ApplianceUsername, "admin\r", false},
        {"NUL in a text", EField::DeliverySender, std::string("a\0b", 3), false},
        {"line breaks in the e-mail text", EField::DeliveryEmailText, "Hello,\r\nthe report.\r\n", true},
        {"LF in the e-mail subject", EField::DeliveryEmailSubject, "Report\nBcc: x", false},
        {"empty text", EField::DocumentDescription, "", true},
    };
    for (const FitCase& c : cases) {
        // EXPECT with the name of the case, so one wrong limit does not hide the others.
        EXPECT_EQ(FitsField(c.field, c.text), c.fits) << c.name;
    }
}

// A field of a configuration item as the store keeps it.
struct StoredField {
    EField field;
    // Both functions find their item anew in the configuration they are given, so the same entry
    // can write to one configuration and read from another.
    std::function<void(CConfiguration&, const std::string&)> set;
    std::function<std::string(const CConfiguration&)> get;
};

constexpr int32_t kGroupId = 65535;
constexpr int32_t kRiskReportId = 500;
constexpr int32_t kUserReportId = 501;

// Copies the full stored length instead of stopping at the first NUL, so stray bytes after a NUL
// would show up in the comparison.
std::string Text(const CBasicString& text) { return std::string(text.CStr(), static_cast<std::size_t>(text.Length())); }

// The setters for credentials return a status, the other setters used here do not. A failure is
// recorded as fatal, but ASSERT leaves only this helper; the calling setter and the test go on.
void Ok(const CStatus& status) { ASSERT_TRUE(status.IsOk()) << status.Text().CStr(); }

std::vector<StoredField> StoredFields() {
    // The explicit reference return types matter: without them the lambdas would return copies and
    // the setters would change nothing in the configuration. A const configuration still gives a
    // changeable item, because its maps hold pointers. at() throws when the item is missing, so
    // the test has to insert the group and both reports before it uses these.
    auto appliance = [](const CConfiguration& c) -> CApplianceConfigItem& { return *c.m_appliances.at(0); };
    auto layout = [](const CConfiguration& c) -> CCustomizationConfigItem& { return *c.m_layouts.at(0); };
    auto delivery = [](const CConfiguration& c) -> CDeliveryConfigItem& { return *c.m_deliveries.at(0); };
    auto report = [](const CConfiguration& c) -> CReportConfigItem& { return *c.m_reports.at(kRiskReportId); };
    // A second report, since the filter texts and the ReportPrepBy and ReportPrepFor texts are
    // kept for different categories and one item could not hold them all.
    auto filtered = [](const CConfiguration& c) -> CReportConfigItem& { return *c.m_reports.at(kUserReportId); };
    auto server = [](const CConfiguration& c) -> CADServerConfigItem& { return *c.m_adServers.at(0); };
    auto group = [](const CConfiguration& c) -> CConsolidationConfigItem& { return *c.m_consolidations.at(kGroupId); };
    auto document = [](const CConfiguration& c) -> CDocumentConfigItem& { return *c.m_documents.at(0); };
    // The table outlives this function, so each entry captures the lambdas above by value;
    // captured by reference they would dangle after the return. An entry missing here is noticed
    // by the count at the start of the store test.
    return {
        {EField::ApplianceDescription, [=](auto& c, auto& t) { appliance(c).SetDescription(t.c_str()); },
         [=](auto& c) { return Text(appliance(c).GetDescription()); }},
        {EField::ApplianceAddress, [=](auto& c, auto& t) { appliance(c).SetAddress(t.c_str()); },
         [=](auto& c) { return Text(appliance(c).GetAddress()); }},
        {EField::ApplianceUsername, [=](auto& c, auto& t) { Ok(appliance(c).SetUsername(t.c_str())); },
         [=](auto& c) { return Text(appliance(c).GetUsername()); }},
        {EField::AppliancePassword, [=](auto& c, auto& t) { Ok(appliance(c).SetPassword(t.c_str())); },
         [=](auto& c) { return Text(appliance(c).GetPassword()); }},
        {EField::ConsolidationDescription, [=](auto& c, auto& t) { group(c).SetDescription(t.c_str()); },
         [=](auto& c) { return Text(group(c).GetDescription()); }},
        {EField::LayoutDescription, [=](auto& c, auto& t) { layout(c).SetDescription(t.c_str()); },
         [=](auto& c) { return Text(layout(c).GetDescription()); }},
        {EField::LayoutReportTitle, [=](auto& c, auto& t) { layout(c).SetReportTitle(t.c_str()); },
         [=](auto& c) { return Text(layout(c).GetReportTitle()); }},
        {EField::LayoutTitleImage, [=](auto& c, auto& t) { layout(c).SetTitleImage(t.c_str()); },
         [=](auto& c) { return Text(layout(c).GetTitleImage()); }},
        {EField::LayoutLogoImage, [=](auto& c, auto& t) { layout(c).SetLogoImage(t.c_str()); },
         [=](auto& c) { return Text(layout(c).GetLogoImage()); }},
        {EField::DeliveryDescription, [=](auto& c, auto& t) { delivery(c).SetDescription(t.c_str()); },
         [=](auto& c) { return Text(delivery(c).GetDescription()); }},
        {EField::DeliveryFilename, [=](auto& c, auto& t) { delivery(c).SetFilename(t.c_str()); },
         [=](auto& c) { return Text(delivery(c).GetFilename()); }},
        {EField::DeliveryDirectory, [=](auto& c, auto& t) { delivery(c).SetDirectory(t.c_str()); },
         [=](auto& c) { return Text(delivery(c).GetDirectory()); }},
        {EField::DeliverySender, [=](auto& c, auto& t) { delivery(c).SetSender(t.c_str()); },
         [=](auto& c) { return Text(delivery(c).GetSender()); }},
        {EField::DeliveryReceivers, [=](auto& c, auto& t) { delivery(c).SetReceivers(t.c_str()); },
         [=](auto& c) { return Text(delivery(c).GetReceivers()); }},
        {EField::DeliveryEmailText, [=](auto& c, auto& t) { delivery(c).SetEmailText(t.c_str()); },
         [=](auto& c) { return Text(delivery(c).GetEmailText()); }},
        {EField::DeliveryEmailSubject, [=](auto& c, auto& t) { delivery(c).SetEmailSubject(t); },
         [=](auto& c) { return delivery(c).GetEmailSubject(); }},
        {EField::DeliverySMTPServerAddress, [=](auto& c, auto& t) { delivery(c).SetSMTPServerAddress(t.c_str()); },
         [=](auto& c) { return Text(delivery(c).GetSMTPServerAddress()); }},
        {EField::DeliverySMTPUsername, [=](auto& c, auto& t) { Ok(delivery(c).SetSMTPUsername(t.c_str())); },
         [=](auto& c) { return Text(delivery(c).GetSMTPUsername()); }},
        {EField::DeliverySMTPPassword, [=](auto& c, auto& t) { Ok(delivery(c).SetSMTPPassword(t.c_str())); },
         [=](auto& c) { return Text(delivery(c).GetSMTPPassword()); }},
        {EField::ReportDescription, [=](auto& c, auto& t) { report(c).SetDescription(t.c_str()); },
         [=](auto& c) { return Text(report(c).GetDescription()); }},
        {EField::ReportFilterString, [=](auto& c, auto& t) { filtered(c).SetFilterString(t); },
         [=](auto& c) { return filtered(c).GetFilterString(); }},
        {EField::ReportFilterExcludeString, [=](auto& c, auto& t) { filtered(c).SetFilterExcludeString(t); },
         [=](auto& c) { return filtered(c).GetFilterExcludeString(); }},
        {EField::ReportPrepBy, [=](auto& c, auto& t) { report(c).SetReportPrepBy(t); },
         [=](auto& c) { return report(c).GetReportPrepBy(); }},
        {EField::ReportPrepFor, [=](auto& c, auto& t) { report(c).SetReportPrepFor(t); },
         [=](auto& c) { return report(c).GetReportPrepFor(); }},
        {EField::ADServerDescription, [=](auto& c, auto& t) { server(c).SetDescription(t.c_str()); },
         [=](auto& c) { return Text(server(c).GetDescription()); }},
        {EField::ADServerAddress, [=](auto& c, auto& t) { server(c).SetADServer(t); },
         [=](auto& c) { return server(c).GetADServer(); }},
        {EField::ADServerUsername, [=](auto& c, auto& t) { Ok(server(c).SetUsername(t)); },
         [=](auto& c) { return server(c).GetUsername(); }},
        {EField::ADServerPassword, [=](auto& c, auto& t) { Ok(server(c).SetPassword(t)); },
         [=](auto& c) { return server(c).GetPassword(); }},
        {EField::DocumentDescription, [=](auto& c, auto& t) { document(c).SetDescription(t.c_str()); },
         [=](auto& c) { return Text(document(c).GetDescription()); }},
    };
}

// `piece` repeated as often as it fits, then ASCII up to the limit exactly.
std::string FillToLimit(EField field, const std::string& piece) {
    // The division rounds down and the rest is filled with "x". For a limit of 259 units, the
    // piece of 2 units fits 129 times, which makes 258, and one "x" follows. For 245 bytes, the
    // piece of 9 bytes fits 27 times, which makes 243, and two follow. If the limit is smaller
    // than the piece, the text is ASCII alone.
    const FieldLimit& limit = LimitOf(field);
    std::string text = Repeat(piece, limit.limit / TextLength(piece, limit.unit));
    text.append(limit.limit - TextLength(text, limit.unit), 'x');
    return text;
}

// Has a name of its own because googletest does not let TEST and TEST_F share a suite name, and
// InputLimits is already used with TEST.
class InputLimitsStoreTest : public regtest::RegistryTest {};

TEST_F(InputLimitsStoreTest, EveryStoredFieldAtItsLimitIsReadBackByteForByte) {
    const std::vector<StoredField> fields = StoredFields();
    // Every stored text of the table is covered here.
    std::size_t stored = 0;
    // Counts the fields that the table of limits says are free texts, plus the file name, which is
    // stored although its kind is Fixed. A new limit without an entry in StoredFields() makes the
    // next check fail.
    for (const FieldLimit& limit : kFieldLimits) {
        if (limit.kind != EFieldKind::Fixed || limit.field == EField::DeliveryFilename) ++stored;
    }
    ASSERT_EQ(fields.size(), stored);

    // The two pieces strain different counts: the first takes 3 bytes for each unit, the second
    // needs two units for one character, which must not be torn apart on the way to the store and
    // back.
    for (const std::string& piece : {kJapanese, kOutsideBmp}) {
        SCOPED_TRACE(piece);
        // A new store for each round.
        const std::string file = m_folder + "/store-" + std::to_string(piece.size()) + ".sqlite";
        // The variable has to be set before the store is reopened, so that the new file is used.
        // The byte length of the piece, 9 or 4, keeps the two file names apart.
        setenv("TABULON_REGISTRY", file.c_str(), 1);
        winreg::testing::ReopenStore();
        CRegistryConfigStore store(TestKeys());
        // The first read of the new file already brings the items with key 0 that the table relies
        // on; only the group and the two reports are added by hand.
        auto configuration = store.Read();
        auto group = std::make_unique<CConsolidationConfigItem>();
        // The group gets a plain pointer to an appliance that the configuration goes on owning.
        group->AddAppliance(configuration->m_appliances.at(0).get());
        ASSERT_TRUE(CConfiguration::Insert(configuration->m_consolidations, kGroupId, std::move(group)));
        auto risk = std::make_unique<CReportConfigItem>();
        risk->SetCategory(6);  // the only category that keeps ReportPrepBy and ReportPrepFor
        ASSERT_TRUE(CConfiguration::Insert(configuration->m_reports, kRiskReportId, std::move(risk)));
        auto users = std::make_unique<CReportConfigItem>();
        users->SetCategory(2);  // user activity keeps both filters
        ASSERT_TRUE(CConfiguration::Insert(configuration->m_reports, kUserReportId, std::move(users)));

        std::vector<std::string> texts;
        // All fields are filled before the single write below, so the store has to take them at
        // their limits together. The texts are kept in the order of the fields for the comparison
        // afterwards.
        for (const StoredField& field : fields) {
            texts.push_back(FillToLimit(field.field, piece));
            const std::string& text = texts.back();
            const FieldLimit& limit = LimitOf(field.field);
            // This check and the next one guard the helper: a text that is too short, or one of
            // ASCII alone, would pass the store test without trying the limit with these
            // characters.
            ASSERT_EQ(TextLength(text, limit.unit), limit.limit) << limit.name;
            ASSERT_NE(text.find(piece), std::string::npos) << limit.name;
            field.set(*configuration, text);
        }
        ASSERT_TRUE(store.Write(*configuration));

        // Compares with a new read and not with the configuration in memory, which would still
        // hold the full texts even if the store had cut them.
        auto readBack = ReadBack();
        for (std::size_t i = 0; i < fields.size(); ++i) {
            // The index pairs each field with its text. EXPECT lets the loop go on, so every field
            // that was changed is reported by name.
            EXPECT_EQ(fields[i].get(*readBack), texts[i]) << LimitOf(fields[i].field).name;
        }
    }
}

TEST(InputLimits, TheEditRefusesOneUnitMore) {
    for (const FieldLimit& limit : kFieldLimits) {
        // Runs over the whole table, including the fields of kind Fixed. Some of those are shorter
        // than a piece and are then filled with "x" alone.
        for (const std::string& piece : {kJapanese, kOutsideBmp}) {
            SCOPED_TRACE(std::string(limit.name) + " with " + piece);
            FakeTextEdit edit;
            // The limit is set before anything is typed, since it is the typing that is checked
            // against it.
            edit.LimitToField(limit.field);
            const std::string full = FillToLimit(limit.field, piece);
            // The edit looks at length here and not at meaning: even the fields for a time or a
            // day accept these letters up to their limit.
            ASSERT_TRUE(edit.Type(full));
            EXPECT_FALSE(edit.Type("x"));
            // A character that takes several units or bytes is refused as a whole, never cut to
            // fit, and the text stays as it was.
            EXPECT_FALSE(edit.Type(kOutsideBmp));
            EXPECT_EQ(edit.GetText(), full);
        }
    }
}

TEST(InputLimits, SingleLineFieldsLoseLineBreaksFromAPaste) {
    FakeTextEdit subject;
    subject.LimitToField(EField::DeliveryEmailSubject);
    // The length of 17 is given because the literal holds a NUL: 7 letters, CR and LF, 6 letters,
    // the NUL and "!". The paste is accepted and loses these three characters, whereas FitsField()
    // refuses a subject that contains a line feed.
    EXPECT_TRUE(subject.Type(std::string("Monthly\r\nreport\0!", 17)));
    EXPECT_EQ(subject.GetText(), "Monthlyreport!");

    // The e-mail text is the counterpart: its line breaks are content and must come through
    // unchanged.
    FakeTextEdit body;
    body.LimitToField(EField::DeliveryEmailText);
    EXPECT_TRUE(body.Type("Dear admin,\r\nthe report."));
    EXPECT_EQ(body.GetText(), "Dear admin,\r\nthe report.");
}

}  // namespace
