/*
 * Connects the layout editor's controls with one CCustomizationConfigItem at a time. Init fills
 * the boxes and must run before LoadConfigItem, which looks up the item's page size and font among
 * their entries. From then on a control's event runs its handler, which reads the control,
 * compares the value with the item, and stores it and calls Modified() when the two differ. That
 * comparison is what lets the code write to the edits itself without marking the configuration as
 * changed. The row layout and the font prefix search stand apart as free functions.
 */
#include "gui/logic/LayoutPage.h"

#include "core/RegistryConfigReader.h"
#include "gui/logic/Texts.h"

#include <algorithm>
#include <utility>

namespace gui {

namespace {

std::string Str(ETextId id) { return std::string(Text(id)); }

// Folds A to Z alone; other bytes, such as those of UTF-8 sequences, pass unchanged and have to
// match exactly.
char Fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// An empty prefix matches any text, as the loop then has nothing to compare.
bool StartsWithFolded(std::string_view text, std::string_view prefix) {
    if (prefix.size() > text.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (Fold(text[i]) != Fold(prefix[i])) return false;
    }
    return true;
}

// The page size entries and the PDF library's codes.
struct PageSizeEntry {
    ETextId text;
    int32_t code;
};
// The order here is the order in the box. The code travels as item data, so entries can be moved
// without changing what is stored.
constexpr PageSizeEntry kPageSizes[] = {
    {ETextId::LayoutPageA4, 3}, {ETextId::LayoutPageLetter, 0}, {ETextId::LayoutPageLegal, 1}};

// Indices into the language box; they must follow the order in which Init inserts the two entries.
constexpr int kEnglish = 0;
constexpr int kJapanese = 1;

}  // namespace

int FindPrefixEntry(const std::vector<std::string>& entries, int start, std::string_view prefix) {
    const int count = static_cast<int>(entries.size());
    if (count == 0) return -1;
    // A start outside the list becomes the last entry, so the search begins at the top.
    if (start < 0 || start >= count) start = count - 1;
    // Steps run up to count, so the start entry itself is tried last. With 3 entries and start 0
    // the order is 1, 2, 0.
    for (int step = 1; step <= count; ++step) {
        const int index = (start + step) % count;
        if (StartsWithFolded(entries[static_cast<std::size_t>(index)], prefix)) return index;
    }
    return -1;
}

std::map<int, CtlRect> LayoutPageLayout(CtlSize client, const std::function<CtlSize(int id)>& sizeOf) {
    const int left = 7;
    const int end = client.width - 7 - 10;
    const int field = left + 130;
    std::map<int, CtlRect> rects;
    // One row a field: rows keep their pitch of 33 while the controls fit
    // in it and move down where the toolkit's controls are taller, so that
    // no two touch; the label is centred on its row.
    int top = 25;
    // Places the label, moves `top` to the next row and returns the old `top` for the fields of
    // this one. A label 13 high beside a field 23 high sits (23 - 13) / 2 = 5 pixels lower than
    // the field. The step down is the larger of the pitch and the tallest field plus kRowGap.
    auto row = [&](int labelId, std::initializer_list<int> fields, int pitch) {
        int height = 0;
        for (int id : fields) height = std::max(height, sizeOf(id).height);
        const CtlSize label = sizeOf(labelId);
        rects[labelId] = {left, top + (height - label.height) / 2, LabelWidth(label.width), label.height};
        const int rowTop = top;
        top += std::max(pitch, height + kRowGap);
        return rowTop;
    };
    auto wide = [&](int id, int rowTop, int to) { rects[id] = {field, rowTop, to - field, sizeOf(id).height}; };
    // A button or the spin at the end of the row, its edit up to it.
    auto pair = [&](int edit, int side, int rowTop) {
        // In a client area 400 wide `end` is 383, so a button 25 wide starts at 358 and its edit
        // runs from 137 to 358, 221 wide.
        const CtlSize size = sizeOf(side);
        rects[side] = {end - size.width, rowTop, size.width, size.height};
        wide(edit, rowTop, end - size.width);
    };
    // The calls to row() advance a shared `top`, so the order of these lines is the order of the
    // rows on the page.
    wide(kLayTitle, row(kLayTitleLabel, {kLayTitle}, 33), end);
    pair(kLayFrontLogo, kLayFrontLogoButton, row(kLayFrontLogoLabel, {kLayFrontLogo, kLayFrontLogoButton}, 33));
    pair(kLayHeaderLogo, kLayHeaderLogoButton, row(kLayHeaderLogoLabel, {kLayHeaderLogo, kLayHeaderLogoButton}, 33));
    wide(kLayPageSize, row(kLayPageSizeLabel, {kLayPageSize}, 33), end);
    wide(kLayFont, row(kLayFontLabel, {kLayFont}, 33), end);
    pair(kLayFontSize, kLaySpin, row(kLayFontSizeLabel, {kLayFontSize, kLaySpin}, 33));
    wide(kLayLanguage, row(kLayLanguageLabel, {kLayLanguage}, 33), end);
    return rects;
}

CLayoutPageLogic::CLayoutPageLogic(const LayoutPageControls& controls, IWindow& page, IHeaderBand& header,
                                   IShell& shell, std::vector<std::string> availableFonts,
                                   std::function<void()> setModified)
    : m_c(controls),
      m_page(page),
      m_header(header),
      m_shell(shell),
      m_availableFonts(std::move(availableFonts)),
      m_setModified(std::move(setModified)) {
    // The edit is given a raw pointer to the call object. Holding it by unique_ptr keeps that
    // address fixed while the vector grows.
    auto text = [this](ITextEdit& edit, void (CLayoutPageLogic::*handler)()) {
        m_textCalls.push_back(std::make_unique<CTextUpdateCall>([this, handler] { (this->*handler)(); }));
        edit.BindTextEvents(m_textCalls.back().get());
    };
    text(m_c.title, &CLayoutPageLogic::OnTitle);
    text(m_c.frontLogo, &CLayoutPageLogic::OnFrontLogo);
    text(m_c.headerLogo, &CLayoutPageLogic::OnHeaderLogo);
    text(m_c.fontSize, &CLayoutPageLogic::OnFontSize);
    auto combo = [this](IComboBox& box, void (CLayoutPageLogic::*handler)()) {
        m_comboCalls.push_back(std::make_unique<CSelChangeCall>([this, handler] { (this->*handler)(); }));
        box.BindComboEvents(m_comboCalls.back().get());
    };
    combo(m_c.pageSize, &CLayoutPageLogic::OnPageSize);
    combo(m_c.font, &CLayoutPageLogic::OnFont);
    combo(m_c.language, &CLayoutPageLogic::OnLanguage);
    m_c.spin.BindSpinEvents(this);
}

// Unbinds before the call objects are destroyed, so no control keeps a pointer to one of them. The
// controls must therefore still exist when this runs.
CLayoutPageLogic::~CLayoutPageLogic() {
    for (ITextEdit* edit : {&m_c.title, &m_c.frontLogo, &m_c.headerLogo, &m_c.fontSize}) edit->BindTextEvents(nullptr);
    for (IComboBox* box : {&m_c.pageSize, &m_c.font, &m_c.language}) box->BindComboEvents(nullptr);
    m_c.spin.BindSpinEvents(nullptr);
}

void CLayoutPageLogic::Init() {
    // Clearing each box before filling it lets Init run again without doubling the entries.
    m_c.pageSize.ResetContent();
    for (const PageSizeEntry& entry : kPageSizes) {
        const int index = m_c.pageSize.InsertString(-1, Str(entry.text));
        m_c.pageSize.SetItemData(index, entry.code);
    }
    m_c.font.ResetContent();
    for (const std::string& face : m_availableFonts) m_c.font.InsertString(-1, face);
    for (std::string_view face : kPdfBaseFonts) m_c.font.InsertString(-1, std::string(face));
    m_c.language.ResetContent();
    m_c.language.InsertString(-1, Str(ETextId::LayoutEnglish));
    m_c.language.InsertString(-1, Str(ETextId::LayoutJapanese));
    m_c.title.LimitToField(EField::LayoutReportTitle);
    m_c.frontLogo.LimitToField(EField::LayoutTitleImage);
    m_c.headerLogo.LimitToField(EField::LayoutLogoImage);
    // Typing is shut off, so the size changes through the spin, which keeps it between 6 and 32.
    m_c.fontSize.SetReadOnly(true);
    m_c.spin.SetRange(kFontSizeLowest, kFontSizeHighest);
    m_c.spin.SetPos(kFontSizeInitial);
}

void CLayoutPageLogic::LoadConfigItem(CCustomizationConfigItem* item) {
    // Set before any edit is written: the notifications that follow must compare with the new
    // item, or its texts would be stored in the previous one.
    m_pItem = item;
    // With m_pItem null the handlers store nothing, so texts left in the hidden controls do no
    // harm to an item.
    if (item == nullptr) {
        m_header.SetText(Str(ETextId::NoTemplateSelected));
        m_page.Show(false);
        return;
    }
    m_title = item->GetReportTitle().CStr();
    m_frontLogo = item->GetTitleImage().CStr();
    m_headerLogo = item->GetLogoImage().CStr();
    // A page size or a font without an entry leaves the box as it was.
    for (int i = 0; i < m_c.pageSize.GetCount(); ++i) {
        if (m_c.pageSize.GetItemData(i) == item->GetPageSize()) {
            m_c.pageSize.SetCurSel(i);
            break;
        }
    }
    std::vector<std::string> fonts;
    for (int i = 0; i < m_c.font.GetCount(); ++i) fonts.push_back(m_c.font.GetLBText(i));
    // Finds an entry that begins with the stored name, ASCII case ignored. As the search starts
    // after entry 0, that entry is tried last.
    const int font = FindPrefixEntry(fonts, 0, item->GetFontName().CStr());
    if (font >= 0) m_c.font.SetCurSel(font);
    // A stored language other than "ja" is shown as English.
    m_c.language.SetCurSel(item->GetLanguage() == "ja" ? kJapanese : kEnglish);
    m_fontSize = std::to_string(item->GetFontSize());
    m_c.spin.SetPos(item->GetFontSize());
    PutMembers();
}

// Writing an edit can run its handler, which reads the text back into the member. The members must
// hold the values to show before this is called.
void CLayoutPageLogic::PutMembers() {
    PutText(m_c.title, m_title);
    PutText(m_c.frontLogo, m_frontLogo);
    PutText(m_c.headerLogo, m_headerLogo);
    PutText(m_c.fontSize, m_fontSize);
}

void CLayoutPageLogic::Modified() {
    if (m_setModified) m_setModified();
}

// Loading another item puts its texts into the edits, which notify: only a
// value that differs from the stored one is a change.
void CLayoutPageLogic::OnTitle() {
    // The member follows the edit even when no item is loaded, because PutMembers later writes all
    // four members back together.
    m_title = m_c.title.GetText();
    if (m_pItem == nullptr || m_title == m_pItem->GetReportTitle().CStr()) return;
    m_pItem->SetReportTitle(CBasicString(m_title.c_str()));
    Modified();
}

void CLayoutPageLogic::OnFrontLogo() {
    m_frontLogo = m_c.frontLogo.GetText();
    if (m_pItem == nullptr || m_frontLogo == m_pItem->GetTitleImage().CStr()) return;
    m_pItem->SetTitleImage(CBasicString(m_frontLogo.c_str()));
    Modified();
}

void CLayoutPageLogic::OnHeaderLogo() {
    m_headerLogo = m_c.headerLogo.GetText();
    if (m_pItem == nullptr || m_headerLogo == m_pItem->GetLogoImage().CStr()) return;
    m_pItem->SetLogoImage(CBasicString(m_headerLogo.c_str()));
    Modified();
}

void CLayoutPageLogic::OnFontSize() {
    m_fontSize = m_c.fontSize.GetText();
    // Read as the 32-bit conversion reads it.
    const int32_t size = ParseConfigId(m_fontSize.c_str());
    // Compares numbers and not texts, so another spelling that parses to the same size is no
    // change.
    if (m_pItem == nullptr || size == m_pItem->GetFontSize()) return;
    m_pItem->SetFontSize(size);
    Modified();
}

void CLayoutPageLogic::OnPageSize() {
    const int index = m_c.pageSize.GetCurSel();
    // A negative index means that no entry is selected, and then there is no item data to read.
    if (m_pItem == nullptr || index < 0) return;
    const auto size = static_cast<int32_t>(m_c.pageSize.GetItemData(index));
    if (size == m_pItem->GetPageSize()) return;
    m_pItem->SetPageSize(size);
    Modified();
}

void CLayoutPageLogic::OnFont() {
    const int index = m_c.font.GetCurSel();
    if (m_pItem == nullptr || index < 0) return;
    const std::string face = m_c.font.GetLBText(index);
    if (face == m_pItem->GetFontName().CStr()) return;
    m_pItem->SetFontName(CBasicString(face.c_str()));
    Modified();
}

void CLayoutPageLogic::OnLanguage() {
    if (m_pItem == nullptr) return;
    // Decided by the entry's text and not by its index; whatever is not the Japanese entry is
    // stored as "en".
    const bool japanese = m_c.language.GetLBText(m_c.language.GetCurSel()) == Text(ETextId::LayoutJapanese);
    const std::string language = japanese ? "ja" : "en";
    if (language == m_pItem->GetLanguage()) return;
    m_pItem->SetLanguage(language);
    Modified();
}

void CLayoutPageLogic::OnDeltaPos(int position, int delta) {
    // The position is the one before the step, so the result is worked out here: 31 with a step of
    // 2 gives 33 and is held at 32. At 32 a further step up reaches 32 again and changes nothing.
    const int reached = std::clamp(position + delta, kFontSizeLowest, kFontSizeHighest);
    m_fontSize = std::to_string(reached);
    if (m_pItem != nullptr && reached != m_pItem->GetFontSize()) {
        m_pItem->SetFontSize(reached);
        Modified();
    }
    // Comes after the item is updated, so the font size edit's notification finds its number
    // already stored and does not report a second change.
    PutMembers();
}

// Shared by both logo buttons; `member` is the path handed to the file dialog and also receives
// the choice.
void CLayoutPageLogic::ChooseLogo(std::string& member, EField field, void (CLayoutPageLogic::*writeBack)()) {
    const std::optional<std::string> file = m_shell.ChooseFile(Str(ETextId::LayoutImageFilter), member);
    // A path longer than the store reads back would be gone after the next
    // start: such a choice changes nothing, as a cancel.
    if (!file || !FitsField(field, *file)) return;
    member = *file;
    // The edits must be filled before writeBack runs, because that handler takes the path from its
    // edit and not from the member. If the edit's notification has already stored the path, the
    // handler finds it equal and does nothing.
    PutMembers();
    (this->*writeBack)();
}

void CLayoutPageLogic::OnFrontLogoButton() { ChooseLogo(m_frontLogo, EField::LayoutTitleImage, &CLayoutPageLogic::OnFrontLogo); }

void CLayoutPageLogic::OnHeaderLogoButton() { ChooseLogo(m_headerLogo, EField::LayoutLogoImage, &CLayoutPageLogic::OnHeaderLogo); }

}  // namespace gui
