#pragma once

// CCustomizationConfigItem: a layout (title, logos, page size, font, language
// of the report texts).

#include "core/ConfigItem.h"

#include <cstdint>
#include <string>

class CCustomizationConfigItem : public CConfigItem {
public:
    CCustomizationConfigItem();
    CCustomizationConfigItem(const CCustomizationConfigItem& other) = default;

    CBasicString GetReportTitle() const { return m_strReportTitle; }
    void SetReportTitle(CBasicString title) { m_strReportTitle = std::move(title); }
    // Cover page logo.
    CBasicString GetTitleImage() const { return m_strTitleImage; }
    void SetTitleImage(CBasicString path) { m_strTitleImage = std::move(path); }
    // Page header logo.
    CBasicString GetLogoImage() const { return m_strLogoImage; }
    void SetLogoImage(CBasicString path) { m_strLogoImage = std::move(path); }
    // The program's own images, set when the layout is read; not stored.
    CBasicString GetDefaultLogoPath() const { return m_strDefaultLogoPath; }
    void SetDefaultLogoPath(CBasicString path) { m_strDefaultLogoPath = std::move(path); }
    CBasicString GetBandImagePath() const { return m_strBandImagePath; }
    void SetBandImagePath(CBasicString path) { m_strBandImagePath = std::move(path); }

    // The PDF library's page-size code: 3 A4, 0 Letter, 1 Legal.
    int32_t GetPageSize() const { return m_nPageSize; }
    void SetPageSize(int32_t size) { m_nPageSize = size; }
    CBasicString GetFontName() const { return m_strFontName; }
    void SetFontName(CBasicString name) { m_strFontName = std::move(name); }
    // Points.
    int32_t GetFontSize() const { return m_nFontSize; }
    void SetFontSize(int32_t size) { m_nFontSize = size; }
    // "en" or "ja".
    std::string GetLanguage() const { return m_strLanguage; }
    void SetLanguage(std::string language) { m_strLanguage = std::move(language); }

private:
    CBasicString m_strReportTitle;
    CBasicString m_strTitleImage;
    CBasicString m_strLogoImage;
    CBasicString m_strDefaultLogoPath;
    CBasicString m_strBandImagePath;
    int32_t m_nPageSize = 3;
    CBasicString m_strFontName;
    int32_t m_nFontSize = 10;
    std::string m_strLanguage = "en";
};
