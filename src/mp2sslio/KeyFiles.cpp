/*
 * Copies one PEM block out of a file, skipping the lines before it, so that the text handed on
 * starts with the BEGIN line.
 */
#include "mp2iolib/DescStream.h"
#include "mp2iolib/PassStream.h"
#include "mp2sslio/KeyCommon.h"

CStatus ReadKeyFileBlock(const char* path, bool (*isBegin)(const char* line), CBasicString& text) {
    text.Empty();
    CMP2FileStream file;
    CStatus status = file.OpenRead(path);
    if (!status.IsOk()) return status;
    CStatus closed(0);
    {
        CMP2LineStream lines;
        (void)lines.Attach(&file);
        CBasicString line;
        bool inBlock = false;
        for (;;) {
            status = lines.ReadLine(line);
            if (!status.IsOk()) break;
            // isBegin is asked only until it accepts a line; after that each line belongs to the
            // block.
            if (!inBlock && !isBegin(line.CStr())) continue;
            inBlock = true;
            text += line;
            if (line.Find("-----END ") >= 0) break;
        }
        (void)lines.Attach(nullptr);
        closed = file.Close();
    }
    if (!status.IsOk()) {
        // A block cut short is not handed out.
        text.Empty();
        return status;
    }
    return closed;
}
