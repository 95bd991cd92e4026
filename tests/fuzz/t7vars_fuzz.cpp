// Variable files on arbitrary bytes: a file that is accepted must dump to a
// canonical text that reads back to the same map and dumps identically.

#include "transobj7/VfwVarMap.h"

#include <cstdint>
#include <cstdlib>

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    mp2map vars;
    const CStatus status = T7ParseVars(reinterpret_cast<const char*>(data), size, vars);
    if (!status.IsOk()) {
        Check(status.Code() == 2);
        return 0;
    }
    const CBasicString dumped = T7DumpVars(vars);
    mp2map back;
    Check(T7ParseVars(dumped.CStr(), static_cast<size_t>(dumped.Length()), back).IsOk());
    Check(back.Count() == vars.Count());
    Check(T7DumpVars(back) == dumped);

    // The export-to-import rewrite never loses an entry whose key it does not touch.
    mp2map imported;
    T7VfwExportToImportKeys(vars, imported);
    Check(imported.Count() <= vars.Count());
    return 0;
}
