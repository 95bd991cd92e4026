/*
 * Builds the choice lists of the grid from static name tables and from a loaded application
 * database. Each list is gathered in table or id order and then passes through SortOrdinal, so the
 * order of gathering matters only between equal names. LoadProgramAppDB supplies the database that
 * ApplicationOptions walks, and its null result is accepted there as an empty list.
 */
#include "gui/logic/ReportDataOptions.h"

#include "support/CodePage.h"
#include "transobj7/AppPropertyNames.h"
#include "transobj7/UrlCategoryTable.h"

#include <algorithm>
#include <utility>

namespace gui {

namespace {

// The UTF-16 code units of a UTF-8 text: code points above the BMP become
// surrogate pairs, which sort below U+E000.
std::u16string Utf16Units(const std::string& text) {
    const std::wstring points = Utf8ToUtf16(text);
    std::u16string units;
    units.reserve(points.size());
    for (const wchar_t point : points) {
        const auto cp = static_cast<char32_t>(point);
        // One unit cannot hold such a code point, so it is split: U+1F600 leaves 0xF600, whose top
        // bits give 0xD83D and low ten bits 0xDE00.
        if (cp >= 0x10000) {
            units.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            units.push_back(static_cast<char16_t>(cp));
        }
    }
    return units;
}

}  // namespace

void SortOrdinal(std::vector<std::string>& texts) {
    std::vector<std::pair<std::u16string, std::string>> keyed;
    keyed.reserve(texts.size());
    // The key is built before the text is moved from, because std::move only casts and the pair is
    // constructed after both arguments are evaluated.
    for (std::string& text : texts) keyed.emplace_back(Utf16Units(text), std::move(text));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < keyed.size(); ++i) texts[i] = std::move(keyed[i].second);
}

std::vector<std::string> UrlCategoryOptions() {
    std::vector<std::string> names;
    for (int id = 0; id < kT7UrlCategoryCount; ++id) {
        const char* name = T7UrlCategoryTable[static_cast<std::size_t>(id)].name;
        // The null test has to come before the first character is read.
        if (id == 98 || name == nullptr || *name == '\0') continue;
        names.emplace_back(name);
    }
    SortOrdinal(names);
    return names;
}

std::vector<std::string> AppCategoryOptions() {
    std::vector<std::string> names;
    for (int id = 0; id < kT7AppCategoryCount; ++id) names.emplace_back(T7AppCategoryName(id));
    SortOrdinal(names);
    return names;
}

std::vector<std::string> AppPropertyOptions() {
    std::vector<std::string> names(T7AppPropertyNames.begin(), T7AppPropertyNames.end());
    SortOrdinal(names);
    return names;
}

std::vector<std::string> ApplicationOptions(const CT7AppDB* database) {
    std::vector<std::string> names;
    if (database == nullptr) return names;
    const CT7AppMap& map = database->AppMap();
    for (const CT7AppMapNode* node = map.First(); node != nullptr; node = map.Next(node)) {
        const CT7AppRecord& record = node->Record();
        // The file's fourth field is kept in m_nThird.
        const int fourth = record.m_nThird;
        // A record with a parent is left out whatever its fourth field holds.
        if (record.m_pParent != nullptr) continue;
        if (fourth != 2 && fourth != 4 && fourth != 6 && fourth != 7) continue;
        names.emplace_back(record.m_strName.CStr());
    }
    SortOrdinal(names);
    return names;
}

std::string AppDBPath(const std::string& folder) { return folder + "/AppDB/appid.csv"; }

std::unique_ptr<CT7AppDB> LoadProgramAppDB(const std::string& folder) {
    auto database = std::make_unique<CT7AppDB>();
    // An empty database tells an unknown folder apart from a failed load, which returns null.
    if (folder.empty()) return database;
    if (database->Load(AppDBPath(folder).c_str()).Code() != 0) return nullptr;
    return database;
}

}  // namespace gui
