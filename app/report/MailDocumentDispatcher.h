#pragma once

// CMailDocumentDispatcher: sends the report by e-mail through the mail
// program "maildelivery" in the program's folder. The PDF is written to
// "Report_YYYY_MM_DD_hh_mm_ss[-n].pdf" in a private folder (0700) made under
// $TMPDIR (else /tmp) for this delivery, the mail program gets the job string
// on its standard input and is waited for without a time limit, and its exit
// status becomes the delivery status. The file and the folder are removed
// afterwards. Failures before the mail program runs give status 1.

#include "report/DocumentDispatcher.h"

#include <string>

class CMailDocumentDispatcher : public CDocumentDispatcher {
public:
    using CDocumentDispatcher::CDocumentDispatcher;

    void ProcessReport(HPDF_Doc document) override;

    // For tests: the mail program to start instead of the one beside us.
    void SetMailProgram(std::string path) { m_strMailProgram = std::move(path); }

private:
    std::string m_strMailProgram;
};

// The job string for `delivery` with the PDF at `attachmentPath`.
std::string BuildMailJobString(const CDeliveryConfigItem& delivery, const std::string& attachmentPath);

// Creates "Report<stamp>[-n].pdf" (n = 1..199 when the plain name is taken) in
// `folder` with O_EXCL and mode 0600. Returns the open descriptor and sets
// `path`; -1 when all 200 names are taken or the folder refuses the file.
int CreateReportFile(const std::string& folder, const std::string& stamp, std::string& path);
