#include "naming.h"

#include "file_access.h"
#include "utf8_text.h"

#include <map>
#include <utility>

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
    std::map<std::pair<uint64_t, uint64_t>, const file_task *> inputs;
    for (const file_task &task : tasks) {
        if (task.input == "-")
            continue;
        const file_identity identity = identity_of(task.input, true);
        if (identity.exists)
            inputs.emplace(std::make_pair(identity.device, identity.inode), &task);
    }
    std::map<std::string, std::string> directories;
    std::map<std::string, const file_task *> outputs;
    for (const file_task &task : tasks) {
        if (task.output.empty() || task.to_stdout)
            continue;
        const auto [earlier, fresh] = outputs.emplace(entry_key(task.output, directories), &task);
        if (!fresh) {
            error = earlier->second->input + " and " + task.input + " would both write " +
                    task.output + ": nothing decoded";
            return false;
        }
        const file_identity identity = identity_of(task.output, false);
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
