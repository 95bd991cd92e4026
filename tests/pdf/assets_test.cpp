// Every image the renderers name loads in libharu under its exact name,
// relative to the program folder (the current directory).

#include "pdf/PdfError.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The pattern must take exactly one int, because ExpectedImages hands it to snprintf as it stands;
// both ends of the range are included.
struct NumberedFiles {
    const char* format;
    int first;
    int last;
};

std::vector<std::string> ExpectedImages() {
    const NumberedFiles numbered[] = {
        {"RiskIcons/%d.png", 0, 4},
        {"IpsSeverityIcons/severity_%d.png", 1, 5},
        {"AppPropIcons/app_prop_%d.png", 0, 13},
        {"AppCatIcons/%d.png", 0, 19},
        {"FlagIcons/%d.png", 0, 242},
        {"FavIcons/%06d.png", 1, 2},
    };
    std::vector<std::string> files;
    // Has to hold the longest name formatted below, such as IpsSeverityIcons/severity_5.png with
    // 31 characters and the final null.
    char name[64];
    for (const NumberedFiles& set : numbered) {
        for (int n = set.first; n <= set.last; ++n) {
            std::snprintf(name, sizeof name, set.format, n);
            files.push_back(name);
        }
    }
    // Risk-rating markers are named after the rating text "%.1f".
    files.push_back("RiskIcons/0.0.png");
    // Counting whole tenths keeps the loop free of rounding: 23 / 10.0 prints as 2.3. The range
    // gives 31 names, which with 0.0 make the 32 in the test's sum.
    for (int tenths = 10; tenths <= 40; ++tenths) {
        std::snprintf(name, sizeof name, "RiskIcons/%.1f.png", tenths / 10.0);
        files.push_back(name);
    }
    for (const char* type : {"exe", "apk", "pdf", "rar", "zip", "office", "other"}) {
        files.push_back(std::string("MiscIcons/filetype_") + type + ".png");
    }
    for (const char* file : {"RiskIcons/bar.png", "MiscIcons/user.png", "velt_logo.png", "velt_blue.png"}) {
        files.push_back(file);
    }
    return files;
}

TEST(Assets, EveryNamedImageLoads) {
    const std::vector<std::string> files = ExpectedImages();
    // One term for each group in the order it is added, so a range that is shortened by mistake
    // fails here instead of just checking fewer files.
    ASSERT_EQ(files.size(), 5u + 5 + 14 + 20 + 243 + 2 + 32 + 7 + 4);
    HPDF_Doc document = HPDF_New(HandlePdfError, nullptr);
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        HPDF_Image image = nullptr;
        try {
            image = HPDF_LoadPngImageFromFile(document, file.c_str());
        } catch (const CPdfError& error) {
            ADD_FAILURE() << "libharu error " << std::hex << error.GetErrorNo();
            // The error stays in the document after the exception; clearing it lets the remaining
            // files be judged on their own.
            HPDF_ResetError(document);
            continue;
        }
        ASSERT_NE(image, nullptr);
        EXPECT_GT(HPDF_Image_GetWidth(image), 0u);
    }
    HPDF_Free(document);
}

TEST(Assets, ImageSizesSuitTheirPlaces) {
    struct Case {
        const char* file;
        unsigned width;
        unsigned height;
    };
    // Icons are drawn 16 x 16 points, the logo 155 x 40, the band the page's
    // width by 46; the gauge is drawn at its own size.
    const Case cases[] = {
        {"RiskIcons/2.png", 32, 32},   {"FlagIcons/242.png", 32, 32}, {"RiskIcons/bar.png", 300, 30},
        {"RiskIcons/2.3.png", 36, 42}, {"velt_logo.png", 310, 80},    {"velt_blue.png", 600, 92},
    };
    // The logo and the band's height have two pixels per point (310 x 80 for 155 x 40, 92 for 46),
    // as have the 32-pixel icons.
    HPDF_Doc document = HPDF_New(HandlePdfError, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        HPDF_Image image = HPDF_LoadPngImageFromFile(document, c.file);
        EXPECT_EQ(HPDF_Image_GetWidth(image), c.width);
        EXPECT_EQ(HPDF_Image_GetHeight(image), c.height);
    }
    HPDF_Free(document);
}

}  // namespace
