#pragma once

// The URL categories of the web filter, by category id 0 to 99. Rows 0, 96,
// 97 and 98 are unused and empty. Only the names are read by the program; the
// descriptions explain each category to a reader of the table.

#include <array>

struct T7UrlCategory {
    const char* name;
    const char* description;
};

constexpr int kT7UrlCategoryCount = 100;

extern const std::array<T7UrlCategory, kT7UrlCategoryCount> T7UrlCategoryTable;
