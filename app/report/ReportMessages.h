#pragma once

// Translation of the report texts through the "messages" gettext domain of
// the report languages. A locale without that catalogue (for example the
// classic "C" locale) gives the English message ids back. Any thread; the
// locale is only read.
//
// The catalogue check extracts ids from calls of these functions and from
// MessageId / MessageIdInContext, which mark ids kept in tables.

#include <locale>
#include <string>

inline constexpr const char* kReportMessageDomain = "messages";

// Marks a message id kept in a table so that the catalogue check finds it.
constexpr const char* MessageId(const char* id) { return id; }
struct ContextMessageId {
    const char* context;
    const char* id;
};
constexpr ContextMessageId MessageIdInContext(const char* context, const char* id) { return {context, id}; }

std::string TranslateReportMessage(const char* id, const std::locale& locale);
std::string TranslateReportMessage(const char* context, const char* id, const std::locale& locale);
// The translation with `argument` in place of "{1}".
std::string FormatReportMessage(const char* id, const std::string& argument, const std::locale& locale);
std::string FormatReportMessage(const char* context, const char* id, const std::string& argument,
                                const std::locale& locale);
