/*
 * Passes bytes along a chain of streams in which linking one side also informs the neighbour. The
 * buffered layer collects bytes in one buffer, the delimited layer repeats Fill and Find until
 * that buffer holds a whole unit, and the line layer turns the unit into a string. Code 15 reports
 * that there is nothing to read or no output to write to. Replacing the input raises a generation
 * count, by which the line layer notices that what it cached about the former input is stale.
 */
#include "mp2iolib/PassStream.h"

#include <algorithm>
#include <cstring>

#include "mp2iolib/DescStream.h"
#include "mp2iolib/IOSettings.h"

namespace {

const char* Cat() { return g_ioSettings.catPassStream; }

}  // namespace

// ---- CMP2PassStream

CMP2PassStream::~CMP2PassStream() {
    (void)CMP2PassStream::Attach(nullptr);
    (void)CMP2PassStream::SetOutput(nullptr);
}

// Attach on the stream above calls this, so one call links both directions. A null reader clears
// the output as well, even one that was set through SetOutput.
void CMP2PassStream::SetReader(CMP2PassStream* reader) {
    m_pReader = reader;
    m_pOutput = reader != nullptr ? reader->GetOutStream() : nullptr;
}

void CMP2PassStream::SetWriter(CMP2PassStream* writer) {
    m_pWriter = writer;
    m_pInput = writer != nullptr ? writer->GetInStream() : nullptr;
    // Without this a line stream would go on taking lines from the read buffer of its former
    // input.
    ++m_inputGeneration;
}

bool CMP2PassStream::DataAvailable(bool consult) {
    // This class holds no bytes itself, so without consult the answer is false.
    return m_pInput != nullptr && consult && m_pInput->DataAvailable(consult);
}

CStatus CMP2PassStream::Read(void* buffer, int length, int& count) {
    count = 0;
    if (m_pInput == nullptr) return CStatus(15);
    return m_pInput->Read(buffer, length, count);
}

CStatus CMP2PassStream::Attach(CMP2InStream* input) {
    // Letting go comes before linking, so attaching the same stream again ends with it linked and
    // not cut off.
    if (m_pInput != nullptr) m_pInput->SetReader(nullptr);
    m_pInput = input;
    ++m_inputGeneration;
    if (input != nullptr) input->SetReader(this);
    return CStatus(0);
}

CStatus CMP2PassStream::SetOutput(CMP2OutStream* output) {
    if (m_pOutput != nullptr) m_pOutput->SetWriter(nullptr);
    m_pOutput = output;
    if (output != nullptr) output->SetWriter(this);
    return CStatus(0);
}

// After unlinking, this stream keeps no links on that side (including the
// one SetReader/SetWriter made in the other direction): its destructor must
// not cut the links just made between its neighbours.
void CMP2PassStream::UnlinkRead() {
    // Both neighbours are copied first, because the members are cleared before the neighbours are
    // joined. If A reads from B and B from C, unlinking B leaves A reading from C.
    CMP2PassStream* reader = m_pReader;
    CMP2InStream* input = m_pInput;
    m_pReader = nullptr;
    m_pInput = nullptr;
    ++m_inputGeneration;
    // Only the output that SetReader derived from this reader is dropped; one set separately
    // stays.
    if (reader != nullptr && m_pOutput == reader->GetOutStream()) m_pOutput = nullptr;
    if (reader != nullptr) {
        // Set directly and not through Attach, which would call SetReader(nullptr) on this stream
        // while it is still the reader's input, and so clear an output that is meant to stay.
        reader->m_pInput = input;
        ++reader->m_inputGeneration;
        if (input != nullptr) input->SetReader(reader);
    } else if (input != nullptr) {
        input->SetReader(nullptr);
    }
}

void CMP2PassStream::UnlinkWrite() {
    CMP2PassStream* writer = m_pWriter;
    CMP2OutStream* output = m_pOutput;
    m_pWriter = nullptr;
    m_pOutput = nullptr;
    // The mirror of UnlinkRead: only an input that came from this writer is dropped, and the
    // generation rises because the input changed.
    if (writer != nullptr && m_pInput == writer->GetInStream()) {
        m_pInput = nullptr;
        ++m_inputGeneration;
    }
    if (writer != nullptr) {
        writer->m_pOutput = output;
        if (output != nullptr) output->SetWriter(writer);
    } else if (output != nullptr) {
        output->SetWriter(nullptr);
    }
}

CStatus CMP2PassStream::Write(const void* buffer, int length) {
    if (m_pOutput == nullptr) return CStatus(15);
    return m_pOutput->Write(buffer, length);
}

CStatus CMP2PassStream::Flush(int flag1, int flag2) {
    // Checked before the output, so a flush without flags succeeds even where Write would return
    // code 15.
    if (flag1 == 0 && flag2 == 0) return CStatus(0);
    if (m_pOutput == nullptr) return CStatus(15);
    return m_pOutput->Flush(flag1, flag2);
}

// ---- CMP2BufferedPassStream

bool CMP2BufferedPassStream::DataAvailable(bool consult) {
    return !m_buffer.IsEmpty() || CMP2PassStream::DataAvailable(consult);
}

CStatus CMP2BufferedPassStream::ResetBuffer() {
    m_buffer.Clear();
    return CStatus(0);
}

CStatus CMP2BufferedPassStream::Fill(bool consult) {
    if (m_pInput == nullptr) return CStatus(15);
    bool first = true;
    while (!m_buffer.IsFull()) {
        // Without consult only the first round skips this question, so the call waits for input at
        // most once before it settles for what is there.
        if ((consult || !first) && !m_pInput->DataAvailable(consult)) break;
        int count = 0;
        CStatus status = m_pInput->Read(m_buffer.Tail(), m_buffer.Free(), count);
        // Bytes committed in earlier rounds stay in the buffer, and the next Read finds them
        // there.
        if (!status.IsOk()) return status;
        if (count <= 0) break;
        m_buffer.Commit(count);
        first = false;
    }
    return CStatus(0);
}

CStatus CMP2BufferedPassStream::Read(void* buffer, int length, int& count) {
    count = 0;
    if (m_buffer.IsEmpty()) {
        CStatus status = Fill(false);
        if (!status.IsOk()) return status;
        // A fill that succeeded without bringing a byte is reported as the end of the input.
        if (m_buffer.IsEmpty()) return CStatus(15);
    } else if (!m_buffer.IsFull() && m_pInput != nullptr && m_pInput->DataAvailable(true)) {
        int topped = 0;
        // Only a top-up: a failure shows on the next read that needs the input.
        (void)m_pInput->Read(m_buffer.Tail(), m_buffer.Free(), topped);
        m_buffer.Commit(topped);
    }
    // The buffer has been filled by now, so a caller can pass null to load data and then look at
    // it in place.
    if (buffer == nullptr) return CStatus(0);
    const int n = std::clamp(length, 0, m_buffer.Length());
    std::memcpy(buffer, m_buffer.Data(), static_cast<size_t>(n));
    m_buffer.Consume(n);
    count = n;
    return CStatus(0);
}

CStatus CMP2BufferedPassStream::UnGet(const void* bytes, int count) {
    // Checked here so that the message can name the sizes. With a capacity of 32 and 30 bytes
    // held, giving back 3 fails. A negative count passes this test and is refused by Insert.
    if (m_buffer.Free() < count) {
        return CStatus(2, "%s: UnGet(size=%d) Buffer overflow (only %d free)", Cat(), count, m_buffer.Free());
    }
    return m_buffer.Insert(bytes, count, false);
}

CStatus CMP2BufferedPassStream::Write(const void* buffer, int length) {
    if (length < 1) return CStatus(0);
    const char* bytes = static_cast<const char*>(buffer);
    int done = 0;
    for (;;) {
        // With an empty 32-byte buffer and write buffering on, 70 bytes go out as 32 and 32, and 6
        // stay. A write that exactly fills the buffer leaves it full; the next one then copies 0
        // bytes in its first round and sends the old ones.
        const int chunk = std::min(length - done, m_buffer.Free());
        std::memcpy(m_buffer.Tail(), bytes + done, static_cast<size_t>(chunk));
        m_buffer.Commit(chunk);
        done += chunk;
        if (done == length && m_writeBuffering) return CStatus(0);
        if (m_pOutput == nullptr) return CStatus(15);
        CStatus status = m_pOutput->Write(m_buffer.Data(), m_buffer.Length());
        // The buffer is cleared only after a successful write, so on failure its bytes are still
        // held.
        if (!status.IsOk()) return status;
        m_buffer.Clear();
        if (done == length) return CStatus(0);
    }
}

CStatus CMP2BufferedPassStream::Flush(int flag1, int flag2) {
    // Unlike in the base class, a missing output is no error here; buffered bytes stay where they
    // are.
    if (m_pOutput == nullptr) return CStatus(0);
    if (!m_buffer.IsEmpty()) {
        CStatus status = m_pOutput->Write(m_buffer.Data(), m_buffer.Length());
        if (!status.IsOk()) return status;
        m_buffer.Clear();
    }
    if (flag1 != 0 || flag2 != 0) return m_pOutput->Flush(flag1, flag2);
    return CStatus(0);
}

// ---- CMP2DelimitedPassStream

CMP2DelimitedPassStream::CMP2DelimitedPassStream(const char* delimiter)
    : m_delimiter(delimiter != nullptr ? delimiter : "") {
    m_autoFlush = 1;
    m_delimiterAwareFill = 1;
    m_growStep = kGrowStep;
    m_maxSize = kMaxSize;
    (void)m_buffer.Reserve(256);
}

bool CMP2DelimitedPassStream::HoldsDelimiter() {
    // Cheap to ask repeatedly, because Find resumes where it stopped. An empty delimiter never
    // matches.
    return m_buffer.Find(m_delimiter.CStr(), m_delimiter.Length(), 0) >= 0;
}

CStatus CMP2DelimitedPassStream::Grow() {
    // Starting at 256 in steps of 256, the capacity reaches the maximum of 32768 exactly; the step
    // after that fails with code 2.
    const int size = m_buffer.Capacity() + m_growStep;
    if (size > m_maxSize) return CStatus(2, "%s: Buffer overflow (max size=%d)", Cat(), m_maxSize);
    return m_buffer.Reserve(size);
}

bool CMP2DelimitedPassStream::DataAvailable(bool consult) {
    // A unit already held counts even without consult and without an input.
    if (HoldsDelimiter()) return true;
    for (;;) {
        if (m_pInput == nullptr || !consult) return false;
        if (!m_pInput->DataAvailable(consult)) return false;
        const int before = m_buffer.Length();
        // A failing input only means "nothing available" here; bytes taken before stay buffered
        // for Read.
        if (!Fill(true).IsOk()) return false;
        if (HoldsDelimiter()) return true;
        // A fill that took nothing would be asked again forever.
        if (m_buffer.Length() == before) return false;
    }
}

CStatus CMP2DelimitedPassStream::Fill(bool consult) {
    if (!m_delimiterAwareFill) return CMP2BufferedPassStream::Fill(consult);
    if (m_pInput == nullptr) return CStatus(15);
    const char* delimiter = m_delimiter.CStr();
    const int delimiterLength = m_delimiter.Length();
    // A full buffer would skip the loop below. For an input without a read buffer nothing grows
    // here; Read makes room itself before it calls Fill.
    if (m_buffer.IsFull() && m_pInput->GetReadBuffer() != nullptr) {
        CStatus grown = Grow();
        if (!grown.IsOk()) return grown;
    }
    while (!m_buffer.IsFull() && !HoldsDelimiter()) {
        // An input that shows no read buffer is read one byte at a time, since only then can
        // reading stop right at the delimiter.
        int wanted = 1;
        // Look into the input's own buffer: take the bytes through the
        // delimiter and not one more, so the rest stays where it is.
        if (CMP2Buffer* source = m_pInput->GetReadBuffer(); source != nullptr) {
            const int64_t found = source->Find(delimiter, delimiterLength, 0);
            // With "\n" and a source holding "ab\ncd", found is 2 and wanted 3, so "cd" stays in
            // the source. Without a hit one byte more than the source holds is asked for, which
            // keeps the request above zero when it is empty.
            wanted = found >= 0 ? static_cast<int>(found) + delimiterLength : source->Length() + 1;
            wanted = std::min(wanted, m_buffer.Free());
        }
        if (consult && !m_pInput->DataAvailable(consult)) break;
        int count = 0;
        CStatus status = m_pInput->Read(m_buffer.Tail(), wanted, count);
        if (!status.IsOk()) return status;
        if (count <= 0) break;
        m_buffer.Commit(count);
    }
    return CStatus(0);
}

CStatus CMP2DelimitedPassStream::Read(void* buffer, int length, int& count) {
    count = 0;
    const char* delimiter = m_delimiter.CStr();
    const int delimiterLength = m_delimiter.Length();
    int unit = 0;
    for (;;) {
        const int64_t found = m_buffer.Find(delimiter, delimiterLength, 0);
        if (found >= 0) {
            unit = static_cast<int>(found) + delimiterLength;
            break;
        }
        // No delimiter was found, so a full buffer has to grow before Fill can add anything.
        if (m_buffer.IsFull()) {
            CStatus grown = Grow();
            if (!grown.IsOk()) return grown;
        }
        CStatus filled = Fill(false);
        if (!filled.IsOk()) {
            // Bytes left over when the input fails are handed out with a good status. The failure
            // itself shows on a later call, once the buffer is empty.
            if (m_buffer.IsEmpty()) return filled;
            unit = m_buffer.Length();
            break;
        }
    }
    ++m_lineCount;
    // A shorter length splits the unit: of 10 bytes with length 4, this call gives 4 and the next
    // one 6, and both raise the line count.
    count = std::clamp(length, 0, unit);
    // With a null buffer the size is reported but nothing is consumed; ReadLineBuffered relies on
    // that to look at the line in place.
    if (buffer != nullptr) {
        std::memcpy(buffer, m_buffer.Data(), static_cast<size_t>(count));
        m_buffer.Consume(count);
    }
    return CStatus(0);
}

CStatus CMP2DelimitedPassStream::Write(const void* buffer, int length) {
    if (length < 1) return CStatus(0);
    const char* bytes = static_cast<const char*>(buffer);
    const char* delimiter = m_delimiter.CStr();
    const int delimiterLength = m_delimiter.Length();
    int done = 0;
    while (done < length) {
        // Complete units have left the buffer by the end of each round, so a full one holds a
        // single unfinished unit that needs more room.
        if (m_buffer.IsFull()) {
            const int size = m_buffer.Capacity() + m_growStep;
            if (size > m_maxSize) {
                return CStatus(2, "%s: Buffer overflow (max size=%d used=%d of %d)", Cat(), m_maxSize, length,
                               m_buffer.Capacity());
            }
            CStatus grown = m_buffer.Reserve(size);
            if (!grown.IsOk()) return grown;
        }
        const int chunk = std::min(length - done, m_buffer.Free());
        std::memcpy(m_buffer.Tail(), bytes + done, static_cast<size_t>(chunk));
        m_buffer.Commit(chunk);
        done += chunk;
        // "a\nb\nc" goes out as two writes, "a\n" and "b\n", while "c" waits for its delimiter.
        for (int64_t found; (found = m_buffer.Find(delimiter, delimiterLength, 0)) >= 0;) {
            if (m_pOutput == nullptr) return CStatus(15);
            const int unit = static_cast<int>(found) + delimiterLength;
            CStatus status = m_pOutput->Write(m_buffer.Data(), unit);
            if (!status.IsOk()) return status;
            // Consumed after the write but before the flush: a unit whose write failed stays in
            // front, and one whose flush failed is not sent twice.
            m_buffer.Consume(unit);
            if (m_autoFlush) {
                status = m_pOutput->Flush(1, 0);
                if (!status.IsOk()) return status;
            }
        }
    }
    return CStatus(0);
}

// ---- CMP2LineStream

CMP2LineStream::CMP2LineStream() : CMP2DelimitedPassStream("\n") {
    m_autoFlush = 1;
    m_delimiterAwareFill = 1;
    m_writeBuffering = 0;
}

void CMP2LineStream::RefreshPlainInput() {
    // The cast gives null for any other kind of input and for none. The generation is stored in
    // that case too, so the cast is not repeated until the input changes.
    m_plainInput = dynamic_cast<CMP2DescStream*>(m_pInput);
    m_plainInputGeneration = m_inputGeneration;
    // The old pointer led into the former input's buffer.
    m_fastSource = nullptr;
}

CMP2Buffer* CMP2LineStream::FindFastSource() {
    // Must come before m_fastSource is set, because a refresh in here clears it. A null result is
    // not kept: FastSource asks again on each call, so a read buffer that appears later is picked
    // up.
    CMP2DescStream* input = PlainInput();
    // A descriptor stream makes its read buffer on first use and keeps it
    // until it is destroyed, which detaches it from us first.
    m_fastSource = input != nullptr && input->GetDesc() != nullptr && m_delimiterAwareFill && m_delimiter.Length() == 1
                       ? input->GetReadBuffer()
                       : nullptr;
    if (m_fastSource != nullptr) m_fastDelimiter = m_delimiter.CStr()[0];
    return m_fastSource;
}

CStatus CMP2LineStream::ReadLineBuffered(CBasicString& line) {
    int count = 0;
    // The null buffer leaves the line in m_buffer, and the limit of m_maxSize - 1 makes a longer
    // line arrive in pieces of 32767 bytes.
    CStatus status = CMP2DelimitedPassStream::Read(nullptr, m_maxSize - 1, count);
    if (!status.IsOk()) {
        line.Empty();
        m_buffer.Clear();
        return status;
    }
    // A piece that a request's deadline cut off is not the reply's last line:
    // the request failed, and the piece must not pass for a whole line.
    if (count > 0 && m_buffer.Data()[count - 1] != '\n') {
        CMP2DescStream* input = PlainInput();
        const auto* socket = input != nullptr ? dynamic_cast<const CStreamSocket*>(input->GetDesc()) : nullptr;
        if (socket != nullptr && socket->RequestDeadlinePassed()) {
            line.Empty();
            m_buffer.Clear();
            return socket->RequestDeadlineStatus();
        }
    }
    // Assign replaces the text in the string's own allocation: one line after
    // another costs no memory allocation.
    line.Assign(m_buffer.Data(), 0, count);
    line.SetTokenPosition(0);
    // Taken out only after the copy, because Data() moves with the head.
    m_buffer.Consume(count);
    return status;
}

CStatus CMP2LineStream::Write(const char* text) {
    // Null text counts as length 0, so the call succeeds and writes nothing.
    return CMP2DelimitedPassStream::Write(text, text != nullptr ? static_cast<int>(std::strlen(text)) : 0);
}

CStatus CMP2LineStream::Write(const CBasicString& text) {
    // Text without a line feed at its end waits in the buffer until a later write completes the
    // line.
    return CMP2DelimitedPassStream::Write(text.CStr(), text.Length());
}
