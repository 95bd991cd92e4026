/*
 * Looks up report texts in the gettext domain and fills in their argument. The formatting
 * functions translate first and substitute afterwards, so a translation may put "{1}" wherever its
 * grammar needs it.
 */
#include "report/ReportMessages.h"

#include <boost/locale/format.hpp>
#include <boost/locale/message.hpp>

namespace {

// Only the translation is parsed for placeholders; braces inside `argument` come out as plain
// text.
std::string FormatTranslated(const std::string& translated, const std::string& argument, const std::locale& locale) {
    boost::locale::format message(translated);
    message % argument;
    return message.str(locale);
}

}  // namespace

std::string TranslateReportMessage(const char* id, const std::locale& locale) {
    return boost::locale::dgettext(kReportMessageDomain, id, locale);
}

// The context separates equal ids that need different translations.
std::string TranslateReportMessage(const char* context, const char* id, const std::locale& locale) {
    return boost::locale::dpgettext(kReportMessageDomain, context, id, locale);
}

std::string FormatReportMessage(const char* id, const std::string& argument, const std::locale& locale) {
    return FormatTranslated(TranslateReportMessage(id, locale), argument, locale);
}

std::string FormatReportMessage(const char* context, const char* id, const std::string& argument,
                                const std::locale& locale) {
    return FormatTranslated(TranslateReportMessage(context, id, locale), argument, locale);
}
