#include "report/FileDocumentDispatcher.h"

#include "core/Logger.h"
#include "core/ProgramFolders.h"

#include <hpdf.h>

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
    if (m_pDelivery == nullptr || m_pDelivery->GetType() == 0 || document == nullptr) return;
    const std::string path = TargetPath(Now());
    if (HPDF_SaveToFile(document, path.c_str()) != HPDF_OK) {
        HPDF_ResetError(document);
        LOG("ProcessReport: File '%s' for DELIVERY_TYPE=FILE could not be created\n", path.c_str());
        m_nStatus = 1;
        return;
    }
    m_nStatus = 0;
}
