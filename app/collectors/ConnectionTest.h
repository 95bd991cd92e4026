#pragma once

// The connection test of one appliance, as the configuration window's Test
// Connection runs it: with Connection 1 ("Network") the collector of the
// appliance's Type connects (Type 2 the T-Series collector, every other Type
// the R-Series collector to its status service) and, when that succeeds,
// disconnects again. Any other Connection tries nothing and fails with
// "not set". Code 0 on success, else the collector's status and text.
//
// Runs on the caller's thread (a worker's). `abort`, when given, is the
// collector's abort: another thread that triggers it ends the test at once.
// The appliance is read only.

#include "mp2iolib/SocketAbort.h"
#include "status/Status.h"

#include <memory>

class CApplianceConfigItem;

[[nodiscard]] CStatus TestApplianceConnection(CApplianceConfigItem& appliance,
                                              std::shared_ptr<CSocketAbort> abort = nullptr);
