/*
 * Runs tshark over a capture file and turns its output into lines a test can compare. Field
 * queries are built on the general run, while the complaint filter works on the result of such a
 * run.
 */
#include "support/tshark.h"

#include <unistd.h>

namespace {

constexpr int kTsharkTimeoutMs = 60000;

} // namespace

std::string TsharkPath()
{
    for (const char* path : {"/usr/bin/tshark", "/usr/local/bin/tshark"}) {
        if (::access(path, X_OK) == 0)
            return path;
    }
    return std::string();
}

ProcessResult RunTshark(const std::string& file, const std::vector<std::string>& args)
{
    // -n turns off name resolution, so addresses and ports stay numeric on any machine.
    std::vector<std::string> all = {"-n", "-r", file};
    all.insert(all.end(), args.begin(), args.end());
    return RunProcess(TsharkPath(), all, kTsharkTimeoutMs);
}

std::vector<std::string> TsharkFields(const std::string& file, const std::string& filter,
                                      const std::vector<std::string>& fields,
                                      const std::vector<std::string>& extraArgs)
{
    std::vector<std::string> args = extraArgs;
    if (!filter.empty()) {
        args.push_back("-Y");
        args.push_back(filter);
    }
    // One line per packet, values in the order of fields and split by "|": two fields give a line
    // like "1|20".
    args.insert(args.end(), {"-T", "fields", "-E", "separator=|"});
    for (const std::string& field : fields) {
        args.push_back("-e");
        args.push_back(field);
    }
    // Only standard output is passed on; callers that need the exit code use RunTshark.
    return SplitLines(RunTshark(file, args).strStdout);
}

std::string TsharkComplaints(const ProcessResult& result)
{
    std::string complaints;
    for (const std::string& line : SplitLines(result.strStderr)) {
        // Drops the notice tshark prints when run as root, so an empty result means no complaint.
        if (!line.empty() && line.rfind("Running as user", 0) != 0)
            complaints += line + "\n";
    }
    if (result.nExitCode != 0)
        complaints += "exit code " + std::to_string(result.nExitCode) + "\n";
    return complaints;
}
