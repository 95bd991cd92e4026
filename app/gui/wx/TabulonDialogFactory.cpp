#include "gui/wx/TabulonDialogFactory.h"

#include "gui/logic/Services.h"
#include "gui/wx/TabulonDialog.h"
#include "gui/wx/TabulonDialogApp.h"

#include <cstdio>

namespace {

// What DoModal returns when the window ended (IDCANCEL: only Exit, Esc and
// the close box end it).
constexpr int kIdCancel = 2;

// The window as the start-up runs it: the toolkit starts, the window reads
// the user's store and runs modally; a store that cannot be used throws
// before anything is shown.
class CTabulonWindow final : public CMainDialog {
public:
    ~CTabulonWindow() override { gui::StopToolkit(); }

    int DoModal() override {
        if (!gui::StartToolkit()) {
            std::fputs("Veltrane Tabulon: cannot open the display\n", stderr);
            return -1;
        }
        gui::CRegistryConfigStore store;
        std::unique_ptr<gui::CTabulonDialog> dialog = std::make_unique<gui::CTabulonDialog>(store);
        dialog->OpenConfiguration();
        dialog->ShowModal();
        return kIdCancel;
    }
};

}  // namespace

std::unique_ptr<CMainDialog> CreateTabulonDialog() { return std::make_unique<CTabulonWindow>(); }
