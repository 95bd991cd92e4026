#include "config/LineReader.h"

CStatus ReadWholeLine(CMP2LineStream& reader, CBasicString& line) {
    CStatus status = reader.ReadLine(line);
    if (!status.IsOk()) return status;
    int pieceLength = line.Length();
    CBasicString piece;
    while (pieceLength == CMP2LineStream::kMaxLineLength && line.CStr()[line.Length() - 1] != '\n') {
        status = reader.ReadLine(piece);
        // The data ended right after a full piece: that piece was the last line.
        if (status.Code() == 15) break;
        if (!status.IsOk()) {
            line.Empty();
            return status;
        }
        line += piece;
        pieceLength = piece.Length();
    }
    return CStatus(0);
}
