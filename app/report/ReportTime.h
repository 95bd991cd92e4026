#pragma once

// The delivery time of a report: the local time now and the stamp that both
// dispatchers put in their file names. Tests replace the clock.

#include <ctime>
#include <functional>
#include <string>

// The local time now, broken down; tests fix it.
using ReportClock = std::function<struct tm()>;
struct tm LocalTimeNow();

// "_%Y_%m_%d_%H_%M_%S", for example "_2016_05_03_14_07_09".
std::string FileTimeStamp(const struct tm& time);
