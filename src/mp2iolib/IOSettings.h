#pragma once

// Library-wide settings of the I/O library. The program never changes them;
// they are plain variables so that a tool or a test can. Not synchronised:
// change them before any I/O starts.

struct CIOSettings {
    // Creation mode of CFileDesc::OpenWrite (before the umask).
    int createMode = 0644;
    // Category texts that begin the status messages.
    const char* catDesc = "IODesc";
    const char* catFileDesc = "IOFileDesc";
    const char* catDir = "IODir";
    const char* catFileInfo = "IOFileInfo";
    const char* catSelector = "IOSelector";
    const char* catFileOp = "IOFileOp";
    const char* catSockAddr = "IOSockAddr";
    const char* catSock = "IOSock";
    const char* catStreamSock = "IOStreamSock";
    const char* catDescStream = "IODescStream";
    const char* catBuffer = "IOBuffer";
    const char* catPassStream = "IOPassStream";
};

extern CIOSettings g_ioSettings;

// Mode for files that hold keys or passwords: readable by the owner only.
constexpr int kSecretFileMode = 0600;
