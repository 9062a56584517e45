#pragma once
// Variables in scenario values: "${NAME}" takes a value given on the command line
// (--var NAME=VALUE), "${env:NAME}" one from the environment, and "$${" stands for a literal "${".
// Pure apart from reading the environment; any thread.

#include <map>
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
// order they first appear ("${env:NAME}" and "$${" are not such references). For a front end that
// asks for the values before the file is read.
std::vector<std::string> UndefinedVariableNames(const std::string& text,
                                                const ScenarioVariables& variables);
