#pragma once

// The names the report data grid offers: URL categories, application
// categories, application properties and the applications of the program
// folder's copy of the application-id file, each list sorted ordinally.

#include "transobj7/AppDB.h"

#include <memory>
#include <string>
#include <vector>

namespace gui {

// Sorts by the UTF-16 code units of the texts, as an ordinal comparison of
// the window's wide strings does (upper case before lower case, digits
// before letters); equal texts keep their order.
void SortOrdinal(std::vector<std::string>& texts);

// Every URL category name but the empty ones and that of category 98, sorted.
std::vector<std::string> UrlCategoryOptions();
// The 20 application category names, sorted.
std::vector<std::string> AppCategoryOptions();
// The 14 application property names, sorted.
std::vector<std::string> AppPropertyOptions();
// The names of the top-level applications whose fourth field is 2, 4, 6 or
// 7, in the database's id order, then sorted; empty without a database. A
// name written twice is listed twice.
std::vector<std::string> ApplicationOptions(const CT7AppDB* database);

// The path of the application-id copy in `folder` (the current directory):
// "<folder>/AppDB/appid.csv".
std::string AppDBPath(const std::string& folder);
// The database loaded from `folder`'s copy; null when the file is missing or
// any line fails. With no folder (the current directory unknown) an empty
// database.
std::unique_ptr<CT7AppDB> LoadProgramAppDB(const std::string& folder);

}  // namespace gui
