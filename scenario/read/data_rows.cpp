/*
 * Reads the same scenario text once for each table row, with that row's values laid over the base
 * variables. Results sit at the row's own index, and a row that fails keeps its slot and its
 * problems while the loop goes on. Problems of a failed row are extended with the row and, where
 * one fits, the missing column.
 */
#include "scenario/read/data_rows.h"

#include "scenario/read/scenario_reader.h"

namespace {

// The scenario read with one row's values. False with problems when the row cannot run.
bool ReadRowScenario(const std::string& text, const std::string& fileName, const ScenarioVariables& base,
                     const DataTable& table, size_t rowIndex, Scenario& scenario,
                     std::vector<std::string>& problems)
{
    const ScenarioVariables variables = RowVariables(table.vecRows[rowIndex], base);
    if (ParseScenarioText(text, fileName, variables, scenario, problems))
        return true;
    const std::string row = table.strFile + " row " + std::to_string(rowIndex + 1) + " (line " +
                            std::to_string(table.vecRows[rowIndex].nLine) + ")";
    const std::vector<std::string> missing = UndefinedVariableNames(text, variables);
    for (std::string& problem : problems) {
        std::string column;
        // The column is found by the wording of the problem, so this text must match the parser's
        // message. The quotes keep PORT from matching a problem about PORT2.
        for (const std::string& name : missing)
            if (problem.find("undefined variable '" + name + "'") != std::string::npos)
                column = name;
        problem += column.empty() ? " (with " + row + ")" : " (" + row + " has no column '" + column + "')";
    }
    return false;
}

} // namespace

DataRowScenarios ReadDataRowScenarios(const std::string& text, const std::string& fileName,
                                      const ScenarioVariables& base, const DataTable& table)
{
    DataRowScenarios rows;
    rows.vecScenarios.resize(table.vecRows.size());
    rows.vecProblems.resize(table.vecRows.size());
    for (size_t i = 0; i < table.vecRows.size(); ++i)
        if (ReadRowScenario(text, fileName, base, table, i, rows.vecScenarios[i],
                            rows.vecProblems[i]))
            ++rows.nReadable;
    return rows;
}
