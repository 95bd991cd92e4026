/*
 * Turns paged LDAP searches into maps of entries. CADClient binds and runs a search, and ReadRows
 * with ReadRow copy up to one page of rows into an ADSearchResult, whose open handle lets
 * ContinueSearch pick up at the following row. CADDirectoryClient wraps one client and one current
 * result behind the collectors' interface. Connect must come first, since the searches answer
 * kHrPointer without a search object. The functions at the end turn result codes into text.
 */
#include "collectors/ADClient.h"

#include "directory/Directory.h"
#include "mp2sslio/SSLLibrary.h"

#include <cstdio>

namespace {

const std::vector<std::string>& SearchAttributes() {
    static const std::vector<std::string> attributes = {"name", "sAMAccountName", "distinguishedName", "memberOf",
                                                        "primaryGroupToken"};
    return attributes;
}

}  // namespace

CADClient::CADClient(bool useSSL) : m_bUseSSL(useSSL) {}

CADClient::~CADClient() = default;

std::string CADClient::MakePath(const std::string& server, int port) {
    std::string path = "LDAP://" + server;
    if (port != 389) path += ":" + std::to_string(port);
    return path;
}

// With kind 1, "cn=Sales" becomes "(&(objectClass=user)(objectCategory=person)(cn=Sales))". A
// filter that already opens with a parenthesis goes in unchanged, so "(a=1)(b=2)" adds two terms
// to the AND. An empty filter leaves the class terms alone.
std::string CADClient::MakeFilter(int kind, const std::string& filter) {
    // The directory search of Windows takes a bare term such as "cn=Sales"
    // inside the AND; an LDAP server refuses it, so it gets its parentheses.
    const std::string terms = filter.empty() || filter.front() == '(' ? filter : "(" + filter + ")";
    if (kind == 0) return "(&(objectClass=group)" + terms + ")";
    return "(&(objectClass=user)(objectCategory=person)" + terms + ")";
}

HRESULT CADClient::Connect(const std::string& server, int port, const std::string& user,
                           const std::string& password) {
    m_strServer = server;
    // Results of an earlier search must be gone by now, because their deleters call the object
    // released here.
    m_pDirectorySearch.reset();
    uint32_t flags = directory::kAdsSecureAuthentication;
    if (m_bUseSSL) flags |= directory::kAdsUseEncryption;
    directory::DirectoryOptions options;
    options.trustFile = SSLTrustFile();
    return directory::OpenDirectorySearch(MakePath(server, port), user, password, flags, options,
                                          m_pDirectorySearch);
}

HRESULT CADClient::Search(int kind, const std::string& filter, int pageSize, ADSearchResult& result) {
    if (!m_pDirectorySearch) return kHrPointer;
    // A limit of 0 or less would end each page after its first row, as ReadRows compares the count
    // after adding the row.
    if (pageSize < 1) pageSize = kDefaultADPageSize;
    const directory::AdsSearchPref preferences[] = {
        {directory::kAdsPrefSearchScope, 2},
        {directory::kAdsPrefChaseReferrals, 2},
        {directory::kAdsPrefDerefAliases, 2},
        {directory::kAdsPrefTimeLimit, m_nSearchTimeLimit},
        {directory::kAdsPrefPagedTimeLimit, m_nPagedTimeLimit},
        {directory::kAdsPrefTimeout, m_nTimeout},
        {directory::kAdsPrefPageSize, pageSize},
    };
    result.pageSize = pageSize;
    HRESULT hr = m_pDirectorySearch->SetSearchPreference(preferences, std::size(preferences));
    if (HrFailed(hr)) return hr;

    // A reused result closes its previous search before the new one starts.
    result.searchHandle.reset();
    directory::ADS_SEARCH_HANDLE handle = nullptr;
    hr = m_pDirectorySearch->ExecuteSearch(MakeFilter(kind, filter), SearchAttributes(), &handle);
    // The handle is wrapped before the result code is checked, so a search that failed but still
    // returned a handle is closed too. The deleter keeps a plain pointer to the search object and
    // does not extend its life.
    if (handle != nullptr) {
        directory::CDirectorySearch* search = m_pDirectorySearch.get();
        result.searchHandle = std::shared_ptr<directory::SearchState>(
            handle, [search](directory::SearchState* open) { (void)search->CloseSearchHandle(open); });
    }
    if (HrFailed(hr)) return hr;
    return ReadRows(result, m_pDirectorySearch->GetFirstRow(handle));
}

HRESULT CADClient::ContinueSearch(ADSearchResult& result) {
    result.entries.clear();
    result.entriesByDn.clear();
    if (!m_pDirectorySearch || !result.searchHandle) return kHrPointer;
    return ReadRows(result, m_pDirectorySearch->GetNextRow(result.searchHandle.get()));
}

// Expects the search to stand on a row already, with hr as the outcome of that move. A full page
// returns before moving on, so the next GetNextRow neither skips nor repeats a row. With a page
// size of 2, five rows give pages of 2, 2 and 1; four rows give two full pages and then an empty
// one that carries the end code.
HRESULT CADClient::ReadRows(ADSearchResult& result, HRESULT hr) {
    result.entries.clear();
    result.entriesByDn.clear();
    int rows = 0;
    while (hr == directory::kHrOk) {
        ADEntry entry;
        ReadRow(result.searchHandle.get(), entry);
        // The first entry of a name stays and later ones are dropped from this map; entriesByDn
        // still receives them.
        result.entries.emplace(entry.name, entry);
        // The key is copied out first because the entry is moved away in the same call that uses
        // it.
        std::string dn = entry.distinguishedName;
        result.entriesByDn.emplace(std::move(dn), std::move(entry));
        // A page is counted in rows: entries of one name still fill it.
        if (++rows >= result.pageSize) return kHrAdsPageFull;
        hr = m_pDirectorySearch->GetNextRow(result.searchHandle.get());
    }
    return hr;
}

void CADClient::ReadRow(directory::SearchState* handle, ADEntry& entry) {
    std::string name;
    while (m_pDirectorySearch->GetNextColumnName(handle, name) == directory::kHrOk) {
        directory::AdsColumn column;
        // A column that cannot be read is skipped and its field keeps the default, so one bad
        // attribute does not lose the row.
        if (HrFailed(m_pDirectorySearch->GetColumn(handle, name, column))) continue;
        const std::string first = column.values.empty() ? std::string() : column.values.front().text;
        if (name == "name") {
            entry.name = first;
        } else if (name == "distinguishedName") {
            entry.distinguishedName = first;
        } else if (name == "sAMAccountName") {
            entry.sAMAccountName = first;
        } else if (name == "memberOf") {
            // Several groups are joined with semicolons, as in "CN=A,DC=x;CN=B,DC=x". Values of
            // another type contribute just the first one.
            if (column.type == directory::kAdsTypeDnString) {
                for (const auto& value : column.values) {
                    if (!entry.memberOf.empty()) entry.memberOf += ';';
                    entry.memberOf += value.text;
                }
            } else {
                entry.memberOf = first;
            }
        } else if (name == "primaryGroupToken") {
            entry.primaryGroupToken = column.type == directory::kAdsTypeInteger && !column.values.empty()
                                          ? column.values.front().integer
                                          : 0;
        }
    }
}

HRESULT CADClient::FindUsers(const std::string& filter, ADEntryMap& entries) {
    entries.clear();
    ADSearchResult result;
    HRESULT hr = Search(1, filter, kDefaultADPageSize, result);
    // Every page is read: an administrator's filter may well find more
    // users than one page holds.
    ADEntryMap found;
    while (true) {
        // The page-full code is excepted explicitly, so it leads to another page whichever way
        // HrFailed classes it.
        if (HrFailed(hr) && hr != kHrAdsPageFull) return hr;
        // The merge moves over names not seen before, so the entry from the earliest page wins.
        // Leftover duplicates are cleared by the next ReadRows.
        found.merge(result.entries);
        if (hr != kHrAdsPageFull) break;
        hr = ContinueSearch(result);
    }
    entries = std::move(found);
    return hr;
}

CADDirectoryClient::CADDirectoryClient(bool useSSL) : m_client(useSSL) {}

CADDirectoryClient::~CADDirectoryClient() = default;

HRESULT CADDirectoryClient::Connect(const std::string& server, int port, const std::string& user,
                                    const std::string& password) {
    return m_client.Connect(server, port, user, password);
}

HRESULT CADDirectoryClient::FindUsers(const std::string& filter, ADEntryMap& entries) {
    // Replacing the old result closes its search. The new one is kept as a member so that
    // ContinueSearch can resume it, while the caller gets a copy of the page.
    m_pResult = std::make_unique<ADSearchResult>();
    const HRESULT hr = m_client.Search(1, filter, kDefaultADPageSize, *m_pResult);
    entries = m_pResult->entries;
    return hr;
}

HRESULT CADDirectoryClient::ContinueSearch(ADEntryMap& entries) {
    if (!m_pResult) {
        entries.clear();
        return kHrPointer;
    }
    const HRESULT hr = m_client.ContinueSearch(*m_pResult);
    entries = m_pResult->entries;
    return hr;
}

// Closes the current search but leaves the client's search object in place. Call it before
// connecting again, since the result's deleter needs the object that Connect replaces.
void CADDirectoryClient::Disconnect() { m_pResult.reset(); }

std::string DirectoryErrorMessage(HRESULT hr) { return directory::DirectoryMessage(hr); }

std::string DirectorySystemMessage(HRESULT hr) {
    if (directory::HasDirectoryMessage(hr)) return DirectoryErrorMessage(hr);
    // The unsigned form lets the range test work on the bit pattern, as failure codes have the top
    // bit set. For example, 0x80040205 gives "IDispatch error #5".
    const uint32_t code = static_cast<uint32_t>(hr);
    char buffer[48];
    if (code >= 0x80040201u && code <= 0x8004FFFFu) {
        std::snprintf(buffer, sizeof buffer, "IDispatch error #%d", static_cast<int>(code - 0x80040200u));
    } else {
        std::snprintf(buffer, sizeof buffer, "Unknown error 0x%0lX", static_cast<unsigned long>(code));
    }
    return buffer;
}
