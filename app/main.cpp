// VeltraneTabulon: runs the stored report documents unattended (the default,
// as cron starts it) or opens the configuration window ("-config").

#include "ProgramParts.h"
#include "WindowModule.h"
#include "core/KVReportingApp.h"
#include "report/PDFReportWorker.h"

int main(int argc, char** argv) {
    // Window mode is the window module's run, handed over before anything
    // starts: an unattended run never loads the GUI toolkit.
    if (IsWindowModeCommandLine(argc, argv)) return RunWindowModule(argc, argv);
    ConnectProgramParts();
    return RunTabulon(argc, argv, CreatePDFReportJob, nullptr);
}
