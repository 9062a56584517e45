#pragma once
// One scenario text read once per row of a data table, each row's values as ${NAME}: what
// kestrune-cli run --data and the service's scenario runs with "data" both do before anything is
// sent. A row that cannot be read fails alone; the others still run. Pure; any thread.

#include <cstddef>
#include <string>
#include <vector>

#include "scenario/read/data_table.h"
#include "scenario/read/scenario_model.h"
#include "scenario/read/variables.h"

struct DataRowScenarios {
    std::vector<Scenario> vecScenarios;                // one per row, read as far as it could be
    std::vector<std::vector<std::string>> vecProblems; // one list per row; empty: the row can run
    size_t nReadable = 0;                            // the rows whose problems are empty
};

// Reads text (fileName stands in messages) once per row of table, the row's values laid over
// base. Each problem of a row names the row and, for a variable the row lacks, the column:
// "... (data.csv row 2 (line 3) has no column 'PORT')".
DataRowScenarios ReadDataRowScenarios(const std::string& text, const std::string& fileName,
                                      const ScenarioVariables& base, const DataTable& table);
