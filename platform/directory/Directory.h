#pragma once

// Directory search over LDAP with the call shapes of the Active Directory
// search interface: open an "LDAP://" path with credentials, set search
// preferences, run a search, walk its rows and read their columns. Results are
// HRESULT-like codes (negative is failure) with texts of our own.
//
// Paths: "LDAP://host", "LDAP://host:port", optionally followed by "/" and a
// DN ("LDAP://dc1:3268/dc=corp,dc=test"); the host is a name, an IPv4 address
// or an IPv6 address in brackets. Without a DN the search base is the server's
// default naming context, read from the rootDSE ("defaultNamingContext", else
// the first "namingContexts" value). Anything else is kHrBadPathname.
//
// Security: the password never crosses the network in clear. With
// kAdsUseEncryption the connection is LDAPS (port 636 unless the path names
// one); without it, plain LDAP (port 389 unless named) upgraded with StartTLS
// before anything else is sent; a server that refuses StartTLS is not bound
// to. The server certificate is verified against the trust file of
// DirectoryOptions and must name the host (or IP address) of the path. The
// bind is a simple bind of the user (a DN, or whatever name the server maps
// for a simple bind) over that TLS session. An empty user with an empty
// password binds anonymously; a user with an empty password is refused here
// with kHrLogonFailure (an LDAP server would take it as anonymous). Referrals
// are never chased: following one would carry the credentials to another
// server or go on unauthenticated.
//
// Searches: SetSearchPreference takes the preferences in any order; scope
// (0 base, 1 one level, 2 subtree), dereference (0 never, 1 searching,
// 2 finding, 3 always), time limit (server side, seconds), paged time limit
// (how long one page may take, seconds; 0 waits without limit), page size
// (rows per server page, 0 no paging), referrals and time-out (kept, no
// effect). ExecuteSearch asks for the named attributes with the paged-results
// control when a page size is set; GetFirstRow/GetNextRow cross server pages
// transparently and answer kHrNoMoreRows after the last row. Several handles
// may be open on one object; each owns its state until CloseSearchHandle.
//
// Rows and columns: a row's columns are the requested attributes that the
// entry holds, named as the caller spelt them, in the order they were asked
// for. Two columns are filled in when the server does not send them:
// "distinguishedName" from the entry's DN and "name" from the value of the
// first RDN (for "cn=Dup User,ou=A,dc=x" that is "Dup User"; an LDAP server
// answers a request for "name" with its subtypes, cn and sn, under their own
// names). Column types come from a small schema table: DN-valued attributes
// (distinguishedName, memberOf, member, manager, ...) are kAdsTypeDnString;
// integer attributes (primaryGroupToken, userAccountControl, ...) are
// kAdsTypeInteger when every value parses as a 32-bit integer, else strings;
// all others kAdsTypeCaseIgnoreString. Texts are UTF-8 as the server sent them.
//
// Errors: each failing call also records a detail text for the calling thread
// (the server's diagnostic or the TLS library's reason) that
// DirectoryMessage appends, as ADsGetLastError would give it. Texts from the
// server are only ever data in messages. Nothing is logged here.
//
// Thread-safety: an object and its handles are used by one thread at a time;
// different objects may be used on different threads at once.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace directory {

using HRESULT = int32_t;

constexpr HRESULT HrCode(uint32_t code) { return static_cast<HRESULT>(code); }
inline bool Failed(HRESULT hr) { return hr < 0; }

// Results.
inline constexpr HRESULT kHrOk = 0;
inline constexpr HRESULT kHrNoMoreRows = 0x00005012;     // S_ADS_NOMORE_ROWS
inline constexpr HRESULT kHrNoMoreColumns = 0x00005013;  // S_ADS_NOMORE_COLUMNS
inline constexpr HRESULT kHrPointer = HrCode(0x80004003u);         // E_POINTER: not open, null argument
inline constexpr HRESULT kHrInvalidArg = HrCode(0x80070057u);      // E_INVALIDARG
inline constexpr HRESULT kHrOutOfMemory = HrCode(0x8007000Eu);     // E_OUTOFMEMORY
inline constexpr HRESULT kHrBadPathname = HrCode(0x80005000u);     // E_ADS_BAD_PATHNAME
inline constexpr HRESULT kHrColumnNotSet = HrCode(0x8000500Du);    // E_ADS_COLUMN_NOT_SET
inline constexpr HRESULT kHrLogonFailure = HrCode(0x8007052Eu);    // wrong user name or password
inline constexpr HRESULT kHrServerDown = HrCode(0x8007203Au);      // server not reachable
inline constexpr HRESULT kHrTimeout = HrCode(0x800705B4u);         // no answer in time
inline constexpr HRESULT kHrUntrustedCert = HrCode(0x80090325u);   // certificate not verified
inline constexpr HRESULT kHrTlsFailed = HrCode(0x80090326u);       // TLS could not be set up
inline constexpr HRESULT kHrTrustFile = HrCode(0x80092004u);       // trust file unreadable (fails closed)
// An LDAP result code 1-80 as the Windows directory error 8223 + code
// (size limit 4 gives 0x80072023, the "page full" code of the callers).
constexpr HRESULT HrFromLdapResult(int code) { return HrCode(0x80070000u | static_cast<uint32_t>(8223 + code)); }
inline constexpr HRESULT kHrSizeLimit = HrFromLdapResult(4);

// Flags of OpenDirectorySearch.
inline constexpr uint32_t kAdsSecureAuthentication = 0x1;
inline constexpr uint32_t kAdsUseEncryption = 0x2;

enum AdsSearchPrefKind {
    kAdsPrefDerefAliases = 1,
    kAdsPrefTimeLimit = 3,
    kAdsPrefSearchScope = 5,
    kAdsPrefTimeout = 6,
    kAdsPrefPageSize = 7,
    kAdsPrefPagedTimeLimit = 8,
    kAdsPrefChaseReferrals = 9,
};

struct AdsSearchPref {
    AdsSearchPrefKind kind;
    int value;
};

enum AdsType { kAdsTypeInvalid = 0, kAdsTypeDnString = 1, kAdsTypeCaseIgnoreString = 3, kAdsTypeInteger = 8 };

struct AdsValue {
    std::string text;     // every type: the value as sent
    int32_t integer = 0;  // kAdsTypeInteger only
};

struct AdsColumn {
    std::string name;
    AdsType type = kAdsTypeInvalid;
    std::vector<AdsValue> values;
};

// A parsed "LDAP://" path.
struct LdapPath {
    std::string host;  // without brackets
    int port = 0;      // 0: the default of the connection kind
    std::string dn;    // empty: the default naming context
};

// Parses `path` as above: kHrOk, or kHrBadPathname with `out` unspecified.
HRESULT ParseLdapPath(const std::string& path, LdapPath& out);

struct DirectoryOptions {
    std::string trustFile;      // PEM CA file; empty or unreadable fails closed
    int connectTimeoutSeconds = 10;
    int operationTimeoutSeconds = 30;  // bind, StartTLS and the rootDSE read
};

struct SearchState;
using ADS_SEARCH_HANDLE = SearchState*;

class CDirectorySearch {
public:
    ~CDirectorySearch();  // closes open handles and the connection
    CDirectorySearch(const CDirectorySearch&) = delete;
    CDirectorySearch& operator=(const CDirectorySearch&) = delete;

    // Replaces the preferences named; unknown kinds or out-of-range values
    // give kHrInvalidArg and change nothing.
    HRESULT SetSearchPreference(const AdsSearchPref* prefs, size_t count);
    // Sends the search (first page) and stores a new handle in `*handle`.
    // A filter the library cannot encode fails with the LDAP filter code.
    HRESULT ExecuteSearch(const std::string& filter, const std::vector<std::string>& attributes,
                          ADS_SEARCH_HANDLE* handle);
    // Moves to the first / next row: kHrOk on a row, kHrNoMoreRows after the
    // last one, or the failure of fetching the next server page (then the
    // handle stays at its end).
    HRESULT GetFirstRow(ADS_SEARCH_HANDLE handle);
    HRESULT GetNextRow(ADS_SEARCH_HANDLE handle);
    // The next column name of the current row, kHrNoMoreColumns after the last.
    HRESULT GetNextColumnName(ADS_SEARCH_HANDLE handle, std::string& name);
    // The column of the current row; kHrColumnNotSet when the row lacks it.
    HRESULT GetColumn(ADS_SEARCH_HANDLE handle, const std::string& name, AdsColumn& column);
    // Abandons the search on the server if pages remain and frees the handle.
    HRESULT CloseSearchHandle(ADS_SEARCH_HANDLE handle);

    // The search base in use.
    const std::string& BaseDn() const;

private:
    friend HRESULT OpenDirectorySearch(const std::string&, const std::string&, const std::string&, uint32_t,
                                       const DirectoryOptions&, std::unique_ptr<CDirectorySearch>&);
    struct Impl;
    explicit CDirectorySearch(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_pImpl;
};

// Connects, secures (LDAPS or StartTLS), binds and finds the search base.
// On success `out` holds the bound object; on failure it is empty. Blocks for
// at most the time-outs of `options` per step.
HRESULT OpenDirectorySearch(const std::string& path, const std::string& user, const std::string& password,
                            uint32_t flags, const DirectoryOptions& options, std::unique_ptr<CDirectorySearch>& out);

// The text of a code, without a line break: our own table for the codes
// above, the LDAP text for other directory errors, "Error 0x%08X" otherwise.
// When the calling thread's last failure had this code, its detail follows
// in parentheses.
std::string DirectoryMessage(HRESULT hr);

// True when DirectoryMessage has a text of its own for the code (the table
// above or an LDAP result); false when it would only print the number.
bool HasDirectoryMessage(HRESULT hr);

// `value` escaped for use inside an LDAP filter (RFC 4515: "*", "(", ")",
// "\" and NUL as "\xx").
std::string EscapeFilterValue(const std::string& value);

}  // namespace directory
