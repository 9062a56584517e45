#pragma once
// kestrune-cli's command line: the CLI11 tree built from the registered commands, usage errors
// in the CLI's own words, and the run of the chosen command.

// Parses the arguments, runs the chosen command and returns the process's exit code: the
// command's own; 0 after --help or --version (printed on standard output); 2 for a usage error,
// printed as one line "kestrune-cli: ..." on standard error with nothing on standard output.
// Never throws.
int RunCommandLine(int argc, const char* const* argv);
