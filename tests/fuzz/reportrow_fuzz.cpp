// Report rows on arbitrary reply lines: every statistics parser, the VPN
// rows (which may refuse a line only with std::invalid_argument), error and
// headline rows. The rows are merged into sub-reports whose indexed merge
// must agree with a plain first-match search over copies of the same rows;
// then both are sorted and their equal rows merged, and must still agree.

#include "report/ErrorReportDataItem.h"
#include "report/HeadlineReportDataItem.h"
#include "report/IpAddress.h"
#include "report/KVFReportDataItem.h"
#include "support/CodePage.h"
#include "report/ReportData.h"
#include "report/VpnTunnelAvailabilityReportDataItem.h"
#include "report/VpnUsageReportDataItem.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <list>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

using Row = std::shared_ptr<CReportDataItem>;
using Parser = void (CKVFReportDataItem::*)(CBasicString);

// The statistics array in the entry function has one Pair for each entry and uses the same index,
// so a parser added here gets its own tables. Parse tells SetText apart from the rest, because its
// text and separator rules differ.
constexpr Parser kParsers[] = {
    &CKVFReportDataItem::SetText,
    &CKVFReportDataItem::ParseNameValues,
    &CKVFReportDataItem::ParseIdNameRanges,
    &CKVFReportDataItem::ParseIdNameValues,
    &CKVFReportDataItem::ParseNumberNameValues,
    &CKVFReportDataItem::ParseIdNameNumberRanges,
    &CKVFReportDataItem::ParseIdNameValues2,
};

// A sub-report and the plain model of the same merges.
struct Pair {
    CReportData report{2};
    std::vector<Row> model;

    // Row and copy must be two separate objects with equal content. Merging changes the held row
    // in place, so a shared object would take the same counters twice.
    void Merge(const Row& row, const Row& copy) {
        report.MergeItem(row);
        for (const Row& held : model) {
            if (held->IsSameKey(copy.get())) {
                held->Merge(copy.get());
                // The first match takes the row and ends the search; only a row without a match is
                // appended, so the model stays in order of first appearance.
                return;
            }
        }
        model.push_back(copy);
    }

    void MergeEqualRows() {
        report.MergeEqualRows();
        bool merged = false;
        for (size_t i = 0; i < model.size(); ++i) {
            for (size_t j = i + 1; j < model.size();) {
                // After an erase the next row slides into position j, so j stays put. With rows A,
                // B, A, C the third is merged into the first and erased, and C is then tested at
                // the same j = 2.
                if (model[j]->IsSameKey(model[i].get())) {
                    model[i]->Merge(model[j].get());
                    model.erase(model.begin() + static_cast<std::ptrdiff_t>(j));
                    merged = true;
                } else {
                    ++j;
                }
            }
        }
        const bool onlyHeadlines =
            std::all_of(model.begin(), model.end(), [](const Row& row) { return row->GetKind() == 3; });
        // Only the model is sorted here, since the report has finished its own merge above. When
        // nothing was merged, or all rows are of kind 3, the model keeps its order, and Compare
        // would notice a report that did otherwise.
        if (merged && !onlyHeadlines) Sort(false);
    }

    // The same stable list sort, so that orders that are not strict weak
    // orders (a NaN availability, headline rows) come out alike.
    void Sort(bool alsoReport = true) {
        if (alsoReport) report.Sort();
        std::list<Row> rows(model.begin(), model.end());
        rows.sort([](const Row& a, const Row& b) { return a->IsLess(b.get()); });
        model.assign(rows.begin(), rows.end());
    }

    void Compare(const std::function<bool(const CReportDataItem&, const CReportDataItem&)>& same) const {
        const CReportData::RowList& rows = report.Items();
        // Equal sizes must be established first, because the loop below indexes the model by the
        // report's row count.
        Check(rows.size() == model.size());
        size_t i = 0;
        for (const Row& row : rows) {
            const Row& expected = model[i++];
            Check(row->GetKind() == expected->GetKind());
            Check(row->GetCounter1() == expected->GetCounter1() && row->GetCounter2() == expected->GetCounter2());
            Check(row->GetCounter3() == expected->GetCounter3() && row->GetCounter4() == expected->GetCounter4());
            // The callback compares the fields that only the concrete row class has. Rows are
            // paired by position, so a difference in order fails as well.
            Check(same(*row, *expected));
        }
    }
};

bool SameStatistics(const CReportDataItem& a, const CReportDataItem& b) {
    // The cast to a reference throws std::bad_cast if a row of another class got into the table,
    // and nothing here catches it.
    const auto& x = dynamic_cast<const CKVFReportDataItem&>(a);
    const auto& y = dynamic_cast<const CKVFReportDataItem&>(b);
    return x.GetText() == y.GetText() && x.GetName() == y.GetName() && x.GetId() == y.GetId();
}

bool SameTunnel(const CReportDataItem& a, const CReportDataItem& b) {
    const auto& x = dynamic_cast<const CVpnTunnelAvailabilityReportDataItem&>(a);
    const auto& y = dynamic_cast<const CVpnTunnelAvailabilityReportDataItem&>(b);
    const float p = x.GetAvailability();
    const float q = y.GetAvailability();
    // NaN is unequal to itself, so p != p is true just for NaN; two NaN availabilities count as
    // the same.
    return x.GetName() == y.GetName() && (p == q || (p != p && q != q));
}

bool SameUsage(const CReportDataItem& a, const CReportDataItem& b) {
    const auto& x = dynamic_cast<const CVpnUsageReportDataItem&>(a);
    const auto& y = dynamic_cast<const CVpnUsageReportDataItem&>(b);
    return x.GetName() == y.GetName() && x.GetDuration() == y.GetDuration();
}

// The table that uses this holds error and headline rows side by side, so no single cast would
// fit; kind and the four counters are compared before this is called.
bool SameAny(const CReportDataItem&, const CReportDataItem&) { return true; }

std::shared_ptr<CKVFReportDataItem> Parse(Parser parser, const CBasicString& line) {
    auto row = std::make_shared<CKVFReportDataItem>();
    (row.get()->*parser)(line);
    if (parser == &CKVFReportDataItem::SetText) {
        // Reply lines are kept with ill-formed UTF-8 replaced.
        const std::string valid = ToValidUtf8(std::string(line.CStr(), static_cast<size_t>(line.Length())));
        CBasicString expected;
        expected.Assign(valid.c_str(), 0, static_cast<int>(valid.size()));
        Check(row->GetText() == expected);
    } else {
        Check(row->GetText() == line);
    }
    const CBasicString name = row->GetName();
    // A name is a single field, so it cannot contain the separator of its format: '|' for SetText,
    // ';' for the other parsers.
    Check(std::strchr(name.CStr(), parser == &CKVFReportDataItem::SetText ? '|' : ';') == nullptr);
    Check(row->IsNameIpAddress() == IsIpAddress(name.CStr()));
    return row;
}

template <typename VpnRow>
std::shared_ptr<VpnRow> MakeVpnRow(const std::string& line) {
    // Just std::invalid_argument counts as a refusal and gives null; any other exception leaves
    // the function and ends the run.
    try {
        return std::make_shared<VpnRow>(line);
    } catch (const std::invalid_argument&) {
        return nullptr;
    }
}

// SetText accepts what the constructor accepts and then takes the whole row
// (kind 0 included); a refused text leaves the row as it was.
template <typename VpnRow>
void CheckSetText(const CBasicString& line, const char* before) {
    const auto made = MakeVpnRow<VpnRow>(line.CStr());
    // The constructor runs outside the try block, so the before text must be one that VpnRow
    // accepts.
    VpnRow row(before);
    // The value 66 is a marker: an accepted text must reset it to 0, a refused one must leave it
    // in place.
    row.SetKind(66);
    try {
        row.SetText(line);
        Check(made != nullptr);
        Check(row.GetName() == made->GetName() && row.GetCounter1() == made->GetCounter1() && row.GetKind() == 0);
    } catch (const std::invalid_argument&) {
        Check(made == nullptr);
        const VpnRow original(before);
        Check(row.GetName() == original.GetName() && row.GetKind() == 66);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 40000) return 0;  // room for one row of 32 767 bytes
    Pair statistics[std::size(kParsers)];
    Pair usage;
    Pair tunnels;
    Pair others;

    size_t start = 0;
    int number = 0;
    while (start < size) {
        const uint8_t* end = static_cast<const uint8_t*>(std::memchr(data + start, '\n', size - start));
        // The last line may lack its line feed. For "a\nb" the first stop is 1 and the next start
        // 2; then memchr finds nothing, stop becomes the size 3, and start 4 ends the loop.
        const size_t stop = end != nullptr ? static_cast<size_t>(end - data) : size;
        const std::string text(reinterpret_cast<const char*>(data + start), stop - start);
        start = stop + 1;
        ++number;
        // This text ends at the first NUL, while the VPN, error and headline rows below receive
        // the whole line, NUL bytes included.
        const CBasicString line(text.c_str());

        for (size_t p = 0; p < std::size(kParsers); ++p) {
            auto row = Parse(kParsers[p], line);
            row->SetKind(number % 3 == 0 ? 5 : 6);
            // The line is parsed a second time to get an independent row for the model, which also
            // shows that parsing gives the same result twice.
            auto copy = Parse(kParsers[p], line);
            copy->SetKind(row->GetKind());
            statistics[p].Merge(row, copy);
        }
        if (auto row = MakeVpnRow<CVpnUsageReportDataItem>(text)) {
            // The same text was accepted just above, so this second construction needs no handler
            // of its own.
            usage.Merge(row, std::make_shared<CVpnUsageReportDataItem>(text));
        }
        // Exceptions are slow under the sanitizers: the first line is enough.
        if (number == 1) {
            CheckSetText<CVpnUsageReportDataItem>(line, "x|1|2|3|4");
            CheckSetText<CVpnTunnelAvailabilityReportDataItem>(line, "t|1");
        }
        if (auto row = MakeVpnRow<CVpnTunnelAvailabilityReportDataItem>(text)) {
            tunnels.Merge(row, std::make_shared<CVpnTunnelAvailabilityReportDataItem>(text));
        }
        // The cast keeps the remainder within 0 to 6: byte 0xFF gives 255 % 7 = 3, where a signed
        // char would give -1.
        const int category = text.empty() ? 0 : static_cast<unsigned char>(text[0]) % 7;
        others.Merge(std::make_shared<CErrorReportDataItem>(category, text, text.substr(text.size() / 2)),
                     std::make_shared<CErrorReportDataItem>(category, text, text.substr(text.size() / 2)));
        auto headline = std::make_shared<CHeadlineReportDataItem>(text, category);
        auto headlineCopy = std::make_shared<CHeadlineReportDataItem>(text, category);
        headline->SetEmpty(number % 2 == 0);
        headlineCopy->SetEmpty(number % 2 == 0);
        others.Merge(headline, headlineCopy);
    }

    for (Pair& pair : statistics) {
        // The tables are compared before sorting too, so that a wrong order left by the merges is
        // seen before the sort could hide it.
        pair.Compare(SameStatistics);
        pair.Sort();
        pair.Compare(SameStatistics);
        pair.MergeEqualRows();
        pair.Compare(SameStatistics);
    }
    usage.Compare(SameUsage);
    // Unlike the statistics tables, these rows go into the equal-row merge unsorted, in order of
    // first appearance.
    usage.MergeEqualRows();
    usage.Compare(SameUsage);
    tunnels.Compare(SameTunnel);
    tunnels.Sort();
    tunnels.Compare(SameTunnel);
    others.Compare(SameAny);
    others.MergeEqualRows();
    others.Compare(SameAny);
    return 0;
}
