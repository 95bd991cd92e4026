#pragma once

// The PNG images of one document, loaded once per file. While a
// CPdfImageCacheScope is open for a document, LoadPdfImage hands out the
// image it loaded before for the same path, and remembers a file that is
// missing or cannot be loaded as such, so a logo drawn on every page, the
// footer band and a favicon repeated in many rows are each one image
// XObject in the file, and a missing icon costs one file check.
//
// Without an open scope every call loads the file again (a document made
// outside CreatePdfDocument, as tests do). A scope belongs to the thread
// that builds its document; scopes of different documents on different
// threads do not meet. The images belong to the document.

#include <hpdf.h>

#include <string>
#include <unordered_map>

// The PNG image of `path` for `document`, through its cache when one is
// open; null when the file is missing or cannot be loaded.
HPDF_Image LoadPdfImage(HPDF_Doc document, const std::string& path, bool deferred = false);

class CPdfImageCache {
public:
    // The image of `path`, loaded on first use; null (no libharu error left
    // behind) when the file is missing or unreadable. `deferred` reads the
    // pixels only when the document is saved (first load only).
    HPDF_Image Load(HPDF_Doc document, const std::string& path, bool deferred);
    // How many distinct paths were asked for, and how many files were read.
    size_t PathCount() const { return m_images.size(); }
    size_t LoadCount() const { return m_loads; }

private:
    std::unordered_map<std::string, HPDF_Image> m_images;  // null: missing or unreadable
    size_t m_loads = 0;
};

// Opens the document's image cache for the life of the scope.
class CPdfImageCacheScope {
public:
    explicit CPdfImageCacheScope(HPDF_Doc document);
    ~CPdfImageCacheScope();
    CPdfImageCacheScope(const CPdfImageCacheScope&) = delete;
    CPdfImageCacheScope& operator=(const CPdfImageCacheScope&) = delete;

    const CPdfImageCache& Cache() const { return m_cache; }

private:
    friend HPDF_Image LoadPdfImage(HPDF_Doc document, const std::string& path, bool deferred);

    HPDF_Doc m_document;
    CPdfImageCache m_cache;
    CPdfImageCacheScope* m_outer;  // an enclosing scope of the same thread
};

