/*
 * Checks that LoadPdfImage gives one image object per path while a CPdfImageCacheScope is open for
 * the document, and a new one per call otherwise. DrawIcons draws a list of paths with repeats,
 * the document is saved, and ImageObjects counts the distinct objects found in the file. The
 * documents are plain libharu handles, so each test closes its scopes in an inner block first and
 * frees the documents by hand afterwards.
 */
#include "pdf/PdfImageCache.h"
#include "pdf/PdfError.h"
#include "pdf/columns/ReportColumn.h"

#include "../report/TestFiles.h"
#include "PdfInspect.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

// The distinct image objects the pages of a saved file draw.
std::set<std::string> ImageObjects(const std::string& pdf) {
    std::set<std::string> objects;
    // A cached image drawn on three pages is listed three times under one object number, and the
    // set keeps it once.
    for (const pdfinspect::ListedImage& image : pdfinspect::ImageList(pdf)) objects.insert(image.object);
    return objects;
}

// Draws each path in turn as an icon, one page per four icons.
void DrawIcons(HPDF_Doc document, const std::vector<std::string>& paths) {
    HPDF_Page page = nullptr;
    for (size_t i = 0; i < paths.size(); ++i) {
        // Index 0 starts a page, so there is one before the first drawing. A path that gives no
        // image still uses up its place: twelve paths always take three pages.
        if (i % 4 == 0) page = HPDF_AddPage(document);
        if (HPDF_Image image = LoadPdfImage(document, paths[i])) {
            Columns::DrawIconImage(page, image, 30, 800 - 20 * static_cast<float>(i % 4));
        }
    }
}

TEST(PdfImageCache, OneImagePerFileWhileTheScopeIsOpen) {
    testfiles::TempFolder folder;
    const std::string broken = folder / "broken.png";
    std::ofstream(broken) << "not a PNG";
    const std::string user = "MiscIcons/user.png";
    const std::string exe = "MiscIcons/filetype_exe.png";
    const std::string band = "velt_blue.png";
    const std::string missing = folder / "missing.png";
    // Twelve requests for five paths: user three times, exe twice, band three times, missing and
    // broken twice each. Three paths give images, so the cached run has 3 objects and the uncached
    // one 3 + 2 + 3 = 8.
    const std::vector<std::string> paths = {user, exe, missing, user, broken, band, user, exe, band, missing, broken, band};

    struct Case {
        const char* what;
        bool scope;
        size_t objects;
    };
    const Case cases[] = {{"cached", true, 3}, {"every call loads", false, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HPDF_Doc document = HPDF_New(HandlePdfError, nullptr);
        ASSERT_NE(document, nullptr);
        {
            std::unique_ptr<CPdfImageCacheScope> scope;
            if (c.scope) scope = std::make_unique<CPdfImageCacheScope>(document);
            DrawIcons(document, paths);
            if (scope) {
                // The missing and the broken file count as paths too, so a failure is remembered
                // like an image.
                EXPECT_EQ(scope->Cache().PathCount(), 5u);
                EXPECT_EQ(scope->Cache().LoadCount(), 5u);  // a missing or broken file is tried once
                EXPECT_EQ(LoadPdfImage(document, user), LoadPdfImage(document, user));
                EXPECT_EQ(LoadPdfImage(document, missing), nullptr);
                EXPECT_EQ(LoadPdfImage(document, broken), nullptr);
            }
        }
        // Neither failed load may leave its error in the document, as libharu would then refuse to
        // save it.
        EXPECT_EQ(HPDF_GetError(document), HPDF_OK);
        const std::string file = folder / (std::string(c.what) + ".pdf");
        ASSERT_TRUE(pdfinspect::Save(document, file));
        HPDF_Free(document);
        EXPECT_EQ(ImageObjects(file).size(), c.objects);
    }
}

TEST(PdfImageCache, ScopesOfTwoDocumentsDoNotShare) {
    HPDF_Doc first = HPDF_New(HandlePdfError, nullptr);
    HPDF_Doc second = HPDF_New(HandlePdfError, nullptr);
    {
        // Both scopes are open at once, and the document passed to LoadPdfImage picks the cache,
        // not the scope opened last. The first document still finds its own image after the second
        // has loaded the same path.
        const CPdfImageCacheScope outer(first);
        const CPdfImageCacheScope inner(second);
        HPDF_Image a = LoadPdfImage(first, "MiscIcons/user.png");
        HPDF_Image b = LoadPdfImage(second, "MiscIcons/user.png");
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_NE(a, b);
        EXPECT_EQ(LoadPdfImage(first, "MiscIcons/user.png"), a);
        EXPECT_EQ(inner.Cache().PathCount(), 1u);
        EXPECT_EQ(outer.Cache().PathCount(), 1u);
    }
    // Closed: a new load is a new image.
    HPDF_Image again = LoadPdfImage(first, "MiscIcons/user.png");
    EXPECT_NE(again, nullptr);
    EXPECT_EQ(LoadPdfImage(first, ""), nullptr);
    HPDF_Free(first);
    HPDF_Free(second);
}

}  // namespace
