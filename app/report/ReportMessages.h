#pragma once

// Translation of the report texts through the "messages" gettext domain of
// the report languages. A locale without that catalogue (for example the
// classic "C" locale) gives the English message ids back. Any thread; the
// locale is only read.

#include <locale>
#include <string>

inline constexpr const char* kReportMessageDomain = "messages";

std::string TranslateReportMessage(const char* id, const std::locale& locale);
// The translation with `argument` in place of "{1}".
std::string FormatReportMessage(const char* id, const std::string& argument, const std::locale& locale);
