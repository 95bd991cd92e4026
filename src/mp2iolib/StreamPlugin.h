#pragma once

// CMP2StreamPlugin: the transport plugin through which an attached
// CStreamSocket sends and receives (TLS, compression). The socket calls Start
// when the plugin is attached and Stop when it is replaced or the socket
// closes; the socket never deletes a plugin, its creator does.
//
// Thread-safety: used by the thread that uses its socket.

#include "mp2string/mp2string.h"
#include "status/Status.h"

class CStreamSocket;

class CMP2StreamPlugin {
public:
    CMP2StreamPlugin() = default;
    CMP2StreamPlugin(const CMP2StreamPlugin&) = delete;
    CMP2StreamPlugin& operator=(const CMP2StreamPlugin&) = delete;
    // Runs the base Stop.
    virtual ~CMP2StreamPlugin();

    // Records the socket; code 0.
    [[nodiscard]] virtual CStatus Start(CStreamSocket* socket, int descriptor);
    [[nodiscard]] virtual CStatus Stop();
    // Explains a failed Read or Write; empty means the peer closed the connection.
    virtual CBasicString ErrorText(int result) = 0;
    // Bytes that Read can deliver without waiting for the network.
    virtual int Pending() = 0;
    // Bytes delivered (> 0) or a failure (<= 0).
    virtual int Read(void* buffer, int length, int flags) = 0;
    // Bytes accepted (> 0) or a failure (<= 0).
    virtual int Write(const void* buffer, int length, int flags, int timeoutSeconds) = 0;
    // Completes output the plugin still holds; below 1 is a failure. Base: 1.
    virtual int Flush();
    // Told whenever the socket changes its blocking mode.
    virtual void SetNonBlock(int flag);

    CStreamSocket* Socket() const { return m_pSocket; }
    int NonBlocking() const { return m_nonBlock; }

protected:
    CStreamSocket* m_pSocket = nullptr;  // not owned
    int m_nonBlock = 0;
};
