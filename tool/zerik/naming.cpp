#include "naming.h"

#include "file_access.h"
#include "utf8_text.h"

#include <algorithm>
#include <map>
#include <thread>
#include <utility>
#include <vector>

namespace zerik_tool
{
namespace
{

// The characters of an input's name that make way for the suffix.
constexpr size_t REMOVED_CHARACTERS = 3;

// The key under which an output's directory entry is known: the
// directory's identity when it exists (so "a/x" and "./a/x" agree), its
// name as given otherwise, then the base name.
std::string entry_key(const std::string &path, std::map<std::string, std::string> &directories)
{
    const std::string directory = directory_of(path);
    auto found = directories.find(directory);
    if (found == directories.end()) {
        const file_identity identity = identity_of(directory, true);
        std::string key = identity.exists ? "id:" + std::to_string(identity.device) + ":" +
                                                std::to_string(identity.inode)
                                          : "name:" + directory;
        found = directories.emplace(directory, std::move(key)).first;
    }
    return found->second + "/" + entry_name_key(base_name_of(path));
}

// The identities of the tasks' inputs (follow) or outputs, looked at on
// several threads where there are thousands: each look is a system call,
// and nothing else of the batch can start before they are all in.
std::vector<file_identity> identities_of(const std::vector<file_task> &tasks, bool inputs,
                                         unsigned threads)
{
    std::vector<file_identity> found(tasks.size());
    const auto look = [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i) {
            const file_task &task = tasks[i];
            if (inputs ? task.input != "-" : !task.output.empty() && !task.to_stdout)
                found[i] = identity_of(inputs ? task.input : task.output, inputs);
        }
    };
    constexpr size_t LOOKS_A_THREAD = 512;
    size_t parts = std::min<size_t>(threads ? threads : std::thread::hardware_concurrency(),
                                    tasks.size() / LOOKS_A_THREAD);
    if (parts < 2) {
        look(0, tasks.size());
        return found;
    }
    std::vector<std::thread> lookers;
    lookers.reserve(parts - 1);
    const size_t each = (tasks.size() + parts - 1) / parts;
    for (size_t part = 1; part < parts; ++part)
        lookers.emplace_back(look, part * each, std::min(tasks.size(), (part + 1) * each));
    look(0, each);
    for (std::thread &looker : lookers)
        looker.join();
    return found;
}

} // namespace

bool quenby_output_name(const std::string &input, const char *suffix, std::string &output)
{
    if (character_count(input.data(), input.size()) < REMOVED_CHARACTERS)
        return false;
    const size_t removed = trailing_bytes(input.data(), input.size(), REMOVED_CHARACTERS);
    output = input.substr(0, input.size() - removed) + suffix;
    return true;
}

const char *format_suffix(output_format format)
{
    switch (format) {
    case output_format::raw_be:
        return ".be.dec";
    case output_format::csv:
        return ".csv";
    case output_format::npy:
        return ".npy";
    default:
        return ".dec";
    }
}

bool plan_tasks(const run_settings &settings, std::vector<file_task> &tasks, std::string &error)
{
    tasks.clear();
    tasks.reserve(settings.inputs.size());
    const bool decoding = settings.command == command_kind::decode;
    const std::string suffix =
        settings.suffix.empty() ? format_suffix(settings.format) : settings.suffix;
    std::vector<std::string> below;
    const std::vector<std::string> *names = &settings.inputs;
    if (settings.recursive) {
        for (const std::string &input : settings.inputs)
            if (input == "-" || !list_files_below(input, below))
                below.push_back(input);
        names = &below;
    }
    for (const std::string &input : *names) {
        file_task task;
        task.input = input;
        if (!decoding) {
            tasks.push_back(std::move(task));
            continue;
        }
        if (!settings.output_file.empty()) {
            task.output = settings.output_file;
        } else if (input == "-") {
            task.output = "-";
        } else {
            const std::string source = settings.output_dir.empty() ? input : base_name_of(input);
            std::string name;
            if (!quenby_output_name(source, suffix.c_str(), name))
                task.naming_error = "no output name: '" + source +
                                    "' has fewer than the 3 characters that the name replaces "
                                    "(give -o FILE)";
            else
                task.output = settings.output_dir.empty() ? name : settings.output_dir + "/" + name;
        }
        task.to_stdout = task.output == "-";
        tasks.push_back(std::move(task));
    }
    if (!decoding)
        return true;

    // The inputs by identity, then every output against them and each other.
    // Only an output that exists can be an input: when none does, as for a
    // day's batch into a fresh folder, the inputs need no look at all.
    const std::vector<file_identity> output_identities =
        identities_of(tasks, false, settings.threads);
    const bool any_output_exists =
        std::any_of(output_identities.begin(), output_identities.end(),
                    [](const file_identity &identity) { return identity.exists; });
    std::map<std::pair<uint64_t, uint64_t>, const file_task *> inputs;
    if (any_output_exists) {
        const std::vector<file_identity> input_identities =
            identities_of(tasks, true, settings.threads);
        for (size_t i = 0; i < tasks.size(); ++i) {
            const file_identity &identity = input_identities[i];
            if (identity.exists)
                inputs.emplace(std::make_pair(identity.device, identity.inode), &tasks[i]);
        }
    }
    std::map<std::string, std::string> directories;
    std::map<std::string, const file_task *> outputs;
    for (size_t i = 0; i < tasks.size(); ++i) {
        const file_task &task = tasks[i];
        if (task.output.empty() || task.to_stdout)
            continue;
        const auto [earlier, fresh] = outputs.emplace(entry_key(task.output, directories), &task);
        if (!fresh) {
            error = earlier->second->input + " and " + task.input + " would both write " +
                    task.output + ": nothing decoded";
            return false;
        }
        const file_identity &identity = output_identities[i];
        const auto input = inputs.find(std::make_pair(identity.device, identity.inode));
        if (identity.exists && input != inputs.end()) {
            error = task.input + " would write its samples over the input " + input->second->input +
                    " (" + task.output + "): nothing decoded";
            return false;
        }
    }
    return true;
}

} // namespace zerik_tool
