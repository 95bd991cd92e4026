#pragma once

// The in-house TLS library: library start, TLS contexts and stream plugins,
// keys and PEM blocks.

#include "mp2sslio/PEM.h"
#include "mp2sslio/PrivateKey.h"
#include "mp2sslio/PublicKey.h"
#include "mp2sslio/RSAKey.h"
#include "mp2sslio/SSLCompressPlugin.h"
#include "mp2sslio/SSLCtx.h"
#include "mp2sslio/SSLLibrary.h"
#include "mp2sslio/SSLPlugin.h"
