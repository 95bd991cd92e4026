// Input of the catalogue check's own test (not compiled): ids marked as the
// code marks them.
const char* kPresent = MessageId("Present");
std::string Moved(const std::string& value, const std::locale& locale) {
    return FormatReportMessage("Moved {1}", value, locale);
}
std::string Absent(const std::locale& locale) { return TranslateReportMessage("a context", "Absent", locale); }
