#include "pdf/PdfImageCache.h"

#include "pdf/PdfFonts.h"

#include <exception>

namespace {

// The innermost open scope of this thread.
thread_local CPdfImageCacheScope* t_innermost = nullptr;

HPDF_Image LoadUncached(HPDF_Doc document, const std::string& path, bool deferred) {
    // A missing file is no error: no libharu error is raised for it.
    if (!PdfInputFileExists(path)) return nullptr;
    try {
        HPDF_Image image = deferred ? HPDF_LoadPngImageFromFile2(document, path.c_str())
                                    : HPDF_LoadPngImageFromFile(document, path.c_str());
        if (image != nullptr) return image;
    } catch (const std::exception&) {
        // A broken image is skipped like a missing one.
    }
    HPDF_ResetError(document);
    return nullptr;
}

}  // namespace

HPDF_Image CPdfImageCache::Load(HPDF_Doc document, const std::string& path, bool deferred) {
    const auto found = m_images.find(path);
    if (found != m_images.end()) return found->second;
    ++m_loads;
    HPDF_Image image = LoadUncached(document, path, deferred);
    m_images.emplace(path, image);
    return image;
}

CPdfImageCacheScope::CPdfImageCacheScope(HPDF_Doc document) : m_document(document), m_outer(t_innermost) {
    t_innermost = this;
}

CPdfImageCacheScope::~CPdfImageCacheScope() { t_innermost = m_outer; }

HPDF_Image LoadPdfImage(HPDF_Doc document, const std::string& path, bool deferred) {
    if (path.empty()) return nullptr;
    for (CPdfImageCacheScope* scope = t_innermost; scope != nullptr; scope = scope->m_outer) {
        if (scope->m_document == document) return scope->m_cache.Load(document, path, deferred);
    }
    return LoadUncached(document, path, deferred);
}
