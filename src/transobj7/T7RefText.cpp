// The text form that every reference class shares.

#include "transobj7/LeadingInt.h"
#include "transobj7/T7TagText.h"
#include "transobj7/tobj7ref.h"

#include <cstring>

void T7PrintRef(const CT7Obj& self, const CT7RefInterface& ref, CBasicString& out, int indent, int header) {
    t7tagtext::OpenObject(out, indent, header, self);
    t7tagtext::PrintLine(out, indent + 1, "ref", ref.GetRefName());
    const int32_t* oid = ref.GetRefOid();
    // The id is written only if all three parts are set; one zero part suppresses the whole tag.
    if (oid[0] != 0 && oid[1] != 0 && oid[2] != 0)
        t7tagtext::PrintLine(out, indent + 1, "refid", CBasicString("%d,%d,%d", oid[0], oid[1], oid[2]).CStr());
    t7tagtext::CloseObject(out, indent, header);
}

CStatus T7ParseRef(CT7Obj& self, CT7RefInterface& ref, const mp2map& tags, bool nameOnlyWithoutRefId) {
    // The qualified call runs the base class version even if the object's own class overrides
    // Parse.
    CStatus status = self.CT7Obj::Parse(tags);
    if (!status.IsOk()) return status;
    int32_t oid[3] = {0, 0, 0};
    const CBasicString* refid = t7tagtext::FindTag(tags, "refid");
    if (refid != nullptr) {
        // Parts by position: "1,,3" leaves the middle one 0.
        const char* p = refid->CStr();
        for (int i = 0; i < 3 && p != nullptr; ++i) {
            // A shorter list leaves the remaining parts 0: "7,2" gives 7, 2, 0.
            oid[i] = T7LeadingInt(p);
            p = std::strchr(p, ',');
            if (p != nullptr) ++p;
        }
    }
    const CBasicString* name = t7tagtext::FindTag(tags, "ref");
    if (name == nullptr) return CStatus(2, "key 'ref' not found in %s", self.GetTypeName());
    // Without a "refid" tag the flag decides what SetRef receives: a null id for a lookup by name
    // alone, or an id of three zeros. With the tag present the parsed id is passed whatever the
    // flag says.
    status = ref.SetRef(name->CStr(), refid == nullptr && nameOnlyWithoutRefId ? nullptr : oid);
    // A name not defined yet stays for a later pass to bind.
    if (status.Code() == 6) return CStatus(0);
    return status;
}
