#pragma once

// The socket error layer. Callers print WinSock error numbers and their texts,
// so errno values are mapped onto those numbers; the texts are kept as the
// system has always printed them (spelling included).
//
// Thread-safety: every function here may be called from any thread.
// LastSocketError/LastSocketErrorText read errno, so call them on the thread of
// the failing call and before anything else can change errno.

#include "mp2string/mp2string.h"
#include "status/Status.h"

// A few WinSock numbers the socket code tests for.
constexpr int kWSAEINTR = 10004;
constexpr int kWSAEWOULDBLOCK = 10035;
constexpr int kWSAEINPROGRESS = 10036;
constexpr int kWSAECONNREFUSED = 10061;
// Returned for an errno that has no WinSock number; its text is "unknown socket error".
constexpr int kWSAUnknown = -1;

// The WinSock number of an errno value (0 for 0, kWSAUnknown when unmapped).
int WinSockErrorFromErrno(int errnoValue);
// The text of a WinSock number; "unknown socket error" for any other number.
const char* WinSockErrorText(int code);
// The WinSock number and the text of the calling thread's errno.
int LastSocketError();
const char* LastSocketErrorText();

// Once per process: marks the socket layer as started and ignores SIGPIPE, so
// a write to a peer that has gone away fails instead of killing the program.
// Later calls only return code 0. Failure: code 2 "IOSock: WinSock 1.1 not found".
CStatus StartWinSock();
// Whether StartWinSock has run in this process.
bool WinSockStarted();
