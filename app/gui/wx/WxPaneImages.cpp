/*
 * Loads the Templates tab's pictures as PNG files from GuiImages under the program folder,
 * answering an unreadable file with an invalid bitmap or an empty list.
 */
#include "gui/wx/WxPaneImages.h"

#include "gui/wx/WxWindow.h"

#include <wx/image.h>
#include <wx/log.h>

namespace guiwx {

namespace {

wxBitmap LoadPng(const std::string& file) {
    // Registered on the first load if nobody has done so; wxImage then owns the handler.
    if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
    // A missing picture leaves the control without it, not a message box.
    wxLogNull quiet;
    wxImage image;
    if (!image.LoadFile(ToWx(file), wxBITMAP_TYPE_PNG)) return wxBitmap();
    return wxBitmap(image);
}

}  // namespace

std::unique_ptr<wxImageList> LoadImageStrip(const std::string& programFolder) {
    auto images = std::make_unique<wxImageList>(16, 16, true, kImageStripCount);
    const wxBitmap strip = LoadPng(programFolder + "/GuiImages/strip144.png");
    // The strip must measure exactly 720 x 16, 45 images side by side. Any other size leaves the
    // list empty, as indexes into it would point at the wrong pictures.
    if (strip.IsOk() && strip.GetWidth() == 16 * kImageStripCount && strip.GetHeight() == 16) images->Add(strip);
    return images;
}

wxBitmap LoadIcon(const std::string& programFolder, int id) {
    return LoadPng(programFolder + "/GuiImages/icon" + std::to_string(id) + ".png");
}

wxBitmap LoadMenuBitmap(const std::string& programFolder, int id) {
    return LoadPng(programFolder + "/GuiImages/bitmap" + std::to_string(id) + ".png");
}

}  // namespace guiwx
