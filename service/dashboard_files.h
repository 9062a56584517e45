#pragma once
// Where the dashboard's page and scripts are: installed beside the program (share/kestrune/
// dashboard under the prefix the program runs from), or in the source tree for a build that
// was never installed.

#include <string>

// The folder holding index.html, found as said above; empty when there is none. Any thread.
std::string FindDashboardFolder();
