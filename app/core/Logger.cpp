/*
 * Writes log lines to a file and to standard output. Open creates the single logger object and its
 * file; LogSite then takes the lock, formats the message and the prefix into buffers of that
 * object, and writes both. The helpers use these shared buffers without locking, so their caller
 * must hold m_lock while other threads can log. Close shuts the file and clears the enabled flag
 * but keeps the object, so pointers to it stay valid.
 */
#include "core/Logger.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

std::atomic<CLogger*> CLogger::s_pLogger{nullptr};
std::atomic<int> CLogger::s_enabled{0};

namespace {

constexpr std::size_t kFirstBufferSize = 512;
// A thread waits about this long for the lock; after that its line is dropped.
constexpr auto kSiteWait = std::chrono::milliseconds(50);

std::mutex& CreationMutex() {
    // Made on first use, so it is ready even for a call during static initialisation.
    static std::mutex mutex;
    return mutex;
}

}  // namespace

CLogger::~CLogger() {
    if (m_pFile != nullptr) std::fclose(m_pFile);
}

bool CLogger::Open(const char* path) {
    CLogger* logger;
    {
        std::lock_guard creation(CreationMutex());
        logger = Get();
        if (logger == nullptr) {
            logger = new CLogger;
            // Release order publishes the finished object to threads that load the pointer with
            // acquire order.
            s_pLogger.store(logger, std::memory_order_release);
        }
    }
    std::lock_guard lock(logger->m_lock);
    std::remove(path);
    // "e": the log must not stay open in programs we start.
    FILE* file = std::fopen(path, "w+e");
    if (file != nullptr) {
        // The old file is closed only once the new one is open; a failed open leaves the old
        // handle and the flag as they were.
        if (logger->m_pFile != nullptr) std::fclose(logger->m_pFile);
        logger->m_pFile = file;
        s_enabled.store(1, std::memory_order_relaxed);
    }
    return file != nullptr;
}

bool CLogger::Close() {
    CLogger* logger = Get();
    if (logger == nullptr) return true;
    std::lock_guard lock(logger->m_lock);
    if (logger->m_pFile != nullptr) {
        std::fclose(logger->m_pFile);
        logger->m_pFile = nullptr;
    }
    // Cleared under the lock, so a LogSite waiting for it sees the change on its second check.
    s_enabled.store(0, std::memory_order_relaxed);
    return true;
}

const char* CLogger::BaseName(const char* path) {
    const char* base = path;
    // Skips a drive letter, so C:a.cpp gives a.cpp although it has no separator.
    if (((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) && path[1] == ':') base += 2;
    for (const char* p = base; *p != '\0'; ++p) {
        if (*p == '/' || *p == '\\') base = p + 1;
    }
    return base;
}

void CLogger::ReplaceErrorMarker(const char* format, const char* errorText, std::string& out) {
    out.clear();
    for (const char* p = format; *p != '\0'; ++p) {
        // An escaped percent is copied as a pair, so the m in %%m is not taken for the marker.
        if (p[0] == '%' && p[1] == '%') {
            out += "%%";
            ++p;
        } else if (p[0] == '%' && p[1] == 'm') {
            for (const char* e = errorText; *e != '\0'; ++e) {
                // The result is a format string again, so a percent in the error text is doubled:
                // 5% becomes 5%%.
                if (*e == '%') out += '%';
                out += *e;
            }
            ++p;
        } else {
            out += *p;
        }
    }
}

int CLogger::FormatMessage(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int count = FormatMessageV(format, args);
    va_end(args);
    return count;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
int CLogger::FormatMessageV(const char* format, va_list args) {
    m_message.clear();
    const char* effective = format;
    if (std::strstr(format, "%m") != nullptr) {
        char buffer[256];
        ReplaceErrorMarker(format, strerror_r(errno, buffer, sizeof buffer), m_format);
        effective = m_format.c_str();
    }
    // A 512-byte buffer first, doubled until the text and its NUL fit.
    char first[kFirstBufferSize];
    va_list copy;
    // The first pass uses up its argument list; the copy leaves args intact for the second.
    va_copy(copy, args);
    const int count = std::vsnprintf(first, sizeof first, effective, copy);
    va_end(copy);
    if (count < 0) return count;
    // The count leaves out the NUL: 511 characters fill the first buffer exactly, 512 need 513
    // bytes and so a buffer of 1024.
    const auto needed = static_cast<std::size_t>(count) + 1;
    if (needed <= kFirstBufferSize) {
        m_message.assign(first, static_cast<std::size_t>(count));
        return count;
    }
    std::size_t size = kFirstBufferSize;
    while (size < needed) size *= 2;
    m_message.resize(size);
    std::vsnprintf(m_message.data(), size, effective, args);
    m_message.resize(static_cast<std::size_t>(count));
    return count;
}
#pragma GCC diagnostic pop

void CLogger::FormatPrefix(const char* sourceFile, int line) {
    CLogger* logger = Get();
    if (logger == nullptr) return;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    char head[96];
    const int length = std::snprintf(head, sizeof head, "[T%d: %02u/%02u @ %02u:%02u:%02u.%03u] ",
                                     static_cast<int>(gettid()), static_cast<unsigned>(local.tm_mon + 1),
                                     static_cast<unsigned>(local.tm_mday), static_cast<unsigned>(local.tm_hour),
                                     static_cast<unsigned>(local.tm_min), static_cast<unsigned>(local.tm_sec),
                                     static_cast<unsigned>(now.tv_nsec / 1000000));
    char tail[32];
    const int tailLength = std::snprintf(tail, sizeof tail, "(%d)* ", line);
    std::string& prefix = logger->m_prefix;
    prefix.assign(head, static_cast<std::size_t>(length));
    prefix += BaseName(sourceFile);
    prefix.append(tail, static_cast<std::size_t>(tailLength));
}

void CLogger::WriteLine() {
    CLogger* logger = Get();
    if (logger == nullptr) return;
    if (logger->m_pFile != nullptr) {
        std::fwrite(logger->m_prefix.data(), 1, logger->m_prefix.size(), logger->m_pFile);
        std::fwrite(logger->m_message.data(), 1, logger->m_message.size(), logger->m_pFile);
        // Flushed after each line, so lines already written are not lost in a stdio buffer if the
        // process crashes.
        std::fflush(logger->m_pFile);
    }
    std::fwrite(logger->m_prefix.data(), 1, logger->m_prefix.size(), stdout);
    std::fwrite(logger->m_message.data(), 1, logger->m_message.size(), stdout);
    // Linux has no debugger output channel to mirror the line to.
}

void CLogger::LogSite(const char* sourceFile, int line, const char* format, ...) {
    CLogger* logger = Get();
    if (logger == nullptr || !IsEnabled()) return;
    const int savedErrno = errno;
    std::unique_lock lock(logger->m_lock, std::defer_lock);
    if (lock.try_lock_for(kSiteWait)) {
        // Close may have run while this site waited.
        if (IsEnabled()) {
            // Waiting for the lock may have changed errno, and %m must show the caller's.
            errno = savedErrno;
            va_list args;
            va_start(args, format);
            logger->FormatMessageV(format, args);
            va_end(args);
            FormatPrefix(sourceFile, line);
            WriteLine();
        }
        lock.unlock();
    }
    // Logging must not change the errno that the calling code may test next.
    errno = savedErrno;
}
