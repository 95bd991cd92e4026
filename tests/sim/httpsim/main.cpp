// httpsim: the scripted HTTP/HTTPS origin as a program, for trying a client
// by hand. Serves the canned routes on 127.0.0.1 until SIGINT or SIGTERM and
// prints every request line it receives.
//
//     httpsim [--tls [--cert loopback|other|selfsigned]] [--proxy]

#include <signal.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "httpsim/HttpSim.h"

namespace {

// Returns the exit status as well as printing, so main can end with return Usage(). A bad command
// line gives 2, a stop by signal gives 0.
int Usage() {
    std::fprintf(stderr, "usage: httpsim [--tls [--cert loopback|other|selfsigned]] [--proxy]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    bool tls = false;
    bool proxy = false;
    tlspeer::ServerCert cert = tlspeer::ServerCert::kLoopback;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--tls") {
            tls = true;
        } else if (arg == "--proxy") {
            proxy = true;
        } else if (arg == "--cert" && i + 1 < argc) {
            // Takes the next argument as the value and steps past it. The i + 1 < argc test above
            // makes a trailing --cert fall through to Usage() instead of reading beyond the list.
            const std::string which = argv[++i];
            if (which == "loopback") {
                cert = tlspeer::ServerCert::kLoopback;
            } else if (which == "other") {
                cert = tlspeer::ServerCert::kOtherName;
            } else if (which == "selfsigned") {
                cert = tlspeer::ServerCert::kSelfSigned;
            } else {
                return Usage();
            }
        } else {
            return Usage();
        }
    }

    // Threads started below inherit the blocked signals; main waits for them.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    // From here a SIGINT or SIGTERM stays pending until sigwait collects it, so one that arrives
    // during start-up is neither lost nor fatal.
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    httpsim::Origin origin(tls, cert);
    httpsim::AddStandardRoutes(origin);
    origin.OnRequest([](const httpsim::Request& request) {
        std::printf("%s %s %s\n", request.method.c_str(), request.target.c_str(), request.version.c_str());
        // Stdout is block buffered when it is a pipe or a file; without the flush a request line
        // would show up much later.
        std::fflush(stdout);
    });
    // Declared outside the if so that the proxy lives until main returns, and after origin so that
    // it is destroyed first.
    std::unique_ptr<httpsim::ConnectProxy> connectProxy;
    if (proxy) connectProxy = std::make_unique<httpsim::ConnectProxy>();

    std::printf("httpsim: serving %s\n", origin.Url("/").c_str());
    if (tls) std::printf("httpsim: trust file %s\n", tlspeer::TestPki().caFile.c_str());
    if (proxy) std::printf("httpsim: CONNECT proxy on 127.0.0.1:%u\n", static_cast<unsigned>(connectProxy->Port()));
    std::printf("httpsim: routes /ok /nonauth /missing /noheader /empty /garbage /redirect/abs /redirect/rel /loop "
                "/cached /etag /silent /big /truncated /overlong /keepopen /noclosenotify /chunked /gzip /post303\n");
    std::fflush(stdout);

    int received = 0;
    // Leaving through a normal return lets both destructors run, which the signals' default action
    // would skip.
    sigwait(&stop, &received);
    std::printf("httpsim: stopped by %s\n", strsignal(received));
    return 0;
}
