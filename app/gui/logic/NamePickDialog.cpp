/*
 * Turns a ";"-separated filter into a list of selected names, lets check boxes change that list,
 * and joins it again on OK. The search only narrows which rows are shown: the selection is kept
 * apart from the list control, so names hidden by the search stay selected and are still stored.
 * Names and search text are both upper-cased code point by code point and then compared as bytes.
 * OnInitDialog must run before the other handlers, because it loads the selection and binds the
 * events.
 */
#include "gui/logic/NamePickDialog.h"

#include <algorithm>

namespace gui {

namespace {

// One code point of UTF-8 text; malformed bytes pass one at a time.
struct CodePoint {
    // 0xFFFFFFFF marks a malformed byte; four bytes of UTF-8 carry at most 21 bits, so no decoded
    // value can equal it.
    char32_t value;
    std::size_t length;
};

CodePoint Decode(std::string_view text, std::size_t at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    // The lead byte's high bits give the length; 0 stands for a stray continuation byte or an
    // invalid lead.
    std::size_t length = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3 : (byte >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || at + length > text.size()) return {0xFFFFFFFF, 1};
    // The mask strips the length bits from the lead byte. For C3 A9 the length is 2 and the mask
    // 0x1F, which leaves 3; the loop then gives (3 << 6) | 0x29 = 0xE9.
    char32_t value = length == 1 ? byte : byte & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80) return {0xFFFFFFFF, 1};
        value = (value << 6) | (next & 0x3F);
    }
    return {value, length};
}

void Encode(char32_t c, std::string& out) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The upper-case form of the letters that have a plain one: Latin, Latin-1,
// Greek, Cyrillic and full-width Latin. Kana and kanji have no case.
char32_t Upper(char32_t c) {
    // Every mapping here keeps the UTF-8 length. The two exceptions inside the ranges are the
    // division sign 0xF7, which would become the multiplication sign, and the final sigma 0x3C2,
    // whose counterpart 0x3A2 is unassigned.
    if (c >= U'a' && c <= U'z') return c - 0x20;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
    if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return c - 0x20;
    if (c >= 0x430 && c <= 0x44F) return c - 0x20;
    if (c >= 0x450 && c <= 0x45F) return c - 0x50;
    if (c >= 0xFF41 && c <= 0xFF5A) return c - 0x20;
    return c;
}

}  // namespace

std::string SearchKey(std::string_view text) {
    std::string key;
    key.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const CodePoint c = Decode(text, at);
        // A malformed byte is copied unchanged, so it still matches the same byte in a name.
        if (c.value == 0xFFFFFFFF) key += text[at];
        else Encode(Upper(c.value), key);
        at += c.length;
    }
    return key;
}

bool MatchesSearch(std::string_view name, std::string_view searchKey) {
    if (searchKey.empty()) return true;
    // Only as much of the name as the key can cover is upper-cased.
    std::string head;
    // Whole code points are added, so the head can end up a few bytes longer than the key; the
    // comparison looks at the key's length only. With key "AB" the name "abc" is read as far as
    // "AB" and matches, while "a" yields a shorter head and does not.
    for (std::size_t at = 0; at < name.size() && head.size() < searchKey.size();) {
        const CodePoint c = Decode(name, at);
        if (c.value == 0xFFFFFFFF) head += name[at];
        else Encode(Upper(c.value), head);
        at += c.length;
    }
    return head.compare(0, searchKey.size(), searchKey) == 0 && head.size() >= searchKey.size();
}

CNamePickDialogLogic::CNamePickDialogLogic(ICheckList& list, ITextEdit& search, CReportConfigItem* item,
                                           std::vector<std::string> names)
    : m_list(list), m_search(search), m_pItem(item), m_names(std::move(names)) {}

void CNamePickDialogLogic::OnInitDialog() {
    if (m_pItem != nullptr) {
        m_filterText = m_pItem->GetFilterString();
        // Splitting an empty filter would select one empty name.
        if (!m_filterText.empty()) {
            // Parts are kept as written, empty ones included.
            std::size_t start = 0;
            for (;;) {
                const auto end = m_filterText.find(';', start);
                // For the last part the count is npos, which takes the rest of the text: "a;;b"
                // gives "a", "" and "b".
                m_selected.push_back(m_filterText.substr(start, end == std::string::npos ? end : end - start));
                if (end == std::string::npos) break;
                start = end + 1;
            }
        }
    }
    m_list.BindCheckListEvents(this);
    m_search.BindTextEvents(this);
    FillList();
}

void CNamePickDialogLogic::FillList() {
    // Stays set until all rows are in, because SetCheck notifies OnCheckChanged just as a click
    // does.
    m_filling = true;
    m_list.SetRedraw(false);
    m_list.DeleteAllItems();
    for (const std::string& name : m_names) {
        if (name.empty() || !MatchesSearch(name, m_searchKey)) continue;
        const int row = m_list.AppendItem(name);
        if (std::find(m_selected.begin(), m_selected.end(), name) != m_selected.end()) m_list.SetCheck(row, true);
    }
    m_list.SetRedraw(true);
    m_filling = false;
}

void CNamePickDialogLogic::OnCheckChanged(int row, bool checked) {
    // The list reports the rows checked while it is filled as well; those
    // names are selected already.
    if (m_filling) return;
    const std::string name = m_list.GetItemText(row);
    if (checked) {
        m_selected.push_back(name);
    } else {
        // Removes every copy, so a name that the filter listed twice is gone after one uncheck.
        m_selected.erase(std::remove(m_selected.begin(), m_selected.end(), name), m_selected.end());
    }
    // Sorted only after a real check or uncheck, so an untouched selection keeps the order of the
    // filter it came from.
    std::sort(m_selected.begin(), m_selected.end());
}

void CNamePickDialogLogic::OnSearchChange() {
    m_searchKey = SearchKey(m_search.GetText());
    FillList();
}

void CNamePickDialogLogic::OnClearSearch() {
    // Setting the text raises the change event, and OnSearchChange then computes the key again and
    // refills the list.
    m_searchKey.clear();
    m_search.SetText(std::string());
}

void CNamePickDialogLogic::OnOk() {
    if (m_pItem == nullptr) return;
    std::string joined;
    for (std::size_t i = 0; i < m_selected.size(); ++i) {
        if (i > 0) joined += ';';
        joined += m_selected[i];
    }
    // The comparison is by text, order included. Opening "b;a" and pressing OK stores nothing, but
    // unchecking and rechecking "a" gives "a;b", which counts as a change.
    if (joined == m_filterText) return;
    m_changed = true;
    m_filterText = joined;
    m_pItem->SetFilterString(joined);
}

}  // namespace gui
