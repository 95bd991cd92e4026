/*
 * Base defaults that record the socket and the blocking flag and otherwise report success.
 */
#include "mp2iolib/StreamPlugin.h"

// The derived part is already gone here, so an overriding Stop does not run.
CMP2StreamPlugin::~CMP2StreamPlugin() { (void)CMP2StreamPlugin::Stop(); }

CStatus CMP2StreamPlugin::Start(CStreamSocket* socket, int /*descriptor*/) {
    m_pSocket = socket;
    return CStatus(0);
}

CStatus CMP2StreamPlugin::Stop() { return CStatus(0); }

int CMP2StreamPlugin::Flush() { return 1; }

void CMP2StreamPlugin::SetNonBlock(int flag) { m_nonBlock = flag; }
