/*
 * Starts the TLS library first, then gives the report job its collector factory, abort function
 * and PDF builder, which yields nullptr for a null collection.
 */
#include "ProgramParts.h"

#include "collectors/CollectorFactory.h"
#include "mp2sslio/SSLLibrary.h"
#include "pdf/PdfDocument.h"
#include "report/DataCollector.h"
#include "report/PDFReportWorker.h"

void ConnectProgramParts() {
    InitSSLLibrary();
    SetPDFReportCollectorFactory(CreateNetworkCollector);
    SetPDFReportCollectorAbort(AbortNetworkCollector);
    SetPdfAssembly([](CReportCollection* collection, const char* author) -> HPDF_Doc {
        return collection != nullptr ? CreatePdfDocument(*collection, author) : nullptr;
    });
}
