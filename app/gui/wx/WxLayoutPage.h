#pragma once

// The layout page on the Templates tab: title, logos, page size, font, font
// size with its spin and language, bound to CLayoutPageLogic. The font list
// is asked of the PDF side once per process.

#include "gui/logic/LayoutPage.h"
#include "gui/wx/WxControls.h"
#include "gui/wx/WxEditorPageParts.h"
#include "gui/wx/WxTextEdit.h"

#include <memory>
#include <string>
#include <vector>

namespace gui {

class CCustomizationConfigPage final : public guiwx::WxEditorPageBase {
public:
    CCustomizationConfigPage(wxWindow* parent, std::function<wxRect()> area, IHeaderBand& header, IShell& shell,
                             std::function<void()> setModified);
    ~CCustomizationConfigPage() override;

    void SetConfiguration(CConfiguration*) override {}
    void LoadConfigItem(CConfigItem* item) override;

    CLayoutPageLogic& Logic() { return *m_logic; }
    using WxEditorPageBase::Control;

    // The embeddable faces, found the first time a page asks.
    static const std::vector<std::string>& AvailableFonts();

private:
    void LayoutControls() override;

    guiwx::WxStatic m_titleLabel, m_frontLogoLabel, m_headerLogoLabel, m_pageSizeLabel, m_fontLabel, m_fontSizeLabel,
        m_languageLabel;
    guiwx::WxTextEdit m_title, m_frontLogo, m_headerLogo, m_fontSize;
    guiwx::WxButton m_frontLogoButton, m_headerLogoButton;
    guiwx::WxComboBox m_pageSize, m_font, m_language;
    guiwx::WxSpinButton m_spin;
    std::unique_ptr<CLayoutPageLogic> m_logic;
};

}  // namespace gui
