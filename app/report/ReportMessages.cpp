#include "report/ReportMessages.h"

#include <boost/locale/format.hpp>
#include <boost/locale/message.hpp>

std::string TranslateReportMessage(const char* id, const std::locale& locale) {
    return boost::locale::dgettext(kReportMessageDomain, id, locale);
}

std::string FormatReportMessage(const char* id, const std::string& argument, const std::locale& locale) {
    boost::locale::format message(TranslateReportMessage(id, locale));
    message % argument;
    return message.str(locale);
}
