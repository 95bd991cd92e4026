/*
 * Gives a new layout its default report title and font name.
 */
#include "core/CustomizationConfigItem.h"

CCustomizationConfigItem::CCustomizationConfigItem()
    : CConfigItem(kConfigTypeCustomization),
      m_strReportTitle("Traffic and Application Usage Report"),
      m_strFontName("Helvetica") {}
