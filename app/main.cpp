// VeltraneTabulon: runs the stored report documents unattended (the default,
// as cron starts it) or opens the configuration window ("-config").

#include "core/KVReportingApp.h"
#include "gui/logic/TabulonDialogFactory.h"
#include "report/PDFReportWorker.h"

int main(int argc, char** argv) { return RunTabulon(argc, argv, CreatePDFReportJob, CreateTabulonDialog); }
