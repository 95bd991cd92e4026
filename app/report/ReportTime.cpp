/*
 * Reads the clock into a caller-owned local time and formats such a time for file names.
 */
#include "report/ReportTime.h"

struct tm LocalTimeNow() {
    const std::time_t now = std::time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    return local;
}

std::string FileTimeStamp(const struct tm& time) {
    char text[64];
    if (std::strftime(text, sizeof text, "_%Y_%m_%d_%H_%M_%S", &time) == 0) return {};
    return text;
}
