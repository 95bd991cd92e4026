#pragma once

// CADClient: the program's way into Active Directory. It binds to a domain
// controller with explicit credentials and runs paged searches for users or
// groups, one ADEntry per directory entry, over the directory search layer
// (platform/directory: LDAPS when use-SSL is set, else StartTLS, the server
// certificate verified against the installation's trust file).
//
// One client serves one operation: Connect, one Search and any number of
// ContinueSearch calls while the last one answered kHrAdsPageFull. An
// ADSearchResult keeps its search open through a handle whose deleter closes
// it on the client that made it, so every result must be destroyed before
// its client. A client is used by one thread at a time. It logs nothing and
// throws nothing: failures are HRESULT-like codes (report/DirectoryClient.h),
// whose texts come from DirectoryMessage.

#include "report/DirectoryClient.h"

#include <map>
#include <memory>
#include <string>

namespace directory {
class CDirectorySearch;
struct SearchState;
}  // namespace directory

inline constexpr HRESULT kHrAdsNoMoreColumns = 0x00005013;
inline constexpr int kDefaultADPageSize = 2000;

// One search and its continuations.
struct ADSearchResult {
    ADEntryMap entries;  // the current page, by name (byte order); one entry per name
    // The same page by distinguished name: every entry, also of names that
    // occur twice (groups of one name in different OUs).
    std::map<std::string, ADEntry> entriesByDn;
    int pageSize = 0;
    std::shared_ptr<directory::SearchState> searchHandle;
};

class CADClient {
public:
    explicit CADClient(bool useSSL);
    ~CADClient();
    CADClient(const CADClient&) = delete;
    CADClient& operator=(const CADClient&) = delete;

    // Binds to "LDAP://server" (":port" added unless the port is 389) with
    // the credentials; the HRESULT of the bind.
    HRESULT Connect(const std::string& server, int port, const std::string& user, const std::string& password);
    // kind 0 searches groups, any other kind users, with the filter terms
    // added inside the class filter. The first page goes into `result`:
    // kHrAdsNoMoreRows when the rows ended, kHrAdsPageFull when the page
    // filled up, kHrPointer when not connected, or a failure.
    HRESULT Search(int kind, const std::string& filter, int pageSize, ADSearchResult& result);
    // Replaces the entries with the next page of the result's search.
    HRESULT ContinueSearch(ADSearchResult& result);
    // Every user the filter finds, all pages, into `entries` (replaced):
    // kHrAdsNoMoreRows, or the first failure (then `entries` holds nothing).
    HRESULT FindUsers(const std::string& filter, ADEntryMap& entries);

    // The path Connect binds to.
    static std::string MakePath(const std::string& server, int port);
    // The whole search filter of a kind; a bare term ("cn=Sales") is put in
    // parentheses.
    static std::string MakeFilter(int kind, const std::string& filter);

private:
    HRESULT ReadRows(ADSearchResult& result, HRESULT hr);
    void ReadRow(directory::SearchState* handle, ADEntry& entry);

    std::unique_ptr<directory::CDirectorySearch> m_pDirectorySearch;
    bool m_bUseSSL;
    std::string m_strServer;
    int m_nSearchTimeLimit = 120;
    int m_nPagedTimeLimit = 120;
    int m_nTimeout = 0;
};

// The IDirectoryClient of the collectors: user searches with pages of 2000.
class CADDirectoryClient : public IDirectoryClient {
public:
    explicit CADDirectoryClient(bool useSSL);
    ~CADDirectoryClient() override;

    HRESULT Connect(const std::string& server, int port, const std::string& user,
                    const std::string& password) override;
    HRESULT FindUsers(const std::string& filter, ADEntryMap& entries) override;
    HRESULT ContinueSearch(ADEntryMap& entries) override;
    void Disconnect() override;

private:
    CADClient m_client;
    std::unique_ptr<ADSearchResult> m_pResult;  // declared after the client: destroyed first
};

// The message text of an HRESULT, as the collectors log and report it.
std::string DirectoryErrorMessage(HRESULT hr);

// The text a window shows for an HRESULT: DirectoryErrorMessage for every
// code the directory layer has a text for; otherwise "IDispatch error #%d"
// (the code less 0x80040200) for 0x80040201 to 0x8004FFFF, and
// "Unknown error 0x%0lX" for anything else.
std::string DirectorySystemMessage(HRESULT hr);
