#pragma once

// GetHeadlineText: the text a headline row shows at the head of a report or
// on the application-risk cover: a plain line, "for ...", "Prepared by ...",
// or the title of the report's template kind, translated with `locale` (a
// locale of the locale table); a headline without data adds "no data
// available". Any thread.

#include <locale>
#include <string>

class CHeadlineReportDataItem;

// Throws boost::bad_get when the row's content is not of the form it names.
std::string GetHeadlineText(const CHeadlineReportDataItem& row, const std::locale& locale);

// True for a line row whose text is empty or blanks only (a layout without
// "prepared by" or "for" texts): such a line is left out, not drawn as a
// bare "Prepared by".
bool IsBlankHeadlineLine(const CHeadlineReportDataItem& row);

// The untranslated title id of a template kind ("Report" for kinds without
// a title of their own).
const char* GetReportTitleId(int templateKind);
