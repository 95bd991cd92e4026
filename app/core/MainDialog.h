#pragma once

// CMainDialog: the configuration window as the start-up uses it: built without
// a parent, run modally until the administrator closes it, then destroyed.
// The window reads, edits and saves the configuration itself.
//
// The start-up calls the factory only in window mode, after the command line
// is parsed: the factory is where the GUI toolkit starts, and an unattended
// run (from cron, without a display) must never start it.

#include <functional>
#include <memory>

class CMainDialog {
public:
    virtual ~CMainDialog() = default;
    // Shows the window until it is closed. A negative result: the window could
    // not be shown (said in one line on standard error); the run exits with 1.
    virtual int DoModal() = 0;
};

using MainDialogFactory = std::function<std::unique_ptr<CMainDialog>()>;
