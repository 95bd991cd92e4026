#pragma once

// Writing a finished PDF document to a file for the dispatchers. The document
// goes through libharu's memory stream to a descriptor we opened ourselves,
// so every failure comes back with the operation, the file and strerror, and
// a library error (thrown by the document's error handler) is caught here and
// reset on the document. Used by the report job's thread.

#include <string>

typedef struct _HPDF_Doc_Rec* HPDF_Doc;

// Writes `document` to `fd` (not closed). On failure returns false and sets
// `failure`, e.g. "write('/x/r.pdf'): No space left on device"; `path` only
// names the file in that text.
bool WriteReportDocument(HPDF_Doc document, int fd, const std::string& path, std::string& failure);

// Saves `document` as `path` whole or not at all: written to a new hidden
// file in the same folder (mode 0644 less the umask), flushed to the disk,
// then renamed over `path`, replacing a file of that name. On failure the
// temporary file is removed, nothing is left under `path`, and `failure`
// names the operation, the file and the reason.
bool SaveReportDocumentAs(HPDF_Doc document, const std::string& path, std::string& failure);
