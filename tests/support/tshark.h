#pragma once
// Reads capture files back with tshark, as a protocol engineer would open them.

#include <string>
#include <vector>

#include "support/run_process.h"

// The tshark program, empty when it is not installed (scripts/install-deps.sh installs it).
std::string TsharkPath();

// Skips the current test with a clear message when tshark is missing.
#define SKIP_WITHOUT_TSHARK()                                                                 \
    do {                                                                                      \
        if (TsharkPath().empty())                                                             \
            GTEST_SKIP() << "tshark is not installed (scripts/install-deps.sh installs it)"; \
    } while (0)

// Runs "tshark -r file" with args after it (at most 60 s).
ProcessResult RunTshark(const std::string& file, const std::vector<std::string>& args);

// The fields of every packet that display filter (empty: all) passes, one line per packet with
// the fields separated by "|" ("-T fields -E separator=|").
std::vector<std::string> TsharkFields(const std::string& file, const std::string& filter,
                                      const std::vector<std::string>& fields,
                                      const std::vector<std::string>& extraArgs = {});

// What tshark complained about (a file cut short, a bad block): its standard error without the
// notice it prints when run as root. Empty when it read the file cleanly.
std::string TsharkComplaints(const ProcessResult& result);
