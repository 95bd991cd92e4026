#pragma once

// CLogger: the process-wide log file. A line is the prefix
// "[T<tid>: MM/DD @ hh:mm:ss.mmm] <file.ext>(<line>)* " followed by the
// site's message, which carries its own "\n"; it goes to the log file (flushed
// at once) and to standard output, whole or not at all.
//
// Thread-safety: any thread may log through LOG. A site waits at most 50 ms
// for the logger's lock and otherwise drops its line silently; the lock is not
// recursive, so nothing called while a line is written may log. Open and Close
// wait for the lock without limit and belong to start-up and shut-down.
//
// Log sites take UTF-8 text with "%s" and sizes with "%zu"; "%m" (not "%%m")
// stands for the text of errno as it was at the site.

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

class CLogger {
public:
    // Creates the logger on the first call, deletes any file at `path` and
    // starts a new one there; true when it is open. Logging is on from then on.
    static bool Open(const char* path);
    // Closes the file; logging is off. Always true.
    static bool Close();
    static int IsEnabled() { return s_enabled.load(std::memory_order_relaxed); }
    // Null before the first Open; the logger is never destroyed.
    static CLogger* Get() { return s_pLogger.load(std::memory_order_acquire); }

    // The message of the line being written; only with the lock held.
    // Returns the character count, negative when nothing could be formatted.
    int FormatMessage(const char* format, ...) __attribute__((format(printf, 2, 3)));
    int FormatMessageV(const char* format, va_list args) __attribute__((format(printf, 2, 0)));
    // The prefix of the line being written; only with the lock held.
    static void FormatPrefix(const char* sourceFile, int line);
    // Writes prefix and message to the outputs; only with the lock held.
    static void WriteLine();

    // One log site: lock (50 ms at most), message, prefix, write, unlock.
    // errno is the same afterwards.
    static void LogSite(const char* sourceFile, int line, const char* format, ...)
        __attribute__((format(printf, 3, 4)));

    std::timed_mutex& Lock() { return m_lock; }

    // The part of a source path after its drive and folders.
    static const char* BaseName(const char* path);
    // `format` with every "%m" that is not part of "%%" replaced by
    // `errorText`, whose own '%' are doubled so they print as themselves.
    static void ReplaceErrorMarker(const char* format, const char* errorText, std::string& out);

    virtual ~CLogger();

private:
    CLogger() = default;

    std::timed_mutex m_lock;
    FILE* m_pFile = nullptr;
    std::string m_prefix;   // UTF-8
    std::string m_message;  // UTF-8
    std::string m_format;   // the site's format after "%m" was replaced

    static std::atomic<CLogger*> s_pLogger;
    static std::atomic<int> s_enabled;
};

// With logging off a site costs one load and a branch: the arguments are not
// even evaluated.
#define LOG(...)                                                    \
    do {                                                            \
        if (CLogger::IsEnabled()) {                                 \
            CLogger::LogSite(__FILE__, __LINE__, __VA_ARGS__);      \
        }                                                           \
    } while (0)
