#pragma once

// What rsim counts for a statistics query with a filter clause, when the
// scenario gives no data set of its own for that clause ("filters").
//
// The clause is read as term pairs ("risk 4", "proto 1007", "appProp 4096",
// "app 12", "cat 9", "flags active", "flags 7", ...), as the appliance reads
// them:
//   - application terms select the applications of the scenario's appid
//     lines: "risk N" by the risk field, "appProp N" by any common bit of the
//     properties field, "cat N" by the category field, "app N" by the id,
//     "proto N" the protocol application N and the applications it carries
//     (scenario "protocols": {"N": [id, ...]}); several terms must all hold.
//     Rows of "app" and "proto" are keyed by an application id (or name);
//     those of a selected application are kept. "risk", "cat" and "appProp"
//     are summed anew from the kept application rows. Every other table is
//     the traffic of the same connections: its counters are scaled by the
//     share the kept application rows have of all application rows.
//   - flag terms select by what happened to a connection (1 and 4 active,
//     2 blocked, 8 and up a security verdict). The scenario's rows are
//     allowed traffic without verdicts: a clause that asks for active traffic
//     gets them, one that asks only for blocked traffic or for a verdict gets
//     empty tables.
//   - other terms (user, urlcats, src, srcnet) select nothing here; a
//     scenario answers them through "filters".

#include <string>

#include "rsim/RsimScenario.h"

namespace rsim {

// The tables answered under `clause` (the words after "filter", joined by
// single blanks).
TableSet FilterTables(const Scenario& scenario, const std::string& clause);

}  // namespace rsim
