/*
 * Destroying a stream unlinks the pass stream chained to it, and Printf hands its formatted text
 * to the derived class's Write in one call.
 */
#include "mp2iolib/Stream.h"

#include <cstdarg>
#include <cstdio>

#include "mp2iolib/PassStream.h"

CMP2Stream::~CMP2Stream() = default;

CMP2InStream::~CMP2InStream() {
    if (m_pReader != nullptr) (void)m_pReader->Attach(nullptr);
}

CMP2OutStream::~CMP2OutStream() {
    if (m_pWriter != nullptr) (void)m_pWriter->SetOutput(nullptr);
}

CStatus CMP2OutStream::Printf(const char* format, ...) {
    if (!m_pPrintfBuffer) m_pPrintfBuffer = std::make_unique<char[]>(kPrintfBufferSize);
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(m_pPrintfBuffer.get(), kPrintfBufferSize, format, args);
    va_end(args);
    if (length < 0) return CStatus(2, "Format error");
    // The returned length excludes the terminator: 16383 still fits, while 16384 needs the second
    // pass.
    if (length < kPrintfBufferSize) return Write(m_pPrintfBuffer.get(), length);
    if (length >= kPrintfMaxSize) return CStatus(2, "Buffer overflow");

    // Too long for the text buffer: format once more at the exact size.
    std::unique_ptr<char[]> text = std::make_unique<char[]>(static_cast<size_t>(length) + 1);
    // The first vsnprintf used up args, so the list must be started again.
    va_start(args, format);
    const int again = std::vsnprintf(text.get(), static_cast<size_t>(length) + 1, format, args);
    va_end(args);
    if (again < 0) return CStatus(2, "Format error");
    // The smaller length keeps Write inside the text should the second pass give a different
    // result.
    return Write(text.get(), again < length ? again : length);
}
