#pragma once

// The in-house I/O library: descriptors, files, directories, socket
// addresses, sockets and the streams over them.

#include "mp2iolib/Desc.h"
#include "mp2iolib/DescStream.h"
#include "mp2iolib/Dir.h"
#include "mp2iolib/FileDesc.h"
#include "mp2iolib/IOSettings.h"
#include "mp2iolib/MP2Buffer.h"
#include "mp2iolib/PassStream.h"
#include "mp2iolib/SockAddr.h"
#include "mp2iolib/Socket.h"
#include "mp2iolib/Stream.h"
#include "mp2iolib/StreamPlugin.h"
#include "mp2iolib/WinSock.h"
