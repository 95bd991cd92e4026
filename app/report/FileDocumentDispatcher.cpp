/*
 * Builds a time-stamped path from the delivery item, saves the document there and records the
 * outcome in the status.
 */
#include "report/FileDocumentDispatcher.h"

#include "core/Logger.h"
#include "core/ProgramFolders.h"
#include "report/ReportFile.h"

// Needs a delivery to be set; ProcessReport tests for that before it calls.
std::string CFileDocumentDispatcher::TargetPath(const struct tm& time) const {
    std::string folder = m_pDelivery->GetDirectory().CStr();
    if (folder.empty()) {
        CBasicString documents;
        GetUserDocumentsFolder(documents);
        folder = documents.CStr();
    }
    return folder + "/" + m_pDelivery->GetFilename().CStr() + FileTimeStamp(time) + ".pdf";
}

void CFileDocumentDispatcher::ProcessReport(HPDF_Doc document) {
    // With nothing to deliver the status keeps its earlier value, which is -1 on a fresh
    // dispatcher.
    if (m_pDelivery == nullptr || m_pDelivery->GetType() == 0 || document == nullptr) return;
    const std::string path = TargetPath(Now());
    std::string failure;
    if (!SaveReportDocumentAs(document, path, failure)) {
        LOG("ProcessReport: File '%s' for DELIVERY_TYPE=FILE could not be created\n", path.c_str());
        LOG("ProcessReport: %s\n", failure.c_str());
        m_nStatus = 1;
        return;
    }
    m_nStatus = 0;
}
