#include "gui/logic/TabulonDialogFactory.h"

#include <cstdio>

namespace {

// Until the window exists: says so in one line and returns.
class CTabulonDialogStandIn final : public CMainDialog {
public:
    int DoModal() override {
        std::fputs("Veltrane Tabulon: the configuration window is not available yet\n", stderr);
        return 0;
    }
};

}  // namespace

std::unique_ptr<CMainDialog> CreateTabulonDialog() { return std::make_unique<CTabulonDialogStandIn>(); }
