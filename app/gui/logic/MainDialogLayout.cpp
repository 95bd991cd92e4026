#include "gui/logic/MainDialogLayout.h"

#include <algorithm>

namespace gui {

MainDialogPlacement PlaceMainDialog(const Rect& client, Size exit, Size save, Size about) {
    const int margin = 8;
    MainDialogPlacement placed;
    // The tab control ends 9 pixels above the buttons: 40 from the bottom
    // for buttons of 23 pixels, more where the toolkit's buttons are taller.
    const int buttons = std::max(exit.height, save.height);
    placed.tab = {client.left + 5, client.top + 5, client.right - 5, client.bottom - std::max(40, margin + buttons + 9)};
    placed.exit = RectAt(client.right - margin - exit.width, client.bottom - margin - exit.height, exit);
    // Save sits one of its own widths and 7 pixels left of where Exit begins
    // when both have the same width.
    placed.save = RectAt(client.right - 15 - 2 * save.width, client.bottom - margin - save.height, save);
    placed.about = RectAt(client.left + margin, client.bottom - margin - about.height, about);
    return placed;
}

}  // namespace gui
