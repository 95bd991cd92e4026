#pragma once

// CFileDocumentDispatcher: saves the report as "<Filename>_YYYY_MM_DD_hh_mm_ss.pdf"
// in the delivery's folder, or in the program's folder in the user's
// Documents folder when the delivery names none. The folder is not created;
// a file of the same name is replaced. The file appears whole or not at all
// (written beside it under a hidden name, flushed, renamed); a failure is
// logged with the file, the operation and its reason, and gives status 1.

#include "report/DocumentDispatcher.h"

class CFileDocumentDispatcher : public CDocumentDispatcher {
public:
    using CDocumentDispatcher::CDocumentDispatcher;

    void ProcessReport(HPDF_Doc document) override;

    // The path the delivery writes to at `time`.
    std::string TargetPath(const struct tm& time) const;
};
