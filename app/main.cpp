// VeltraneTabulon: runs the stored report documents unattended (the default,
// as cron starts it) or opens the configuration window ("-config").

#include "collectors/CollectorFactory.h"
#include "report/DataCollector.h"
#include "core/KVReportingApp.h"
#include "gui/wx/TabulonDialogFactory.h"
#include "mp2sslio/SSLLibrary.h"
#include "pdf/PdfDocument.h"
#include "report/PDFReportWorker.h"

int main(int argc, char** argv) {
    // The TLS library starts before any other work: with FIPS=enforce and no
    // FIPS provider the program ends here with exit code 1.
    InitSSLLibrary();
    SetPDFReportCollectorFactory(CreateNetworkCollector);
    SetPDFReportCollectorAbort(AbortNetworkCollector);
    SetPdfAssembly([](CReportCollection* collection, const char* author) -> HPDF_Doc {
        return collection != nullptr ? CreatePdfDocument(*collection, author) : nullptr;
    });
    return RunTabulon(argc, argv, CreatePDFReportJob, CreateTabulonDialog);
}
