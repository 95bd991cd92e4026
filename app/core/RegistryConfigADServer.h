#pragma once

// The Active Directory servers of the configuration store: kind key
// "adserver", one item key per server named by its id, values REG_SZ:
// "Description", "ADServer", "ADPort" (decimal text), "Username" and
// "Password" (protected), and the REG_DWORD "UseSSL" (1: LDAPS, else
// StartTLS; absent reads as 0).

#include "core/Configuration.h"
#include "core/CredentialKeys.h"
#include "registry/Registry.h"

#include <string>

class CCredentialPublicKey;
namespace configstore {
struct CWriterKeys;
}

// Fills the server map of `configuration` from the store; credentials are
// revealed with `publicKey` (an empty key reveals nothing). When no item key
// opens, the placeholder "New Active Directory Server - Configure Me!" goes
// under id 0. Logs nothing; never fails.
void LoadADServers(CConfiguration& configuration, const CCredentialPublicKey& publicKey);

// Makes the "adserver" kind key match `servers` (RegistryConfigADServerWriter.cpp):
// keys of servers no longer in the map are deleted, kept ones rewritten, new
// servers get a key and their id text. Credentials are protected with the
// private key of `texts` and checked with its public key. False when anything
// was not stored; every failure is logged.
bool SaveADServers(const ConfigItemMap<CADServerConfigItem>& servers, const CCredentialKeyTexts& texts);

// Writes the six values of `server` into the open item key at `keyPath`;
// false when any of them was not stored.
bool SaveADServer(const CADServerConfigItem& server, winreg::HKEY itemKey, const std::string& keyPath,
                  const configstore::CWriterKeys& key);
