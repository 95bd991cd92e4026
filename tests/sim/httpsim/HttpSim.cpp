/*
 * Runs loopback HTTP servers and a CONNECT tunnel for exercising a client, with replies that can
 * be correct, cut short, slow, overlong or absent. The reply builders only describe a response;
 * the serving thread later turns that description into bytes and a way of closing. Origin and
 * ConnectProxy each own one thread that serves one connection at a time, so a held connection
 * delays the next. A mutex guards what that thread shares with callers, and handlers run outside
 * it. Destruction writes to a wake-up pipe that the socket waits also watch, then joins the
 * thread.
 */
#include "httpsim/HttpSim.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace httpsim {

namespace {

using Clock = std::chrono::steady_clock;

// Bounds one step, such as a handshake or one read, and not a whole connection; Write starts it
// afresh whenever bytes go out.
constexpr auto kStepLimit = std::chrono::seconds(10);
constexpr auto kSilentLimit = std::chrono::seconds(60);
// Kept short because the serving thread waits this out after a reply when the client does not
// close, and no other connection is served meanwhile.
constexpr auto kDrainLimit = std::chrono::seconds(2);
constexpr size_t kMaxHead = 1 << 20;
// A prime period: a lost or repeated block of any usual size shifts the pattern.
constexpr size_t kPatternPeriod = 1048583;

// Built once, on first use, and then shared by the sending code and by Pattern, so sent and
// expected bytes come from the same table. Each byte depends only on its index, and the unsigned
// 32-bit arithmetic wraps in a defined way, so the content is the same on every run.
const std::string& PatternTable() {
    static const std::string table = [] {
        std::string bytes(kPatternPeriod, '\0');
        for (size_t i = 0; i < kPatternPeriod; ++i) {
            uint32_t x = static_cast<uint32_t>(i) * 0x9E3779B1u;
            x ^= x >> 15;
            x *= 0x85EBCA6Bu;
            x ^= x >> 13;
            bytes[i] = static_cast<char>(x & 0xFF);
        }
        return bytes;
    }();
    return table;
}

// Never negative, because poll takes a negative timeout as "wait for ever". Once the deadline has
// passed, the zero makes poll look once and return.
int Remaining(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

std::string Lower(std::string text) {
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char above 127 can be.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Trimmed(const std::string& text) {
    const size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) return std::string();
    const size_t end = text.find_last_not_of(" \t");
    return text.substr(begin, end + 1 - begin);
}

std::string SSLErrorText() {
    char text[256] = "";
    // Takes the oldest queued error, and the clear below drops the rest so that they cannot colour
    // a later call's result.
    const unsigned long queued = ERR_get_error();
    if (queued != 0) ERR_error_string_n(queued, text, sizeof text);
    ERR_clear_error();
    return queued != 0 ? std::string(text) : std::string("no OpenSSL error queued");
}

void MakePipe(int (&wake)[2]) {
    if (pipe2(wake, O_CLOEXEC) != 0) throw std::runtime_error("httpsim: pipe2 failed");
}

// The code here only polls the other end and does not read the byte, so one write leaves the pipe
// readable for good: every later wait sees the stop as well.
void Wake(int (&wake)[2]) {
    const char byte = 1;
    (void)!write(wake[1], &byte, 1);
}

bool Woken(int wakeDescriptor) {
    // The zero timeout makes this a check that does not block.
    pollfd entry{wakeDescriptor, POLLIN, 0};
    return poll(&entry, 1, 0) > 0;
}

// One accepted connection, plain or TLS, on a non-blocking descriptor. Every
// wait also watches the wake-up descriptor, so stopping the server ends it.
class Channel {
public:
    // Takes ownership of the descriptor but only borrows the wake-up one. Non-blocking mode moves
    // all waiting into Ready, where the deadline and the stop apply. TCP_NODELAY lets small
    // dripped pieces leave at once instead of being gathered. A null context means a plain
    // connection.
    Channel(int descriptor, int wake, SSL_CTX* context) : m_descriptor(descriptor), m_wake(wake) {
        fcntl(m_descriptor, F_SETFL, fcntl(m_descriptor, F_GETFL) | O_NONBLOCK);
        const int on = 1;
        setsockopt(m_descriptor, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        if (context != nullptr) {
            m_pSSL = SSL_new(context);
            SSL_set_fd(m_pSSL, m_descriptor);
            SSL_set_accept_state(m_pSSL);
        }
    }
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;
    ~Channel() {
        // SSL_set_fd does not hand the socket over to OpenSSL, so it has to be closed separately,
        // after the SSL object that uses it is gone.
        if (m_pSSL != nullptr) SSL_free(m_pSSL);
        if (m_descriptor >= 0) close(m_descriptor);
    }

    bool Handshake(std::string& error) {
        const auto deadline = Clock::now() + kStepLimit;
        for (;;) {
            // SSL_get_error also looks at the thread's error queue, so an old entry left there
            // could make a mere "want read" look like a failure.
            ERR_clear_error();
            const int result = SSL_do_handshake(m_pSSL);
            if (result == 1) return true;
            const int sslError = SSL_get_error(m_pSSL, result);
            // Either direction can be wanted at any point of a handshake, so the wait follows what
            // OpenSSL asks for. The deadline covers all rounds together.
            if (sslError == SSL_ERROR_WANT_READ || sslError == SSL_ERROR_WANT_WRITE) {
                if (!Ready(sslError == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline, error)) return false;
                continue;
            }
            error = "TLS handshake failed: " + SSLErrorText();
            return false;
        }
    }

    // Appends what arrives next; false at the end of the stream or on failure.
    bool Fill(std::string& in, std::string& error) {
        const auto deadline = Clock::now() + kStepLimit;
        char buffer[65536];
        for (;;) {
            // Reading comes before waiting: OpenSSL may already hold decrypted bytes while the
            // socket itself has nothing to read, and a poll first would then stall until the
            // deadline.
            if (m_pSSL != nullptr) {
                ERR_clear_error();
                const int result = SSL_read(m_pSSL, buffer, sizeof buffer);
                if (result > 0) {
                    in.append(buffer, static_cast<size_t>(result));
                    return true;
                }
                const int sslError = SSL_get_error(m_pSSL, result);
                if (sslError == SSL_ERROR_WANT_READ || sslError == SSL_ERROR_WANT_WRITE) {
                    if (!Ready(sslError == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline, error)) return false;
                    continue;
                }
                // SSL_ERROR_ZERO_RETURN means that the client sent close_notify; a connection that
                // ends without one is reported as a failed read.
                error = sslError == SSL_ERROR_ZERO_RETURN ? "client closed" : "TLS read failed: " + SSLErrorText();
                return false;
            }
            const ssize_t n = recv(m_descriptor, buffer, sizeof buffer, 0);
            if (n > 0) {
                in.append(buffer, static_cast<size_t>(n));
                return true;
            }
            if (n == 0) {
                error = "client closed";
                return false;
            }
            if (errno != EAGAIN && errno != EINTR) {
                error = std::string("recv: ") + std::strerror(errno);
                return false;
            }
            if (!Ready(POLLIN, deadline, error)) return false;
        }
    }

    bool Write(const char* data, size_t size, std::string& error) {
        // Moved forward after each successful write, so a large body may take longer than the
        // limit in total and only a stall ends it.
        auto deadline = Clock::now() + kStepLimit;
        size_t done = 0;
        while (done < size) {
            // At most 1 MiB per call, which also keeps the length within the int that SSL_write
            // takes.
            const size_t piece = std::min<size_t>(size - done, 1 << 20);
            if (m_pSSL != nullptr) {
                ERR_clear_error();
                const int result = SSL_write(m_pSSL, data + done, static_cast<int>(piece));
                if (result > 0) {
                    done += static_cast<size_t>(result);
                    deadline = Clock::now() + kStepLimit;
                    continue;
                }
                // `done` has not moved, so the retry passes the same pointer and length, as
                // OpenSSL requires after an unfinished write.
                const int sslError = SSL_get_error(m_pSSL, result);
                if (sslError == SSL_ERROR_WANT_READ || sslError == SSL_ERROR_WANT_WRITE) {
                    if (!Ready(sslError == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline, error)) return false;
                    continue;
                }
                error = "TLS write failed: " + SSLErrorText();
                return false;
            }
            // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
            // SIGPIPE that would end the process.
            const ssize_t n = send(m_descriptor, data + done, piece, MSG_NOSIGNAL);
            if (n > 0) {
                done += static_cast<size_t>(n);
                deadline = Clock::now() + kStepLimit;
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR) {
                error = std::string("send: ") + std::strerror(errno);
                return false;
            }
            if (!Ready(POLLOUT, deadline, error)) return false;
        }
        return true;
    }

    // Holds the connection until the client closes it (or the server stops).
    void WaitClosed(Clock::duration limit) {
        const auto deadline = Clock::now() + limit;
        char buffer[4096];
        std::string error;
        for (;;) {
            if (!Ready(POLLIN, deadline, error)) return;
            // Reads the raw socket even under TLS: the bytes are thrown away and only the end of
            // the stream matters, so nothing needs decrypting.
            const ssize_t n = recv(m_descriptor, buffer, sizeof buffer, 0);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return;
        }
    }

    // close_notify, FIN, then whatever the client still sends until it closes,
    // so that the close never turns into a reset that could cut the response.
    void Finish(bool closeNotify = true) {
        // Without close_notify the client sees only the FIN, which under TLS it cannot tell from a
        // cut connection. SSL_shutdown is called once, so it sends the notice and does not wait
        // for the client's own.
        if (m_pSSL != nullptr && closeNotify) {
            ERR_clear_error();
            (void)SSL_shutdown(m_pSSL);
            ERR_clear_error();
        }
        shutdown(m_descriptor, SHUT_WR);
        WaitClosed(kDrainLimit);
    }

    int Descriptor() const { return m_descriptor; }

private:
    // True means that the socket has something to report, which may be an error or a hang-up; the
    // caller's next read or write finds out which. An interrupted poll starts again with the time
    // that is left.
    bool Ready(short events, Clock::time_point deadline, std::string& error) {
        for (;;) {
            pollfd entries[2] = {{m_descriptor, events, 0}, {m_wake, POLLIN, 0}};
            const int ready = poll(entries, 2, Remaining(deadline));
            if (ready < 0 && errno == EINTR) continue;
            if (ready < 0) {
                error = std::string("poll: ") + std::strerror(errno);
                return false;
            }
            if (ready == 0) {
                error = "timed out";
                return false;
            }
            // Checked before the socket, so a stop wins even when data is ready.
            if (entries[1].revents != 0) {
                error = "stopped";
                return false;
            }
            return true;
        }
    }

    int m_descriptor;
    // Borrowed from the server, which closes it after its thread has ended.
    int m_wake;
    // Null on a plain connection; Fill, Write and Finish choose their path by it.
    SSL* m_pSSL = nullptr;
};

bool ParseHead(const std::string& head, Request& request, std::string& error) {
    request.head = head;
    size_t begin = 0;
    bool first = true;
    while (begin < head.size()) {
        size_t end = head.find("\r\n", begin);
        if (end == std::string::npos) end = head.size();
        const std::string line = head.substr(begin, end - begin);
        begin = end + 2;
        if (line.empty()) break;
        if (first) {
            first = false;
            // For "GET /ok HTTP/1.0" the blanks are at 3 and 7, which gives "GET", "/ok" and
            // "HTTP/1.0". With fewer than two blanks b is npos and the line is rejected.
            const size_t a = line.find(' ');
            const size_t b = a == std::string::npos ? a : line.find(' ', a + 1);
            if (b == std::string::npos) {
                error = "bad request line: " + line;
                return false;
            }
            request.method = line.substr(0, a);
            request.target = line.substr(a + 1, b - a - 1);
            request.version = line.substr(b + 1);
            continue;
        }
        const size_t colon = line.find(':');
        if (colon == std::string::npos) {
            error = "bad header line: " + line;
            return false;
        }
        // Split at the first colon, so "Host: a:80" keeps "a:80" as its value. Order and repeated
        // names are preserved.
        request.headers.emplace_back(line.substr(0, colon), Trimmed(line.substr(colon + 1)));
    }
    if (first) error = "empty request";
    return !first;
}

// A plain decimal number, or `fallback`.
uint64_t Decimal(const std::string& text, uint64_t fallback) {
    // Eighteen digits always fit in 64 bits, so stoull cannot throw here. A sign, a blank or a
    // longer number yields the fallback.
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos) return fallback;
    return std::stoull(text);
}

// The head up to the blank line and Content-Length bytes of body.
bool ReadRequest(Channel& channel, Request& request, std::string& error) {
    std::string in;
    size_t end;
    // The whole buffer is searched each time because the blank line can be split between two
    // reads. A read may also bring the start of the body, which is picked up below.
    while ((end = in.find("\r\n\r\n")) == std::string::npos) {
        if (in.size() > kMaxHead) {
            error = "request head too long";
            return false;
        }
        if (!channel.Fill(in, error)) {
            // Tells a client that connected and sent nothing from one that broke off inside the
            // head.
            if (in.empty()) error = "no request (" + error + ")";
            return false;
        }
    }
    if (!ParseHead(in.substr(0, end + 4), request, error)) return false;
    std::string body = in.substr(end + 4);
    const std::string length = request.Header("Content-Length");
    // A missing or malformed length counts as 0, so such a request is answered without waiting for
    // a body.
    const uint64_t wanted = Decimal(length, 0);
    while (body.size() < wanted) {
        if (!channel.Fill(body, error)) return false;
    }
    request.body = body;
    return true;
}

bool SendResponse(Channel& channel, const Response& response, std::string& error) {
    if (response.dripBytes > 0) {
        // Ten bytes with dripBytes 4 go out as 4, 4 and 2 with two sleeps between them. Only
        // `bytes` is dripped; pattern data that follows is sent at full speed.
        for (size_t at = 0; at < response.bytes.size(); at += response.dripBytes) {
            if (at > 0) std::this_thread::sleep_for(std::chrono::milliseconds(response.dripIntervalMs));
            const size_t piece = std::min(response.dripBytes, response.bytes.size() - at);
            if (!channel.Write(response.bytes.data() + at, piece, error)) return false;
        }
    } else if (!channel.Write(response.bytes.data(), response.bytes.size(), error)) {
        return false;
    }
    const std::string& table = PatternTable();
    uint64_t offset = 0;
    while (offset < response.patternBytes) {
        // Before the pause, `end` is pauseAt, so the loop lands on it exactly. With patternBytes
        // 10 and pauseAt 4, bytes 0 to 3 go out, pause() runs, then bytes 4 to 9 follow. The
        // offset has moved on after that, so it runs once.
        if (response.pause && offset == response.pauseAt) response.pause();
        const uint64_t end = response.pause && offset < response.pauseAt ? response.pauseAt : response.patternBytes;
        const size_t at = static_cast<size_t>(offset % kPatternPeriod);
        // A piece stops at the end of the table, since Write needs contiguous bytes; the next
        // round starts again at its beginning.
        const size_t piece = static_cast<size_t>(std::min<uint64_t>(end - offset, kPatternPeriod - at));
        if (!channel.Write(table.data() + at, piece, error)) return false;
        offset += piece;
    }
    return true;
}

}  // namespace

// ---- Request

std::string Request::Header(const std::string& name) const {
    // Names compare without regard to case, as HTTP wants, and the first match wins. A missing
    // header and an empty one both give an empty string; HasHeader tells them apart.
    const std::string wanted = Lower(name);
    for (const auto& [key, value] : headers) {
        if (Lower(key) == wanted) return value;
    }
    return std::string();
}

bool Request::HasHeader(const std::string& name) const {
    const std::string wanted = Lower(name);
    return std::any_of(headers.begin(), headers.end(), [&](const auto& entry) { return Lower(entry.first) == wanted; });
}

std::string Request::Path() const {
    const size_t scheme = target.find("://");
    if (scheme == std::string::npos) return target;
    const size_t slash = target.find('/', scheme + 3);
    return slash == std::string::npos ? std::string("/") : target.substr(slash);
}

// ---- Responses

Response Reply(int code, const std::string& reason, const std::vector<std::string>& headers, const std::string& body) {
    Response response;
    response.bytes = "HTTP/1.0 " + std::to_string(code) + (reason.empty() ? "" : " " + reason) + "\r\n";
    bool hasLength = false;
    for (const std::string& line : headers) {
        response.bytes += line + "\r\n";
        // A length supplied by the caller suppresses the computed one, which is how Overlong
        // declares a size that differs from its body.
        hasLength = hasLength || Lower(line).rfind("content-length:", 0) == 0;
    }
    if (!hasLength) response.bytes += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    response.bytes += "\r\n" + body;
    return response;
}

Response Raw(std::string bytes) {
    Response response;
    response.bytes = std::move(bytes);
    return response;
}

// Carries no bytes; ServeOne sees the kind and holds the connection without replying.
Response Silent() {
    Response response;
    response.kind = Response::Kind::kSilent;
    return response;
}

Response Redirect(int code, const std::string& location) {
    const char* reason = code == 301 ? "Moved Permanently" : code == 302 ? "Found" : "See Other";
    return Reply(code, reason, {"Location: " + location}, "moved");
}

Response PatternBody(uint64_t size) {
    Response response;
    // Only the head is stored. The body is produced from the table while sending, so a very large
    // size costs no extra memory.
    response.bytes = "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                     std::to_string(size) + "\r\n\r\n";
    response.patternBytes = size;
    return response;
}

Response Truncated(uint64_t declared, uint64_t sent) {
    Response response = PatternBody(declared);
    // The head still declares the full size. Truncated(1000, 100) announces 1000 bytes, sends 100
    // and then closes; the minimum keeps it from sending more than declared.
    response.patternBytes = std::min(declared, sent);
    return response;
}

Response Drip(Response response, size_t pieceSize) {
    // A piece size of 0 leaves dripping off.
    response.dripBytes = pieceSize;
    return response;
}

Response NoCloseNotify(Response response) {
    response.closeNotify = false;
    return response;
}

Response KeepOpen(Response response) {
    response.keepOpen = true;
    return response;
}

Response Overlong(uint64_t declared, const std::string& body) {
    // Overlong(5, "hello, and more") declares 5 bytes and sends 15, so the client has to decide
    // what to do with the other 10.
    return Reply(200, "OK", {"Content-Length: " + std::to_string(declared)}, body);
}

Response Chunked(int code, const std::string& reason, const std::vector<std::string>& headers,
                 const std::vector<std::string>& pieces, const std::vector<std::string>& trailer) {
    Response response;
    response.bytes = "HTTP/1.0 " + std::to_string(code) + " " + reason + "\r\n";
    for (const std::string& line : headers) response.bytes += line + "\r\n";
    response.bytes += "Transfer-Encoding: chunked\r\n\r\n";
    char size[32];
    for (const std::string& piece : pieces) {
        // An empty piece would be written as a chunk of size 0, which marks the end of the body
        // and would hide the pieces after it.
        if (piece.empty()) continue;
        // Chunk sizes are hexadecimal: 9 bytes give "9" and 26 bytes give "1a".
        std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
        response.bytes += size + piece + "\r\n";
    }
    // Trailer lines belong between the zero chunk and the closing blank line.
    response.bytes += "0\r\n";
    for (const std::string& line : trailer) response.bytes += line + "\r\n";
    response.bytes += "\r\n";
    return response;
}

std::string Gzip(const std::string& data) {
    z_stream z{};
    // 16: a gzip header and trailer around the deflate data.
    if (deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("httpsim: deflateInit2 failed");
    }
    // deflateBound covers the worst case, so a single deflate call with Z_FINISH has room to
    // complete, and anything but Z_STREAM_END is an error.
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&z, Z_FINISH);
    // Cuts the buffer down to what was produced. The stream is released before the result is
    // checked, so the throw does not leak it.
    out.resize(z.total_out);
    deflateEnd(&z);
    if (result != Z_STREAM_END) throw std::runtime_error("httpsim: deflate failed");
    return out;
}

Response GzipReply(int code, const std::string& reason, const std::vector<std::string>& headers,
                   const std::string& body) {
    std::vector<std::string> lines = headers;
    lines.push_back("Content-Encoding: gzip");
    // Compression comes first, so the Content-Length that Reply adds counts the compressed bytes.
    return Reply(code, reason, lines, Gzip(body));
}

char PatternByte(uint64_t index) { return PatternTable()[static_cast<size_t>(index % kPatternPeriod)]; }

std::string Pattern(uint64_t offset, size_t count) {
    std::string bytes;
    bytes.reserve(count);
    const std::string& table = PatternTable();
    while (bytes.size() < count) {
        // Gives the bytes that SendResponse sends at the same offset. An offset of 1048580 and a
        // count of 5 takes 3 bytes from the end of the table and 2 from its start.
        const size_t at = static_cast<size_t>((offset + bytes.size()) % kPatternPeriod);
        bytes.append(table, at, std::min(count - bytes.size(), kPatternPeriod - at));
    }
    return bytes;
}

// ---- Origin

Origin::Origin(bool tls, tlspeer::ServerCert cert) : m_tls(tls) {
    if (tls) m_pContext = tlspeer::NewServerContext(cert);
    MakePipe(m_wake);
    // Started last, because Serve uses the context and the pipe at once. Routes added later reach
    // the running thread through the mutex.
    m_thread = std::thread([this] { Serve(); });
}

Origin::~Origin() {
    // The order matters: the thread uses the pipe and the context until it has been joined, so
    // they are released only afterwards. A handler that is still running is waited for.
    Wake(m_wake);
    if (m_thread.joinable()) m_thread.join();
    for (int descriptor : m_wake) close(descriptor);
    if (m_pContext != nullptr) SSL_CTX_free(static_cast<SSL_CTX*>(m_pContext));
}

void Origin::Route(const std::string& path, Response response) {
    Route(path, [response](const Request&) { return response; });
}

void Origin::Route(const std::string& path, Handler handler) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Replaces an earlier handler for the same path; a request already being served keeps the copy
    // it took.
    m_routes[path] = std::move(handler);
}

void Origin::RouteDefault(Handler handler) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_default = std::move(handler);
}

void Origin::OnRequest(std::function<void(const Request&)> observer) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_observer = std::move(observer);
}

std::string Origin::Url(const std::string& path) const {
    return std::string(m_tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(Port()) + path;
}

std::vector<Request> Origin::Requests() const {
    // Returns a copy made under the lock, so the caller can read it while the server goes on
    // recording.
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

size_t Origin::RequestCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests.size();
}

size_t Origin::ConnectionCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_connections;
}

std::string Origin::Failures() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_failures;
}

bool Origin::WaitServed(size_t count, int milliseconds) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    // Counts finished connections, including failed ones, unlike RequestCount, which rises before
    // the reply is sent. The predicate is tested first, so a count already reached returns at
    // once; false means that the time ran out.
    return m_servedSignal.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                             [&] { return m_served >= count; });
}

void Origin::Fail(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_failures.empty()) m_failures += "; ";
    m_failures += text;
}

void Origin::Serve() {
    while (!Woken(m_wake[0])) {
        const int descriptor = m_listener.Accept(std::chrono::seconds(3600), m_wake[0]);
        // When no connection comes back, the loop simply returns to the stop check.
        if (descriptor >= 0) ServeOne(descriptor);
    }
}

void Origin::ServeOne(int descriptor) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_connections;
    }
    // Called on each way out of this method, or a waiter in WaitServed would time out. It runs
    // before the channel is destroyed, so the descriptor may still be open for a moment when the
    // waiter wakes.
    auto served = [this] {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_served;
        m_servedSignal.notify_all();
    };
    Channel channel(descriptor, m_wake[0], static_cast<SSL_CTX*>(m_pContext));
    std::string error;
    if (m_tls && !channel.Handshake(error)) {
        Fail(error);
        served();
        return;
    }
    Request request;
    if (!ReadRequest(channel, request, error)) {
        Fail(error);
        served();
        return;
    }
    Handler handler;
    std::function<void(const Request&)> observer;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Recorded before anything is answered, so a client that has its reply can count on
        // finding the request here.
        m_requests.push_back(request);
        const std::string path = request.Path();
        auto found = m_routes.find(path);
        // The full path with its query is tried first, then the part before "?": "/a?x=1" can have
        // its own route and otherwise falls back to "/a".
        if (found == m_routes.end()) found = m_routes.find(path.substr(0, path.find('?')));
        if (found != m_routes.end()) handler = found->second;
        if (!handler) handler = m_default;
        // Handler and observer are copied under the lock and called after it is released, so they
        // may call Route or Requests on this origin without deadlock.
        observer = m_observer;
    }
    if (observer) observer(request);
    const Response response = handler ? handler(request) : Reply(404, "Not Found", {}, "no such page");
    if (response.kind == Response::Kind::kSilent) {
        channel.WaitClosed(kSilentLimit);
    } else {
        // A failed send is noted, but the connection still goes through the normal ending below.
        if (!SendResponse(channel, response, error)) Fail("sending the response for " + request.target + ": " + error);
        // The full reply is out, yet the connection stays up until the client closes, the limit
        // passes or the server stops. No close_notify is sent on this path.
        if (response.keepOpen) {
            channel.WaitClosed(kSilentLimit);
        } else {
            channel.Finish(response.closeNotify);
        }
    }
    served();
}

// ---- ConnectProxy

namespace {

// Sends everything or returns false. Both relay sockets are non-blocking, so a full send buffer
// leads to a wait of up to ten seconds, which a stop cuts short.
bool WriteFd(int descriptor, int wake, const char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = send(descriptor, data + done, size - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
        pollfd entries[2] = {{descriptor, POLLOUT, 0}, {wake, POLLIN, 0}};
        if (poll(entries, 2, 10000) <= 0 || entries[1].revents != 0) return false;
    }
    return true;
}

int ConnectLoopback(uint16_t port) {
    const int descriptor = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (descriptor >= 0 && connect(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        // Made non-blocking only after connecting, so that connect returns a final result instead
        // of "in progress". The caller owns the returned descriptor.
        fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) | O_NONBLOCK);
        return descriptor;
    }
    if (descriptor >= 0) close(descriptor);
    return -1;
}

}  // namespace

ConnectProxy::ConnectProxy(int status) : m_status(status) {
    MakePipe(m_wake);
    m_thread = std::thread([this] { Serve(); });
}

ConnectProxy::~ConnectProxy() {
    Wake(m_wake);
    if (m_thread.joinable()) m_thread.join();
    for (int descriptor : m_wake) close(descriptor);
}

std::vector<Request> ConnectProxy::Requests() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

std::string ConnectProxy::Failures() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_failures;
}

void ConnectProxy::Fail(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_failures.empty()) m_failures += "; ";
    m_failures += text;
}

void ConnectProxy::Serve() {
    while (!Woken(m_wake[0])) {
        const int descriptor = m_listener.Accept(std::chrono::seconds(3600), m_wake[0]);
        if (descriptor >= 0) ServeOne(descriptor);
    }
}

void ConnectProxy::ServeOne(int descriptor) {
    // The null context keeps the proxy in plain text: any TLS inside the tunnel passes through as
    // opaque bytes.
    Channel client(descriptor, m_wake[0], nullptr);
    std::string in;
    std::string error;
    size_t end;
    while ((end = in.find("\r\n\r\n")) == std::string::npos) {
        if (in.size() > kMaxHead || !client.Fill(in, error)) {
            Fail("no CONNECT request: " + error);
            return;
        }
    }
    Request request;
    if (!ParseHead(in.substr(0, end + 4), request, error)) {
        Fail(error);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Recorded before the decision, so refused requests show up in Requests too.
        m_requests.push_back(request);
    }
    auto refuse = [&](const std::string& reply) {
        (void)client.Write(reply.data(), reply.size(), error);
        client.Finish();
    };
    // Any status other than 200 turns this into a proxy that records each request and refuses it.
    if (m_status != 200) return refuse("HTTP/1.0 " + std::to_string(m_status) + " Proxy Authentication Required\r\n\r\n");
    const size_t colon = request.target.rfind(':');
    const std::string host = request.target.substr(0, colon);
    // Without a colon, `host` is the whole target and this test rejects it before colon + 1 is
    // used. Only loopback names pass, so a tunnel does not leave the machine.
    if (request.method != "CONNECT" || colon == std::string::npos || (host != "127.0.0.1" && host != "localhost")) {
        return refuse("HTTP/1.0 502 Bad Gateway\r\n\r\n");
    }
    const int upstream = ConnectLoopback(static_cast<uint16_t>(Decimal(request.target.substr(colon + 1), 0)));
    if (upstream < 0) return refuse("HTTP/1.0 502 Bad Gateway\r\n\r\n");
    const std::string established = "HTTP/1.0 200 Connection established\r\n\r\n";
    bool ok = client.Write(established.data(), established.size(), error);
    // A client may send its first tunnel bytes together with the CONNECT head. They are already in
    // `in`, so the relay would not see them again and they must be forwarded first.
    const std::string early = in.substr(end + 4);
    ok = ok && WriteFd(upstream, m_wake[0], early.data(), early.size());

    // Relay until both directions have ended.
    const int ends[2] = {client.Descriptor(), upstream};
    // If either opening write failed, both directions start closed and the loop is skipped.
    bool open[2] = {ok, ok};
    char buffer[65536];
    while (open[0] || open[1]) {
        pollfd entries[3] = {{ends[0], static_cast<short>(open[0] ? POLLIN : 0), 0},
                             {ends[1], static_cast<short>(open[1] ? POLLIN : 0), 0},
                             {m_wake[0], POLLIN, 0}};
        const int ready = poll(entries, 3, 30000);
        if (ready < 0 && errno == EINTR) continue;
        // Ends the tunnel on a stop, a poll error or thirty seconds without traffic in either
        // direction.
        if (ready <= 0 || entries[2].revents != 0) break;
        for (int side = 0; side < 2; ++side) {
            if (!open[side] || entries[side].revents == 0) continue;
            const ssize_t n = recv(ends[side], buffer, sizeof buffer, 0);
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (n <= 0 || !WriteFd(ends[1 - side], m_wake[0], buffer, static_cast<size_t>(n))) {
                open[side] = false;
                // Passes the end on as a half-close and leaves the other direction running, so a
                // client that has finished sending still receives the rest of its reply.
                shutdown(ends[1 - side], SHUT_WR);
            }
        }
    }
    // Only the upstream socket is closed by hand; the client's belongs to the channel and closes
    // with it.
    close(upstream);
}

// ---- The canned set

void AddStandardRoutes(Origin& origin) {
    origin.Route("/ok", Reply(200, "OK", {"Content-Type: text/plain"}, "hello"));
    origin.Route("/nonauth", Reply(203, "Non-Authoritative Information", {}, "copy"));
    origin.Route("/missing", Reply(404, "Not Found", {}, "no such page"));
    origin.Route("/noheader", Raw("just a body, no header at all"));
    origin.Route("/empty", Raw(""));
    origin.Route("/garbage", Raw("garbage\r\n\r\nbody after garbage"));
    // Needs the origin's own URL because the port differs from one origin to the next.
    origin.Route("/redirect/abs", Redirect(302, origin.Url("/ok")));
    // Resolved against "/redirect/rel", this leads to "/ok".
    origin.Route("/redirect/rel", Redirect(302, "../ok"));
    origin.Route("/loop", Redirect(302, "/loop"));
    origin.Route("/cached", Reply(200, "OK", {"Cache-Control: max-age=60", "ETag: \"c1\""}, "cached body"));
    origin.Route("/etag", [](const Request& request) {
        // The quotes are part of an entity tag, so they take part in the comparison. A matching
        // request gets 304 with an empty body, and any other gets the full reply with the tag.
        if (request.Header("If-None-Match") == "\"e1\"") return Reply(304, "Not Modified", {"ETag: \"e1\""}, "");
        return Reply(200, "OK", {"ETag: \"e1\""}, "etag body");
    });
    origin.Route("/silent", Silent());
    origin.Route("/big", PatternBody(kBigBodySize));
    origin.Route("/truncated", Truncated(1000, 100));
    origin.Route("/overlong", Overlong(5, "hello, and more"));
    origin.Route("/keepopen", KeepOpen(Reply(200, "OK", {}, "hello")));
    origin.Route("/noclosenotify", NoCloseNotify(Reply(200, "OK", {}, "hello")));
    // Sent as chunks of 5, 9 and 6 bytes that join to "hello, chunked world".
    origin.Route("/chunked", Chunked(200, "OK", {}, {"hello", ", chunked", " world"}));
    origin.Route("/gzip", GzipReply(200, "OK", {"Content-Type: text/plain"}, "hello, gzip world"));
    origin.Route("/post303", Redirect(303, "/ok"));
}

}  // namespace httpsim
