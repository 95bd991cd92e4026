// The entry of the window module (see app/WindowModule.h): the program in
// window mode, with the configuration window. The module carries its own
// copy of the program's parts, which it wires up itself.

#include "ProgramParts.h"
#include "core/KVReportingApp.h"
#include "gui/wx/TabulonDialogFactory.h"
#include "report/PDFReportWorker.h"

extern "C" __attribute__((visibility("default"))) int TabulonWindowMain(int argc, char** argv) {
    ConnectProgramParts();
    return RunTabulon(argc, argv, CreatePDFReportJob, CreateTabulonDialog);
}
