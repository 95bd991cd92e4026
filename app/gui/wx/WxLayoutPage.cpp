/*
 * Builds the wx controls of the customization editor page and connects them to CLayoutPageLogic.
 * Construction runs in a fixed order: controls, their registration with Keep, the logic and its
 * Init, the button handlers, then Ready. After that LayoutControls answers size events of the
 * panel with rectangles from LayoutPageLayout. The font list the logic receives is collected once
 * and shared by all pages of this class.
 */
#include "gui/wx/WxLayoutPage.h"

#include "gui/logic/Texts.h"
#include "pdf/PdfFonts.h"

namespace gui {

namespace {

std::string Str(ETextId id) { return std::string(Text(id)); }

}  // namespace

// The static is filled on the first call and kept until the program ends, so fonts added meanwhile
// do not appear, and the returned reference stays valid while the program runs.
const std::vector<std::string>& CCustomizationConfigPage::AvailableFonts() {
    static const std::vector<std::string> fonts = GetAvailableFonts();
    return fonts;
}

CCustomizationConfigPage::CCustomizationConfigPage(wxWindow* parent, std::function<wxRect()> area,
                                                   IHeaderBand& header, IShell& shell,
                                                   std::function<void()> setModified)
    : WxEditorPageBase(parent, std::move(area)),
      m_titleLabel(Panel(), kLayTitleLabel, Str(ETextId::LayoutLabelTitle)),
      m_frontLogoLabel(Panel(), kLayFrontLogoLabel, Str(ETextId::LayoutLabelFrontLogo)),
      m_headerLogoLabel(Panel(), kLayHeaderLogoLabel, Str(ETextId::LayoutLabelHeaderLogo)),
      m_pageSizeLabel(Panel(), kLayPageSizeLabel, Str(ETextId::LayoutLabelPageSize)),
      m_fontLabel(Panel(), kLayFontLabel, Str(ETextId::LayoutLabelFontName)),
      m_fontSizeLabel(Panel(), kLayFontSizeLabel, Str(ETextId::LayoutLabelFontSize)),
      m_languageLabel(Panel(), kLayLanguageLabel, Str(ETextId::LayoutLabelLanguage)),
      m_title(Panel(), kLayTitle, guiwx::EEditKind::SingleLine),
      m_frontLogo(Panel(), kLayFrontLogo, guiwx::EEditKind::SingleLine),
      m_headerLogo(Panel(), kLayHeaderLogo, guiwx::EEditKind::SingleLine),
      m_fontSize(Panel(), kLayFontSize, guiwx::EEditKind::SingleLine),
      m_frontLogoButton(Panel(), kLayFrontLogoButton, "...", wxBU_EXACTFIT),
      m_headerLogoButton(Panel(), kLayHeaderLogoButton, "...", wxBU_EXACTFIT),
      m_pageSize(Panel(), kLayPageSize, false),
      m_font(Panel(), kLayFont, false),
      m_language(Panel(), kLayLanguage, false),
      m_spin(Panel(), kLaySpin) {
    // The labels appear only here and not in the logic's controls: they need Keep to be placed,
    // nothing more.
    for (guiwx::WxWindow* control : std::initializer_list<guiwx::WxWindow*>{
             &m_titleLabel, &m_frontLogoLabel, &m_headerLogoLabel, &m_pageSizeLabel, &m_fontLabel, &m_fontSizeLabel,
             &m_languageLabel, &m_title, &m_frontLogo, &m_headerLogo, &m_fontSize, &m_frontLogoButton,
             &m_headerLogoButton, &m_pageSize, &m_font, &m_language, &m_spin}) {
        Keep(control->Window()->GetId(), control->Window());
    }
    // Values go to LayoutPageControls by position, and its order differs from the one in which the
    // controls are made: m_spin follows m_fontSize, and m_language comes last.
    m_logic = std::make_unique<CLayoutPageLogic>(
        LayoutPageControls{m_title, m_frontLogo, m_frontLogoButton, m_headerLogo, m_headerLogoButton, m_pageSize,
                           m_font, m_fontSize, m_spin, m_language},
        *this, header, shell, AvailableFonts(), std::move(setModified));
    m_logic->Init();
    // The handlers go through m_logic, so they are bound once it exists.
    Listen(m_frontLogoButton.Widget(), wxEVT_BUTTON, [this](wxCommandEvent&) { m_logic->OnFrontLogoButton(); });
    Listen(m_headerLogoButton.Widget(), wxEVT_BUTTON, [this](wxCommandEvent&) { m_logic->OnHeaderLogoButton(); });
    // Placing starts here, when all sizes are known; size events before this point do no layout.
    Ready();
}

CCustomizationConfigPage::~CCustomizationConfigPage() = default;

// Anything but a customization item, null included, is passed on as nullptr, so the cast is made
// only on a matching type code.
void CCustomizationConfigPage::LoadConfigItem(CConfigItem* item) {
    m_logic->LoadConfigItem(item != nullptr && item->GetTypeCode() == kConfigTypeCustomization ? static_cast<CCustomizationConfigItem*>(item) : nullptr);
}

void CCustomizationConfigPage::LayoutControls() {
    wxPanel* panel = Panel();
    if (panel == nullptr) return;
    const wxSize client = panel->GetClientSize();
    // The ids in the returned map must be those given to Keep above, as Place skips the others.
    Place(LayoutPageLayout({client.x, client.y}, [this](int id) { return NaturalSize(id); }));
}

}  // namespace gui
