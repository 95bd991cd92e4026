#pragma once

// Where the main dialog puts its controls when its size changes. Pure
// functions of the client rectangle and the controls' own sizes, so that the
// window and the tests use the same numbers.

namespace gui {

struct Size {
    int width = 0;
    int height = 0;
    bool operator==(const Size&) const = default;
};

// left/top inclusive, right/bottom exclusive, as a Win32 RECT.
struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool operator==(const Rect&) const = default;
};

inline Rect RectAt(int left, int top, Size size) { return {left, top, left + size.width, top + size.height}; }

// The smallest size the window may be given.
inline constexpr Size kMainDialogMinSize{640, 480};

struct MainDialogPlacement {
    Rect tab;    // the tab control
    Rect exit;   // "&Exit"
    Rect save;   // "&Save", left of Exit
    Rect about;  // the About button, bottom left
};

// The controls for the client rectangle `client`; buttons keep their sizes.
// The tab control ends 40 pixels above the bottom, or 9 above Save and Exit
// where they are taller than 23 pixels.
MainDialogPlacement PlaceMainDialog(const Rect& client, Size exit, Size save, Size about);

}  // namespace gui
