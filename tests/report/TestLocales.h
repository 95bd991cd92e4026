#pragma once

// Locales with the program's catalogues of the report texts (compiled into
// the build tree's program folder).

#include <boost/locale/generator.hpp>

#include <locale>
#include <string>

inline std::locale ReportTestLocale(const std::string& name) {
    boost::locale::generator generator;
    generator.add_messages_path(TABULON_REPORT_TEST_LOCALES);
    generator.add_messages_domain("messages");
    return generator(name);
}
