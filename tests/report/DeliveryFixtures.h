#pragma once

// Fixtures shared by the delivery tests: a minimal real PDF document, a
// fixed clock, a captured log.

#include "TestFiles.h"
#include "core/Logger.h"
#include "pdf/PdfError.h"

#include <hpdf.h>

#include <ctime>
#include <string>

namespace deliverytest {

// A one-page document made with libharu and the program's error handler
// (which throws); the caller frees it.
inline HPDF_Doc NewMinimalPdf() {
    HPDF_Doc document = HPDF_New(HandlePdfError, nullptr);
    if (document != nullptr) HPDF_AddPage(document);
    return document;
}

// 2016-05-03 14:07:09 local time.
inline struct tm FixedTime() {
    struct tm time {};
    time.tm_year = 2016 - 1900;
    time.tm_mon = 4;
    time.tm_mday = 3;
    time.tm_hour = 14;
    time.tm_min = 7;
    time.tm_sec = 9;
    return time;
}

// Logging into a file of its own for the life of the object.
class CapturedLog {
public:
    CapturedLog() : m_path(m_folder / "test.log") { CLogger::Open(m_path.c_str()); }
    ~CapturedLog() { CLogger::Close(); }
    std::string Text() const { return testfiles::ReadFile(m_path); }

private:
    testfiles::TempFolder m_folder;
    std::string m_path;
};

}  // namespace deliverytest
