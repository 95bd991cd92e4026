#pragma once

// The T-Series appliance's answer to "atddetails": JSON with a member
// "maliciouslist" whose first element describes one file. Member names are
// the appliance's own, misspellings included ("blockedOccurenceCount",
// "firstOcurrence"). Texts marked below arrive Base64-encoded.

#include "core/MaliciousFileRecord.h"
#include "support/BoundedJson.h"

#include <string>

// Fills `record` (key set to `key`) from the reply; false when the reply is
// not JSON or has no "maliciouslist" array whose first element is an
// object. A member that is missing or of another type leaves 0 or the
// empty text. A reply over the size or depth bounds (AtdDetailsLimits) is
// refused without being parsed: false, with the reason in `refused` when
// given (left alone otherwise).
bool ParseAtdDetails(const std::string& reply, const std::string& key, CMaliciousFileRecord& record,
                     std::string* refused = nullptr);
JsonLimits AtdDetailsLimits();
