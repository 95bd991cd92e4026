// A minimal program on the TLS library: the tests start it with different
// FIPS settings and check how it starts (or refuses to).
#include <cstdio>

#include "mp2sslio/SSLCtx.h"

int main() {
    CSSLClientCtx context;
    std::puts(context.Handle() != nullptr ? "started" : "no context");
    return 0;
}
