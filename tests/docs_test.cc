// The examples of the README and of the manual pages, run as a user would type them, on a
// real terminal, in a fresh folder: each command prints what the example shows.
#include "files.h"
#include "programs.h"
#include "pseudo_terminal.h"
#include "run.h"

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string source_dir = SOURCE_DIR;

// One command of an example and the lines that the example shows under it.
struct Command {
    std::string line;
    std::vector<std::string> shown;
};

using Example = std::vector<Command>;

// The examples in `lines`: runs of lines that begin with `prefix`, the first of them a "$ "
// command. Examples with the menu or a browser in them need a user at the keyboard and are
// left out.
std::vector<Example> examples_in(const std::vector<std::string> &lines, const std::string &prefix)
{
    std::vector<Example> examples;
    Example current;
    auto finish = [&] {
        bool interactive = std::any_of(current.begin(), current.end(), [](const Command &c) {
            return c.line.find("main") != std::string::npos || c.line.find("firefox") != std::string::npos;
        });
        while (!current.empty() && !current.back().shown.empty() && current.back().shown.back().empty())
            current.back().shown.pop_back();  // the blank line after the example
        if (!current.empty() && !interactive)
            examples.push_back(current);
        current.clear();
    };
    for (const std::string &line : lines) {
        if (!line.starts_with(prefix) && !(line.empty() && !current.empty())) {
            finish();
            continue;
        }
        std::string text = line.empty() ? "" : line.substr(prefix.size());
        if (text.starts_with("$ "))
            current.push_back({text.substr(2), {}});
        else if (!current.empty())
            current.back().shown.push_back(text);
    }
    finish();
    return examples;
}

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

// The EXAMPLES section of a page, its escapes undone.
std::vector<std::string> page_examples(const std::string &page)
{
    std::string text = read_file(source_dir + "/man/" + page);
    std::size_t start = text.find(".SH EXAMPLES\n");
    std::size_t end = text.find("\n.SH ", start + 1);
    std::vector<std::string> lines;
    bool inside = false;
    for (std::string line : lines_of(text.substr(start, end - start))) {
        if (line == ".EX" || line == ".EE") {
            inside = line == ".EX";
            lines.emplace_back(".");  // no example goes on past a block's end
            continue;
        }
        line = std::regex_replace(line, std::regex(R"(\\-)"), "-");
        line = std::regex_replace(line, std::regex(R"(\\e)"), "\\");
        if (inside)
            lines.push_back("    " + line);
    }
    return lines;
}

// Runs an example's commands one by one in a shell on a terminal, in a fresh folder where
// build/bin holds the programs; the lines each printed.
std::vector<std::vector<std::string>> run_example(const Example &example)
{
    TempDir dir;
    const std::string bin = std::filesystem::path(SHOWANY_PATH).parent_path().string();
    std::filesystem::create_directories(dir / "build");
    std::filesystem::create_symlink(bin, dir / "build/bin");
    std::vector<std::vector<std::string>> outputs;
    for (const Command &command : example) {
        RunOptions options;
        options.cwd = dir.path;
        options.env["PATH"] = bin + ":/usr/bin:/bin";
        Pty pty;
        EXPECT_TRUE(start_pty(pty, {"/bin/bash", "-c", command.line}, options));
        EXPECT_EQ(wait_exit(pty), 0) << command.line;
        outputs.push_back(lines_of(pty.output));
    }
    return outputs;
}

// The lines in an order of their own: the processes of a viewer run at the same time, and an
// example shows one of the orders they may print in.
std::vector<std::string> sorted(std::vector<std::string> lines)
{
    std::sort(lines.begin(), lines.end());
    return lines;
}

TEST(Docs, EveryExampleShowsWhatTheProgramsPrint)
{
    struct Source {
        std::string name;
        std::vector<Example> examples;
    };
    std::vector<Source> sources = {{"README.md", examples_in(lines_of(read_file(source_dir + "/README.md")), "    ")}};
    for (const BuiltProgram &program : built_programs)
        sources.push_back({program.name + ".1", examples_in(page_examples(program.name + ".1"), "    ")});
    std::size_t commands = 0;
    for (const Source &source : sources) {
        for (const Example &example : source.examples) {
            std::vector<std::vector<std::string>> outputs = run_example(example);
            for (std::size_t i = 0; i < example.size(); ++i) {
                SCOPED_TRACE(source.name + ": " + example[i].line);
                EXPECT_EQ(sorted(outputs[i]), sorted(example[i].shown));
                ++commands;
            }
        }
    }
    EXPECT_GE(commands, 15u) << "the examples were found";
}

// The test counts change with every test added: the documents show the closing lines in their
// form ("plain: N passed, 0 failed"), never with a count that would go stale.
TEST(Docs, ShowTheClosingLinesWithoutCounts)
{
    static const std::regex counted(R"((plain|sanitize): [0-9]+ passed|[0-9]+ failed, [0-9]+ skipped)");
    for (const char *document : {"README.md", "HACKING.md", "LEARN.md"}) {
        SCOPED_TRACE(document);
        std::string text = read_file(source_dir + "/" + document);
        std::smatch found;
        EXPECT_FALSE(std::regex_search(text, found, counted)) << found.str();
    }
}

}  // namespace
