// The program's version texts, built from the project version and the commit it was built from.
// Constant; any thread.
#pragma once

#include <string>

namespace halvendor {

// "halvendor X.Y.Z (hash)": what --version prints.
std::string version_line();
// "Halvendor X.Y.Z (hash)": the first line of game logs and crash reports.
std::string product_line();
// "X.Y.Z".
std::string version_number();

}  // namespace halvendor
