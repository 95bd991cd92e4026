// Consolidation of raw statistics rows on arbitrary row texts, as appliances
// deliver them: the first byte picks the statistic, every further line is a
// row. Every table row made must hold the fields its table expects, each
// readable by the table's cell parser, and be numbered from 1 in order.

#include "pdf/renderers/AppIdReportRenderer.h"
#include "pdf/renderers/KVFListReportRenderer.h"
#include "report/IPSRulesTable.h"
#include "report/KVFReportDataItem.h"
#include "report/ReportData.h"
#include "transobj7/AppDB.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

std::shared_ptr<CT7AppDB> Database() {
    auto database = std::make_shared<CT7AppDB>();
    for (const char* line : {"1|0|0|0|0|0|App|5|2|1", "2|1|0|0|0|0|Child; app|7|3|1536"}) {
        CBasicString text(line);
        (void)database->ParseLine(text);
    }
    database->LinkHierarchy();
    return database;
}

// The header comes first, since rows are padded to it, and the index last, since it is built over
// the rows already added.
std::shared_ptr<IPSRulesTable> Rules() {
    auto rules = std::make_shared<IPSRulesTable>();
    rules->ParseHeader("Rule_ID|Name|Severity|Category|Reference");
    rules->AddRow("1|Rule; one|3|Cat|CVE-2020-1234");
    rules->BuildRuleIndex();
    return rules;
}

constexpr int kKinds[] = {5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 21, 22, 23, 24, 25, 41, 50, 59, 61, 62, 63, 64, 65};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // Built on the first non-empty input and shared by later ones. threats is handed over by
    // address, so it has to outlive each report.
    static const auto database = Database();
    static const auto rules = Rules();
    static MaliciousFileTable threats = {{"k", CMaliciousFileRecord{"k", "f", 1, "", 0, 0, "exe", 0, "a;b", "u", "o"}}};
    // The same byte drives every choice, so they aren't independent. Byte 50 (0x32) gives index 2
    // and so kind 7, an entry count of 1 (50 % 7), kReportDataTypeAppId, no database and, through
    // bit 0x20, ConsolidateCategoryRows.
    const int kind = kKinds[data[0] % (sizeof kKinds / sizeof kKinds[0])];
    CReportData report((data[0] & 0x80) != 0 ? kReportDataTypeSecurity : kReportDataTypeAppId);
    report.SetKind(kind);
    report.SetEntryCount(data[0] % 7);
    if ((data[0] & 0x40) != 0) report.SetApplicationDatabase(database, 1);
    report.SetIpsRulesTable(rules, 1);
    report.SetMaliciousFiles(&threats);
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    size_t start = 0;
    // The bound includes text.size(), so a lone first byte still gives one empty row, and a
    // closing newline adds an empty row at the end.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        auto row = std::make_shared<CKVFReportDataItem>();
        // c_str() hands over a plain C string, so a row ends at its first NUL.
        row->SetText(CBasicString(text.substr(start, end - start).c_str()));
        row->SetKind(kind);
        report.AddItem(row);
        start = end + 1;
    }
    Renderers::CAppIdReportRenderer renderer;
    if (kind == 7 && (data[0] & 0x20) != 0) {
        Renderers::ConsolidateCategoryRows(&report);
    } else {
        renderer.Consolidate(&report);
    }
    Renderers::CKVFListReportRenderer table;
    int number = 0;
    // Consolidation leaves its table rows in the report it was given, so the same item list is
    // read back here.
    for (const auto& row : report.Items()) {
        const auto& tableRow = static_cast<const CKVFReportDataItem&>(*row);
        const std::vector<CBasicString> fields = Renderers::SplitRowFields(tableRow.GetText());
        Check(!fields.empty());
        // Kind 61 is exempt from numbering. For the others, a first field without a leading number
        // reads as 0 and fails, as the count starts at 1.
        if (kind != 61) Check(std::atoi(fields[0].CStr()) == ++number);
        for (const CBasicString& field : fields) {
            // Each field goes through all nine formats, not just that of its own column; the cell
            // is discarded, so ParseCell only has to return.
            for (int format = 0; format <= 8; ++format) {
                Columns::CellData cell;
                table.ParseCell(format, kind, field, cell);
            }
        }
    }
    return 0;
}
