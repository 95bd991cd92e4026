#pragma once

// The layout page of the Templates tab: the report title, the front page and
// header logos (PNG files chosen in a file dialog), the page size, the font
// and its size, and the language of the report, written into the shown
// CCustomizationConfigItem on every change. The font list offers the faces
// the PDF side can embed, then the twelve standard PDF base fonts.

#include "core/CustomizationConfigItem.h"
#include "gui/logic/EditorPageParts.h"
#include "gui/logic/Ports.h"
#include "gui/logic/Services.h"

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace gui {

// The standard PDF fonts after the embeddable faces.
inline constexpr std::array<std::string_view, 12> kPdfBaseFonts{
    "Courier",   "Courier-Bold",   "Courier-Oblique",   "Courier-BoldOblique",   "Helvetica",   "Helvetica-Bold",
    "Helvetica-Oblique", "Helvetica-BoldOblique", "Times-Roman", "Times-Bold", "Times-Italic", "Times-BoldItalic"};

inline constexpr int kFontSizeLowest = 6;
inline constexpr int kFontSizeHighest = 32;
inline constexpr int kFontSizeInitial = 8;

// The entry a list's prefix search finds for `prefix` (ASCII case ignored):
// the first that begins with it, from the entry after `start` to the end,
// then from the top up to `start`; -1 when none does.
int FindPrefixEntry(const std::vector<std::string>& entries, int start, std::string_view prefix);

// A spin control beside its edit. A step asks OnDeltaPos first, then the
// position moves by the step within the range.
class ISpinEvents {
public:
    virtual void OnDeltaPos(int position, int delta) = 0;

protected:
    ~ISpinEvents() = default;
};

class ISpinButton : public virtual IWindow {
public:
    virtual void SetRange(int lowest, int highest) = 0;
    // Kept within the range.
    virtual void SetPos(int position) = 0;
    virtual int GetPos() const = 0;
    virtual void BindSpinEvents(ISpinEvents* events) = 0;
};

// The page's controls by their dialog ids.
enum ELayoutCtl : int {
    kLayFrontLogoLabel = 1013,
    kLayHeaderLogoLabel = 1014,
    kLayFrontLogo = 1015,
    kLayHeaderLogo = 1016,
    kLayTitleLabel = 1030,
    kLayTitle = 1031,
    kLayPageSizeLabel = 1032,
    kLayPageSize = 1033,
    kLayFontLabel = 1034,
    kLayFont = 1035,
    kLayFontSizeLabel = 1036,
    kLayFontSize = 1037,
    kLayFrontLogoButton = 1038,
    kLayHeaderLogoButton = 1039,
    kLayLanguage = 1040,
    kLaySpin = 1059,
    kLayLanguageLabel = 1189,
};

// Where every control stands in a client area of `client`: the area less 7
// pixels a side, labels at its left 100 wide, fields from 130 pixels in to
// 10 short of its right; the "..." buttons and the spin keep their widths
// there and the edit beside each ends at its left edge; each control keeps
// its height, as `sizeOf` gives them.
std::map<int, CtlRect> LayoutPageLayout(CtlSize client, const std::function<CtlSize(int id)>& sizeOf);

struct LayoutPageControls {
    ITextEdit& title;
    ITextEdit& frontLogo;
    IButton& frontLogoButton;
    ITextEdit& headerLogo;
    IButton& headerLogoButton;
    IComboBox& pageSize;
    IComboBox& font;
    ITextEdit& fontSize;
    ISpinButton& spin;
    IComboBox& language;
};

class CLayoutPageLogic final : private ISpinEvents {
public:
    // `availableFonts` are the embeddable faces, in the font table's order.
    CLayoutPageLogic(const LayoutPageControls& controls, IWindow& page, IHeaderBand& header, IShell& shell,
                     std::vector<std::string> availableFonts, std::function<void()> setModified);
    ~CLayoutPageLogic();
    CLayoutPageLogic(const CLayoutPageLogic&) = delete;
    CLayoutPageLogic& operator=(const CLayoutPageLogic&) = delete;

    // Fills the three boxes, sets the limits and the spin's range.
    void Init();
    // Shows `item`; null empties the header and hides the page.
    void LoadConfigItem(CCustomizationConfigItem* item);
    CCustomizationConfigItem* Item() const { return m_pItem; }

    // The "..." buttons of the front page and the header logo.
    void OnFrontLogoButton();
    void OnHeaderLogoButton();

private:
    void OnDeltaPos(int position, int delta) override;
    void PutMembers();
    void Modified();
    void OnTitle();
    void OnFrontLogo();
    void OnHeaderLogo();
    void OnFontSize();
    void OnPageSize();
    void OnFont();
    void OnLanguage();
    void ChooseLogo(std::string& member, EField field, void (CLayoutPageLogic::*writeBack)());

    LayoutPageControls m_c;
    IWindow& m_page;
    IHeaderBand& m_header;
    IShell& m_shell;
    std::vector<std::string> m_availableFonts;
    std::function<void()> m_setModified;
    CCustomizationConfigItem* m_pItem = nullptr;

    std::string m_title;
    std::string m_frontLogo;
    std::string m_headerLogo;
    std::string m_fontSize;

    std::vector<std::unique_ptr<CTextUpdateCall>> m_textCalls;
    std::vector<std::unique_ptr<CSelChangeCall>> m_comboCalls;
};

}  // namespace gui
