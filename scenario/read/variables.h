#pragma once
// Variables in scenario values: "${NAME}" takes a value given on the command line
// (--var NAME=VALUE), "${env:NAME}" one from the environment, and "$${" stands for a literal "${".
// Pure apart from reading the environment; any thread.

#include <map>
#include <set>
#include <string>
#include <vector>

// NAME -> VALUE, as given with --var.
using ScenarioVariables = std::map<std::string, std::string>;

// Splits "NAME=VALUE" (NAME: letters, digits and '_', not starting with a digit). False for
// anything else; the value may be empty and may hold '='.
bool ParseVariableAssignment(const std::string& text, std::string& name, std::string& value);

// Replaces every reference in text. False on the first reference to a variable that is not
// defined, or one that is not closed or has an empty or malformed name; problem then holds the
// reason ("undefined variable 'HOST'", "undefined environment variable 'VMS'", ...). Values are
// inserted as they are: a value that holds "${" is not expanded again.
bool ExpandVariables(const std::string& text, const ScenarioVariables& variables,
                     std::string& result, std::string& problem);

// The names of the "${NAME}" references in text that variables does not define, each once, in the
// order they first appear ("${env:NAME}" and "$${" are not such references, nor the built-in run
// values and the names the file's steps capture, which the run provides). For a front end that
// asks for the values before the file is read.
std::vector<std::string> UndefinedVariableNames(const std::string& text,
                                                const ScenarioVariables& variables);

// The names whose values are known only while the scenario runs: the built-in values (below) and
// the captures of the steps read so far.
using RunVariableNames = std::set<std::string>;

// The built-in values every step may use: the run's start and the step's start (RFC 3339, UTC,
// milliseconds), the time in milliseconds since 1970, a fresh random UUID (version 4).
extern const char* const kBuiltInRunVariables[4];

// As above, except that the result is a template for the runner to fill: a reference to one of
// runNames stays "${NAME}", "$${" stays "$${" and a "${" inside an inserted value becomes "$${",
// so ExpandVariables over it later with the run's values gives exactly what the file meant.
bool ExpandVariables(const std::string& text, const ScenarioVariables& variables,
                     const RunVariableNames& runNames, std::string& result, std::string& problem);
