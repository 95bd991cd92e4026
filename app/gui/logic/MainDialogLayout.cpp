#include "gui/logic/MainDialogLayout.h"

namespace gui {

MainDialogPlacement PlaceMainDialog(const Rect& client, Size exit, Size save, Size about) {
    const int margin = 8;
    MainDialogPlacement placed;
    placed.tab = {client.left + 5, client.top + 5, client.right - 5, client.bottom - 40};
    placed.exit = RectAt(client.right - margin - exit.width, client.bottom - margin - exit.height, exit);
    // Save sits one of its own widths and 7 pixels left of where Exit begins
    // when both have the same width.
    placed.save = RectAt(client.right - 15 - 2 * save.width, client.bottom - margin - save.height, save);
    placed.about = RectAt(client.left + margin, client.bottom - margin - about.height, about);
    return placed;
}

Rect PlaceTabPages(Size tabSize) {
    Rect pages{0, 0, tabSize.width, tabSize.height};
    pages.left += 10;
    pages.top += 30;
    return pages;
}

}  // namespace gui
