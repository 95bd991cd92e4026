#pragma once

// The pictures of the Templates tab, drawn at build time beside the program
// (GuiImages/): the strip of 45 images of 16 x 16 that the tree, the
// delivery list and the report editor's lists index, the panes' create (140)
// and delete (141) icons and the outlook bar's 32 x 32 icons.

#include <wx/bitmap.h>
#include <wx/imaglist.h>

#include <memory>
#include <string>

namespace guiwx {

inline constexpr int kImageStripCount = 45;
inline constexpr int kIconCreate = 140;
inline constexpr int kIconDelete = 141;
// The program icon: the window's and the About box's.
inline constexpr int kIconProgram = 128;

// The outlook bar's icons in the order of its buttons: appliances,
// consolidation groups, report data, layouts, deliveries, directory servers.
inline constexpr int kOutlookIcons[6] = {154, 155, 158, 157, 156, 175};

// The strip as an image list of 16 x 16 images with alpha; empty (no
// images) when the file cannot be read.
std::unique_ptr<wxImageList> LoadImageStrip(const std::string& programFolder);

// Icon `id` (GuiImages/icon<id>.png); an invalid bitmap when unreadable.
wxBitmap LoadIcon(const std::string& programFolder, int id);

// Menu bitmap `id` (GuiImages/bitmap<id>.png), 16 x 16; invalid when unreadable.
wxBitmap LoadMenuBitmap(const std::string& programFolder, int id);

}  // namespace guiwx
