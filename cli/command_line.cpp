#include "cli/command_line.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/capture_option.h"
#include "cli/command_registry.h"
#include "cli/options.h"
#include "cli/terminal_output.h"

namespace {

// A word that only leads to other commands ("send"), or the program itself (empty name): its
// help line and its usage errors.
struct CommandGroup {
    const char* pName;
    const char* pDescription;
    const char* pMissing;       // nothing after the word
    const char* pUnknownBefore; // an unknown word after it: before + word + after
    const char* pUnknownAfter;
};

const CommandGroup kGroups[] = {
    {"", "", "no command given (try --help)", "unknown command '", "' (try --help)"},
    {"send", "Raise one alarm of a bell toward the VMS and print the exchange",
     "send needs a device kind (try --help)", "unknown device kind '", "'"},
};

const CommandGroup& GroupNamed(const std::string& name)
{
    for (const CommandGroup& group : kGroups) {
        if (name == group.pName)
            return group;
    }
    return kGroups[0];
}

// One registered command in the tree, with what runs it.
struct CommandEntry {
    std::unique_ptr<CCliCommand> pCommand;
    CommandRun fnRun;
};

// The whole command line: the program, its command groups and its commands.
class CCommandTree {
public:
    CCommandTree();

    CLI::App& Root() { return m_root; }

    // The command CLI11 selected, or nullptr when the line stops at a group (or at nothing).
    CommandEntry* Selected();

    // The deepest app CLI11 selected: a command, a group or the program itself.
    CLI::App* DeepestSelected();

    // "kestrune-cli send idm --host H ..." for every command, for the program's help.
    std::string UsageLines() const;

private:
    CLI::App* GroupApp(const std::string& name);

    CLI::App m_root;
    std::vector<CommandEntry> m_vecCommands;
};

CCommandTree::CCommandTree()
    : m_root(std::string("kestrune-cli ") + KESTRUNE_VERSION +
                 ": impersonates an emergency bell toward a VMS, headless.",
             "kestrune-cli")
{
    m_root.set_version_flag("--version", std::string("kestrune-cli ") + KESTRUNE_VERSION,
                            "Print the version and exit");
    // Unknown words stay as "remaining" so that the usage error can name them in the CLI's own
    // words; one command per run.
    m_root.allow_extras();
    m_root.require_subcommand(0, 1);

    for (const CliCommand& registered : RegisteredCommands()) {
        const size_t blank = registered.strName.rfind(' ');
        CLI::App* parent =
            blank == std::string::npos ? &m_root : GroupApp(registered.strName.substr(0, blank));
        CLI::App* app = parent->add_subcommand(registered.strName.substr(blank + 1),
                                               registered.strDescription);
        app->allow_extras();
        CommandEntry entry;
        entry.pCommand = std::make_unique<CCliCommand>(*app, registered.strName);
        entry.fnRun = registered.fnSetup(*entry.pCommand);
        m_vecCommands.push_back(std::move(entry));
    }
    m_root.footer("Commands:\n" + UsageLines() +
                  "\nsend, newsol, audioclips, run and replay also take --capture FILE [--capture-limit "
                  "SIZE]:\ntheir connections recorded in a pcapng file for Wireshark; send http and audioclips "
                  "take\n--tls-keylog FILE (or SSLKEYLOGFILE) for the TLS secrets that decrypt it.\n"
                  "\nEvery command takes --help. Log lines go to standard output in UTF-8. Exit "
                  "status: 0 success,\n1 the operation failed, 2 a usage error.");
}

CLI::App* CCommandTree::GroupApp(const std::string& name)
{
    const std::vector<CLI::App*> existing =
        m_root.get_subcommands([&name](CLI::App* app) { return app->get_name() == name; });
    if (!existing.empty())
        return existing.front();
    CLI::App* group = m_root.add_subcommand(name, GroupNamed(name).pDescription);
    group->allow_extras();
    group->require_subcommand(0, 1);
    return group;
}

CommandEntry* CCommandTree::Selected()
{
    CLI::App* deepest = DeepestSelected();
    for (CommandEntry& entry : m_vecCommands) {
        if (&entry.pCommand->App() == deepest)
            return &entry;
    }
    return nullptr;
}

CLI::App* CCommandTree::DeepestSelected()
{
    CLI::App* app = &m_root;
    for (std::vector<CLI::App*> chosen = app->get_subcommands(); !chosen.empty();
         chosen = app->get_subcommands())
        app = chosen.front();
    return app;
}

std::string CCommandTree::UsageLines() const
{
    std::string lines;
    for (const CommandEntry& entry : m_vecCommands) {
        std::string line = "  kestrune-cli " + entry.pCommand->Name();
        bool repetition = false;
        bool faults = false;
        for (const CLI::Option* option : entry.pCommand->App().get_options()) {
            const std::string name = option->get_name();
            if (name == "--help")
                continue;
            // The capture options are the same everywhere: the footer names them once.
            if (option->get_group() == kCaptureGroup)
                continue;
            // The many options of a repeated send take one mention; the command's help lists them.
            if (option->get_group() == kRepetitionGroup) {
                repetition = true;
                continue;
            }
            if (option->get_group() == kFaultGroup) {
                faults = true;
                continue;
            }
            std::string text = name;
            // A flag (--tls) has no value to name.
            if (option->nonpositional() && option->get_type_size() != 0 &&
                !option->get_type_name().empty())
                text += " " + option->get_type_name();
            line += option->get_required() ? " " + text : " [" + text + "]";
        }
        if (repetition)
            line += std::string(" [") + kRepetitionGroup + "]";
        if (faults)
            line += std::string(" [") + kFaultGroup + "]";
        lines += line + "\n";
    }
    return lines;
}

bool StartsWith(const std::string& text, const std::string& start)
{
    return text.compare(0, start.size(), start) == 0;
}

// The option name at the head of a CLI11 message "NAME: ...", or empty.
std::string OptionNameOf(const std::string& message)
{
    const size_t colon = message.find(": ");
    return colon == std::string::npos ? std::string() : message.substr(0, colon);
}

// CLI11's message for a parse error, in the words the CLI has always used. CLI11's texts are
// fixed by the packaged version; the CLI tests pin every mapping.
std::string UsageMessage(const CLI::ParseError& error, const CCliCommand& command)
{
    const std::string message = error.what();
    const std::string name = OptionNameOf(message);
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr && !name.empty()) {
        if (message.find(": At Most ") != std::string::npos)
            return "option '" + name + "' given twice";
        return "option '" + name + "' needs a value";
    }
    if (dynamic_cast<const CLI::ValidationError*>(&error) != nullptr && !name.empty()) {
        // Our own checks name the option themselves; CLI11's validators do not.
        const std::string detail = message.substr(name.size() + 2);
        return StartsWith(detail, name) ? detail : message;
    }
    const std::string requiredEnd = " is required";
    if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr && message.size() > requiredEnd.size() &&
        message.compare(message.size() - requiredEnd.size(), requiredEnd.size(), requiredEnd) == 0)
        return command.RequiredText(message.substr(0, message.size() - requiredEnd.size()));
    return message;
}

// The usage error for words CLI11 could not place, first one first.
std::string StrayMessage(const std::string& word)
{
    if (word.size() >= 3 && StartsWith(word, "--"))
        return "unknown option '" + word + "'";
    return "unexpected argument '" + word + "'";
}

// The first word left over by the chosen app or one of the apps above it.
bool FirstRemaining(CLI::App* app, std::string& word)
{
    for (; app != nullptr; app = app->get_parent()) {
        const std::vector<std::string> left = app->remaining();
        if (!left.empty()) {
            word = left.front();
            return true;
        }
    }
    return false;
}

int RunParsed(CCommandTree& tree)
{
    CommandEntry* entry = tree.Selected();
    std::string word;
    if (entry == nullptr) {
        CLI::App* group = tree.DeepestSelected();
        const CommandGroup& texts = GroupNamed(group == &tree.Root() ? "" : group->get_name());
        const std::vector<std::string> left = group->remaining();
        if (left.empty())
            return UsageError(texts.pMissing);
        std::string message = texts.pUnknownBefore + left.front() + texts.pUnknownAfter;
        // Under a group the choices are few: name them, so a typing slip needs no --help.
        if (group != &tree.Root()) {
            std::string names;
            for (const CLI::App* choice : group->get_subcommands({}))
                names += (names.empty() ? "" : ", ") + choice->get_name();
            message += " (one of: " + names + ")";
        }
        return UsageError(message);
    }
    if (FirstRemaining(&entry->pCommand->App(), word))
        return UsageError(entry->pCommand->ErrorPrefix() + StrayMessage(word));
    return entry->fnRun();
}

int ParseAndRun(int argc, const char* const* argv)
{
    CCommandTree tree;
    try {
        tree.Root().parse(argc, argv);
    } catch (const CLI::CallForHelp& request) {
        return tree.Root().exit(request);
    } catch (const CLI::CallForAllHelp& request) {
        return tree.Root().exit(request);
    } catch (const CLI::CallForVersion& request) {
        return tree.Root().exit(request);
    } catch (const CLI::ParseError& error) {
        CommandEntry* entry = tree.Selected();
        if (entry == nullptr)
            return UsageError(error.what());
        // A word that belongs nowhere is named before what is missing or out of range, as the
        // CLI always did: it is usually the cause ("send itg 127.0.0.1 ..." forgot "--host").
        std::string word;
        if (FirstRemaining(&entry->pCommand->App(), word))
            return UsageError(entry->pCommand->ErrorPrefix() + StrayMessage(word));
        return UsageError(entry->pCommand->ErrorPrefix() + UsageMessage(error, *entry->pCommand));
    }
    return RunParsed(tree);
}

} // namespace

int RunCommandLine(int argc, const char* const* argv)
{
    try {
        return ParseAndRun(argc, argv);
    } catch (const std::exception& error) {
        // A command set up wrongly (two options of one name) or memory running out: never
        // an uncaught exception.
        PrintErrorLine(error.what());
        return 1;
    }
}
