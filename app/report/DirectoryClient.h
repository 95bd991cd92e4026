#pragma once

// IDirectoryClient: what the collectors need of a directory server to turn an
// LDAP filter into user names. The LDAP implementation lives with the
// collectors; tests use an in-memory one.
//
// Results are HRESULT-like 32-bit codes so that the texts the collectors build
// from them stay the same: negative means failure. A client serves one
// operation (connect, one search and its continuations) on one thread.

#include <cstdint>
#include <map>
#include <string>

using HRESULT = int32_t;

// Every row of the search was read.
inline constexpr HRESULT kHrAdsNoMoreRows = 0x00005012;
// The page filled up; more rows may follow with ContinueSearch.
inline constexpr HRESULT kHrAdsPageFull = static_cast<HRESULT>(0x80072023u);
// The client is not connected.
inline constexpr HRESULT kHrPointer = static_cast<HRESULT>(0x80004003u);

inline bool HrFailed(HRESULT hr) { return hr < 0; }

// One directory entry (UTF-8 texts).
struct ADEntry {
    std::string name;
    std::string distinguishedName;
    std::string memberOf;  // all values joined with ';'
    std::string sAMAccountName;
    int primaryGroupToken = 0;
};

// Entry name to entry, one page of a search.
using ADEntryMap = std::map<std::string, ADEntry>;

class IDirectoryClient {
public:
    virtual ~IDirectoryClient() = default;

    // Binds to the server with the credentials.
    virtual HRESULT Connect(const std::string& server, int port, const std::string& user,
                            const std::string& password) = 0;
    // Starts a user search with the filter terms and replaces `entries` with
    // its first page: kHrAdsNoMoreRows when that was all, kHrAdsPageFull when
    // more may follow, or a failure.
    virtual HRESULT FindUsers(const std::string& filter, ADEntryMap& entries) = 0;
    // Replaces `entries` with the next page of the last search; results as
    // for FindUsers.
    virtual HRESULT ContinueSearch(ADEntryMap& entries) = 0;
    virtual void Disconnect() = 0;
};
