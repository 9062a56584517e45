#pragma once
// A table of values for running one scenario once per row (kestrune-cli run --data): a CSV file
// whose header row names the variables, or a JSON array of objects. VMS teams keep these tables
// in spreadsheets, so a CSV may be UTF-8 with or without the byte-order mark a spreadsheet
// writes, or CP949; values come out in UTF-8, as scenario values are. Pure apart from reading the
// file; any thread.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "scenario/read/variables.h"
#include "scenario/scenario_limits.h"

// One row: its values by variable name, in the file's column order. A JSON object may leave a
// name out; the scenario then finds that variable undefined for this row alone.
struct DataRow {
    size_t nLine = 0;                                           // where the row starts, from 1
    std::vector<std::pair<std::string, std::string>> vecValues; // NAME -> VALUE (UTF-8)
};

struct DataTable {
    std::string strFile;                 // as given
    std::vector<std::string> vecColumns; // the header's names (CSV) or every key seen (JSON),
                                         // in order
    std::vector<DataRow> vecRows;        // at least one
};

// Reads the table at path (a regular file). True with table filled; otherwise false with
// problem set to one message "FILE:LINE: reason" (or "FILE: reason" where no line applies): not
// a CSV or JSON table, an unterminated quote, a row with another number of fields than the
// header, a header name that is not a variable name, an empty table, a file past the limits.
bool LoadDataTable(const std::string& path, DataTable& table, std::string& problem);

// The same for a file's bytes already in memory; fileName stands in messages.
bool ParseDataTable(const std::string& bytes, const std::string& fileName, DataTable& table,
                    std::string& problem);

// The row's values laid over base (a row's value wins over a --var of the same name).
ScenarioVariables RowVariables(const DataRow& row, const ScenarioVariables& base);

// "door-1": the row's first value, which names the row in reports; empty when it has none.
std::string DataRowLabel(const DataRow& row);
