// assetgen OUTDIR: writes every image the report renderers load by name
// (icons, risk gauge and markers, logo, footer band) and the configuration
// window's pictures (GuiImages) below OUTDIR. The
// shapes and colours are plain and deterministic; no image holds text.

#include <png++/png.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

using Image = png::image<png::rgba_pixel>;

struct Colour {
    int r, g, b;
};

constexpr int kIcon = 32;  // icons are drawn 16 x 16 points

png::rgba_pixel Pixel(Colour c, int alpha = 255) {
    return png::rgba_pixel(static_cast<png::byte>(c.r), static_cast<png::byte>(c.g), static_cast<png::byte>(c.b),
                           static_cast<png::byte>(alpha));
}

Colour Mix(Colour a, Colour b, double t) {
    return {static_cast<int>(std::lround(a.r + (b.r - a.r) * t)), static_cast<int>(std::lround(a.g + (b.g - a.g) * t)),
            static_cast<int>(std::lround(a.b + (b.b - a.b) * t))};
}

void FillRect(Image& image, int x0, int y0, int x1, int y1, Colour c) {
    for (int y = std::max(y0, 0); y < std::min<int>(y1, image.get_height()); ++y)
        for (int x = std::max(x0, 0); x < std::min<int>(x1, image.get_width()); ++x) image[y][x] = Pixel(c);
}

void Disc(Image& image, double cx, double cy, double radius, Colour c) {
    for (png::uint_32 y = 0; y < image.get_height(); ++y)
        for (png::uint_32 x = 0; x < image.get_width(); ++x) {
            const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
            if (dx * dx + dy * dy <= radius * radius) image[y][x] = Pixel(c);
        }
}

// A triangle pointing up with its apex at the top middle.
void Triangle(Image& image, Colour c) {
    const double w = image.get_width(), h = image.get_height();
    for (png::uint_32 y = 0; y < image.get_height(); ++y) {
        const double half = (y + 0.5) / h * w / 2;
        for (png::uint_32 x = 0; x < image.get_width(); ++x)
            if (std::fabs(x + 0.5 - w / 2) <= half) image[y][x] = Pixel(c);
    }
}

void Save(Image& image, const std::filesystem::path& file) {
    std::filesystem::create_directories(file.parent_path());
    image.write(file.string());
}

Image Blank(int width, int height) {
    Image image(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image[y][x] = png::rgba_pixel(0, 0, 0, 0);
    return image;
}

constexpr Colour kGreen{76, 175, 80}, kYellow{250, 200, 40}, kRed{215, 48, 39}, kBlue{38, 111, 183},
    kPale{209, 226, 240}, kGrey{150, 150, 150};

Colour RiskColour(double t) { return t < 0.5 ? Mix(kGreen, kYellow, t * 2) : Mix(kYellow, kRed, (t - 0.5) * 2); }

// A colour from a number, spread over the hue circle.
Colour IndexColour(int n) {
    const double hue = std::fmod(n * 137.508, 360.0) / 60.0;
    const double x = 1 - std::fabs(std::fmod(hue, 2.0) - 1);
    double r = 0, g = 0, b = 0;
    switch (static_cast<int>(hue)) {
        case 0: r = 1, g = x; break;
        case 1: r = x, g = 1; break;
        case 2: g = 1, b = x; break;
        case 3: g = x, b = 1; break;
        case 4: r = x, b = 1; break;
        default: r = 1, b = x; break;
    }
    return {static_cast<int>(60 + r * 180), static_cast<int>(60 + g * 180), static_cast<int>(60 + b * 180)};
}

std::string Name(const char* format, int n) {
    char text[32];
    std::snprintf(text, sizeof text, format, n);
    return text;
}

void RiskIcons(const std::filesystem::path& out) {
    for (int risk = 0; risk <= 4; ++risk) {
        Image icon = Blank(kIcon, kIcon);
        Disc(icon, 16, 16, 14, RiskColour(risk / 4.0));
        Save(icon, out / "RiskIcons" / Name("%d.png", risk));
    }
    Image gauge(300, 30);
    for (int x = 0; x < 300; ++x) FillRect(gauge, x, 0, x + 1, 30, RiskColour(x / 299.0));
    Save(gauge, out / "RiskIcons" / "bar.png");
    // Markers for the ratings "0.0" and "1.0" to "4.0", drawn at a third of
    // their size below the gauge.
    for (int tenths = 0; tenths <= 40; ++tenths) {
        if (tenths > 0 && tenths < 10) continue;
        Image marker = Blank(36, 42);
        Triangle(marker, tenths == 0 ? kGrey : RiskColour((tenths - 10) / 30.0));
        char name[16];
        std::snprintf(name, sizeof name, "%d.%d.png", tenths / 10, tenths % 10);
        Save(marker, out / "RiskIcons" / name);
    }
}

void SeverityIcons(const std::filesystem::path& out) {
    for (int severity = 1; severity <= 5; ++severity) {
        Image icon = Blank(kIcon, kIcon);
        for (int bar = 0; bar < 5; ++bar) {
            const int top = 28 - (bar + 1) * 5;
            FillRect(icon, 2 + bar * 6, top, 6 + bar * 6, 30, bar < severity ? RiskColour((severity - 1) / 4.0) : kPale);
        }
        Save(icon, out / "IpsSeverityIcons" / Name("severity_%d.png", severity));
    }
}

void MiscIcons(const std::filesystem::path& out) {
    Image user = Blank(kIcon, kIcon);
    Disc(user, 16, 10, 7, kBlue);
    for (int y = 18; y < 31; ++y) FillRect(user, 16 - (y - 12), y, 16 + (y - 12), y + 1, kBlue);
    Save(user, out / "MiscIcons" / "user.png");
    const char* fileTypes[] = {"exe", "apk", "pdf", "rar", "zip", "office", "other"};
    int n = 0;
    for (const char* type : fileTypes) {
        Image icon = Blank(kIcon, kIcon);
        FillRect(icon, 6, 2, 26, 30, kPale);
        FillRect(icon, 9, 14, 23, 26, IndexColour(n++));
        Save(icon, out / "MiscIcons" / (std::string("filetype_") + type + ".png"));
    }
}

void NumberedSquares(const std::filesystem::path& folder, const char* format, int first, int last, int seed) {
    for (int n = first; n <= last; ++n) {
        Image icon = Blank(kIcon, kIcon);
        FillRect(icon, 2, 2, 30, 30, n == 0 ? kGrey : IndexColour(n + seed));
        FillRect(icon, 10, 10, 22, 22, kPale);
        Save(icon, folder / Name(format, n));
    }
}

void Flags(const std::filesystem::path& out) {
    // Three stripes whose colours follow from the country index.
    for (int n = 0; n <= 242; ++n) {
        Image flag = Blank(kIcon, kIcon);
        const Colour stripes[] = {n == 0 ? kGrey : IndexColour(n), {250, 250, 250}, IndexColour(n * 7 + 3)};
        for (int s = 0; s < 3; ++s) FillRect(flag, 0, 6 + s * 7, kIcon, 13 + s * 7, stripes[s]);
        Save(flag, out / "FlagIcons" / Name("%d.png", n));
    }
}

void Images(const std::filesystem::path& out) {
    // The maker's logo, drawn 155 x 40 points.
    Image logo = Blank(310, 80);
    FillRect(logo, 0, 0, 80, 80, kBlue);
    FillRect(logo, 20, 20, 60, 60, kPale);
    FillRect(logo, 96, 22, 310, 38, kBlue);
    FillRect(logo, 96, 46, 250, 58, kPale);
    Save(logo, out / "velt_logo.png");
    // The footer band, drawn the page's width by 46 points.
    Image band(600, 92);
    for (int y = 0; y < 92; ++y) FillRect(band, 0, y, 600, y + 1, Mix(kBlue, kPale, y / 91.0));
    Save(band, out / "velt_blue.png");
}


// ---- the configuration window's pictures: 16 x 16 glyphs in one strip,
// the panes' create and delete icons and the outlook bar's 32 x 32 icons.

void Frame(Image& image, int x0, int y0, int x1, int y1, Colour c) {
    FillRect(image, x0, y0, x1, y0 + 1, c);
    FillRect(image, x0, y1 - 1, x1, y1, c);
    FillRect(image, x0, y0, x0 + 1, y1, c);
    FillRect(image, x1 - 1, y0, x1, y1, c);
}

// Copies `glyph` into `strip` at column `index`.
void Place(Image& strip, const Image& glyph, int index) {
    for (png::uint_32 y = 0; y < glyph.get_height(); ++y)
        for (png::uint_32 x = 0; x < glyph.get_width(); ++x) strip[y][index * 16 + x] = glyph[y][x];
}

constexpr Colour kDark{40, 40, 40}, kWhite{255, 255, 255}, kFolder{236, 190, 80}, kFolderDark{170, 120, 30},
    kNavy{54, 82, 126};

// A closed folder, or an open one (selected), with the category's mark.
Image FolderGlyph(Colour mark, bool open) {
    Image g = Blank(16, 16);
    FillRect(g, 1, 3, 7, 5, kFolderDark);
    FillRect(g, 1, 4, 15, 14, kFolderDark);
    FillRect(g, 2, 5, 14, 13, open ? Mix(kFolder, kWhite, 0.5) : kFolder);
    if (open) FillRect(g, 2, 8, 14, 13, kFolder);
    FillRect(g, 9, 8, 13, 12, mark);
    return g;
}

// A sheet with the category's band; selected sheets are framed in navy.
Image SheetGlyph(Colour mark, bool selected) {
    Image g = Blank(16, 16);
    FillRect(g, 3, 1, 13, 15, selected ? kNavy : kGrey);
    FillRect(g, 4, 2, 12, 14, kWhite);
    FillRect(g, 4, 2, 12, 5, mark);
    for (int y = 7; y < 13; y += 2) FillRect(g, 5, y, 11, y + 1, selected ? kNavy : kGrey);
    return g;
}

// An appliance: a rack box with its lights; `entries` boxes stacked.
void Box(Image& g, int x0, int y0, int x1, int y1, Colour body) {
    FillRect(g, x0, y0, x1, y1, kDark);
    FillRect(g, x0 + 1, y0 + 1, x1 - 1, y1 - 1, body);
    FillRect(g, x1 - 4, y0 + 2, x1 - 2, y0 + 4, kGreen);
}

Image ApplianceGlyph(bool filled, bool group) {
    Image g = Blank(16, 16);
    if (group) {
        Box(g, 0, 2, 12, 8, kBlue);
        Box(g, 4, 8, 16, 14, kBlue);
    } else {
        Box(g, 1, 5, 15, 11, filled ? kBlue : kPale);
    }
    return g;
}

Image FolderDeliveryGlyph() { return FolderGlyph(kGreen, false); }

Image MailGlyph(int size) {
    Image g = Blank(size, size);
    const int top = size / 4, bottom = size - size / 4;
    FillRect(g, 1, top, size - 1, bottom, kDark);
    FillRect(g, 2, top + 1, size - 2, bottom - 1, kWhite);
    // The flap: two slopes meeting in the middle.
    const int half = size / 2;
    for (int x = 2; x < size - 2; ++x) {
        const int y = top + 1 + std::min(x - 2, size - 3 - x) * (bottom - top - 3) / half;
        FillRect(g, x, y, x + 1, y + 1, kDark);
    }
    return g;
}

Image PlusIcon() {
    Image g = Blank(16, 16);
    FillRect(g, 2, 1, 12, 15, kWhite);
    Frame(g, 2, 1, 12, 15, kGrey);
    FillRect(g, 7, 7, 16, 16, kGreen);
    FillRect(g, 10, 8, 13, 15, kWhite);
    FillRect(g, 8, 10, 15, 13, kWhite);
    return g;
}

Image CrossIcon() {
    Image g = Blank(16, 16);
    for (int i = 0; i < 12; ++i) {
        FillRect(g, 2 + i, 2 + i, 4 + i, 4 + i, kRed);
        FillRect(g, 12 - i, 2 + i, 14 - i, 4 + i, kRed);
    }
    return g;
}

// The consolidation group page's add (pointing right) and remove icons.
Image ArrowIcon(bool right) {
    Image g = Blank(32, 32);
    for (int i = 0; i < 12; ++i) {
        // The head: a triangle 12 columns deep, the shaft beside it.
        const int x = right ? 16 + i : 15 - i;
        FillRect(g, x, 4 + i, x + 1, 28 - i, kNavy);
    }
    FillRect(g, right ? 4 : 16, 12, right ? 16 : 28, 20, kNavy);
    return g;
}

void GuiImages(const std::filesystem::path& out) {
    // The report data categories' marks; the strip's indexes are fixed, four
    // glyphs a category from `first`: node, item, open node, selected item.
    struct Category {
        int first;
        Colour mark;
    };
    const Category categories[] = {
        {1, {230, 120, 40}},   // user activity
        {5, {150, 90, 200}},   // address activity
        {9, {38, 111, 183}},   // predefined
        {13, {0, 150, 170}},   // URL categories
        {17, {200, 60, 120}},  // applications
        {21, {120, 160, 40}},  // application categories
        {25, {110, 110, 110}}, // custom
        {29, {215, 48, 39}},   // application usage and risk (items only)
        {33, {20, 120, 90}},   // VPN usage
    };
    Image strip = Blank(45 * 16, 16);
    Place(strip, ApplianceGlyph(false, false), 0);
    for (const Category& c : categories) {
        Place(strip, FolderGlyph(c.mark, false), c.first);
        Place(strip, SheetGlyph(c.mark, false), c.first + 1);
        Place(strip, FolderGlyph(c.mark, true), c.first + 2);
        Place(strip, SheetGlyph(c.mark, true), c.first + 3);
    }
    Place(strip, FolderDeliveryGlyph(), 37);
    Place(strip, MailGlyph(16), 38);
    Place(strip, ApplianceGlyph(true, false), 39);
    Place(strip, ApplianceGlyph(true, true), 40);
    // Security and application property: one picture for both states.
    Place(strip, FolderGlyph(kRed, false), 41);
    Place(strip, SheetGlyph(kRed, false), 42);
    Place(strip, FolderGlyph(kYellow, false), 43);
    Place(strip, SheetGlyph(kYellow, false), 44);
    Save(strip, out / "GuiImages" / "strip144.png");

    Image create = PlusIcon();
    Save(create, out / "GuiImages" / "icon140.png");
    Image remove = CrossIcon();
    Save(remove, out / "GuiImages" / "icon141.png");
    Image add = ArrowIcon(true);
    Save(add, out / "GuiImages" / "icon150.png");
    Image back = ArrowIcon(false);
    Save(back, out / "GuiImages" / "icon151.png");

    // The outlook bar: appliances, groups, report data, layouts, deliveries
    // and directory servers.
    Image appliances = Blank(32, 32);
    Box(appliances, 2, 10, 30, 22, kBlue);
    Save(appliances, out / "GuiImages" / "icon154.png");
    Image groups = Blank(32, 32);
    Box(groups, 1, 2, 22, 11, kBlue);
    Box(groups, 5, 11, 26, 20, kBlue);
    Box(groups, 9, 20, 30, 29, kBlue);
    Save(groups, out / "GuiImages" / "icon155.png");
    Image reportData = Blank(32, 32);
    FillRect(reportData, 5, 2, 27, 30, kGrey);
    FillRect(reportData, 6, 3, 26, 29, kWhite);
    const int bars[] = {8, 14, 11, 18};
    for (int b = 0; b < 4; ++b) FillRect(reportData, 9 + b * 4, 26 - bars[b], 12 + b * 4, 26, IndexColour(b + 3));
    Save(reportData, out / "GuiImages" / "icon158.png");
    Image layouts = Blank(32, 32);
    FillRect(layouts, 5, 2, 27, 30, kGrey);
    FillRect(layouts, 6, 3, 26, 29, kWhite);
    FillRect(layouts, 8, 5, 24, 9, kBlue);
    FillRect(layouts, 8, 11, 15, 18, kPale);
    for (int y = 11; y < 26; y += 3) FillRect(layouts, 17, y, 24, y + 1, kGrey);
    FillRect(layouts, 6, 25, 26, 29, Mix(kBlue, kPale, 0.4));
    Save(layouts, out / "GuiImages" / "icon157.png");
    Image deliveries = MailGlyph(32);
    Save(deliveries, out / "GuiImages" / "icon156.png");
    Image directory = Blank(32, 32);
    Box(directory, 3, 18, 29, 29, kNavy);
    Disc(directory, 11, 8, 4, kBlue);
    FillRect(directory, 6, 12, 16, 17, kBlue);
    Disc(directory, 21, 8, 4, kGreen);
    FillRect(directory, 16, 12, 26, 17, kGreen);
    Save(directory, out / "GuiImages" / "icon175.png");

    // The report editor's menu bitmaps: the same pictures as the rows of
    // its lists, one file per bitmap id.
    const struct {
        int id;
        Colour mark;
    } reportDataBitmaps[] = {
        {165, {110, 110, 110}}, {160, {38, 111, 183}}, {161, {230, 120, 40}}, {162, {0, 150, 170}},
        {164, {120, 160, 40}},  {163, {200, 60, 120}}, {171, {215, 48, 39}},  {172, {150, 90, 200}},
        {190, {20, 120, 90}},   {179, kRed},           {189, kYellow},
    };
    for (const auto& bitmap : reportDataBitmaps) {
        Image sheet = SheetGlyph(bitmap.mark, false);
        Save(sheet, out / "GuiImages" / Name("bitmap%d.png", bitmap.id));
    }
    Image appliance = ApplianceGlyph(true, false);
    Save(appliance, out / "GuiImages" / "bitmap166.png");
    Image group = ApplianceGlyph(true, true);
    Save(group, out / "GuiImages" / "bitmap167.png");
    Image folder = FolderDeliveryGlyph();
    Save(folder, out / "GuiImages" / "bitmap168.png");
    Image mail = MailGlyph(16);
    Save(mail, out / "GuiImages" / "bitmap169.png");

    // The program icon (window, About box): a report sheet with a bar chart
    // on a navy tile, 32 x 32.
    Image program = Blank(32, 32);
    FillRect(program, 0, 0, 32, 32, kNavy);
    FillRect(program, 7, 3, 25, 29, kWhite);
    FillRect(program, 7, 3, 25, 7, kBlue);
    const int heights[] = {7, 13, 10, 17};
    for (int b = 0; b < 4; ++b) FillRect(program, 9 + b * 4, 26 - heights[b], 12 + b * 4, 26, IndexColour(b + 3));
    Save(program, out / "GuiImages" / "icon128.png");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: assetgen OUTDIR\n");
        return 1;
    }
    try {
        const std::filesystem::path out = argv[1];
        RiskIcons(out);
        SeverityIcons(out);
        MiscIcons(out);
        NumberedSquares(out / "AppPropIcons", "app_prop_%d.png", 0, 13, 20);
        NumberedSquares(out / "AppCatIcons", "%d.png", 0, 19, 40);
        // The fallback favicons.
        NumberedSquares(out / "FavIcons", "%06d.png", 1, 2, 60);
        Flags(out);
        Images(out);
        GuiImages(out);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "assetgen: %s\n", error.what());
        return 1;
    }
    return 0;
}
