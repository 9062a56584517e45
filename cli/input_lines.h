#pragma once
// Reading commands from standard input while a server runs, with SIGINT/SIGTERM as a stop.

#include <string>

// Makes SIGINT and SIGTERM end ReadInputLine instead of the process.
void InstallStopSignals();

// Reads the next line of standard input without its line end. False at end of input or once a
// stop signal has arrived. Wakes at least every 100 ms to see the signal.
bool ReadInputLine(std::string& line);

// True once SIGINT or SIGTERM has arrived.
bool StopSignalled();
