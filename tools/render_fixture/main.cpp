// render_fixture: draws the report of a JSON fixture into a PDF file, so a
// report can be looked at without appliances.
//   render_fixture FIXTURE.json OUT.pdf
// Runs in the program folder (fonts, catalogues, icons, logos). Exit 0 when
// the PDF was written, 1 on a bad fixture or a failed drawing, 2 on usage.

#include "FixtureLoader.h"

#include "core/ProgramFolders.h"
#include "pdf/PdfDocument.h"

#include <hpdf.h>

#include <cstdio>
#include <exception>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: render_fixture FIXTURE.json OUT.pdf\n");
        return 2;
    }
    // Icons and catalogues are found relative to the program folder, as in
    // the program; the arguments are taken relative to where we were called.
    char called[4096];
    const std::string base = getcwd(called, sizeof called) != nullptr ? std::string(called) + "/" : std::string();
    auto absolute = [&](const char* path) { return path[0] == '/' ? std::string(path) : base + path; };
    const std::string input = absolute(argv[1]);
    const std::string output = absolute(argv[2]);
    SetProgramFolder(ReadExecutableFolder());
    if (GetProgramFolder().CStr()[0] == '\0' || chdir(GetProgramFolder().CStr()) != 0) {
        std::fprintf(stderr, "render_fixture: cannot enter the program folder %s\n", GetProgramFolder().CStr());
        return 1;
    }
    std::ifstream in(input, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "render_fixture: cannot read %s\n", argv[1]);
        return 1;
    }
    std::ostringstream text;
    text << in.rdbuf();
    LoadedFixture fixture;
    std::string error;
    if (!LoadFixture(text.str(), fixture, error)) {
        std::fprintf(stderr, "render_fixture: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    HPDF_Doc document = CreatePdfDocument(fixture.collection, "render_fixture");
    if (document == nullptr) {
        std::fprintf(stderr, "render_fixture: the PDF document could not be made\n");
        return 1;
    }
    HPDF_STATUS saved = HPDF_OK;
    try {
        saved = HPDF_SaveToFile(document, output.c_str());
    } catch (const std::exception&) {
        saved = HPDF_FILE_IO_ERROR;
    }
    HPDF_Free(document);
    if (saved != HPDF_OK) {
        std::fprintf(stderr, "render_fixture: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
