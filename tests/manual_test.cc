// The manual pages: they render without a warning, and each names every message and exit
// status of its program, taken from the sources, so that the pages cannot fall behind.
#include "files.h"
#include "run.h"

#include <cstddef>
#include <cstdlib>
#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

const std::string source_dir = SOURCE_DIR;

std::string page_path(const std::string &program)
{
    return source_dir + "/man/" + program + ".1";
}

struct Program {
    std::string name;
    std::vector<std::string> sources;  // whose messages it prints
    std::vector<int> statuses;         // that it can end with itself
    std::set<std::string> unreachable; // texts of the shared sources that it never prints
};

const std::vector<Program> programs = {
    {"main",
     {"menu/main.cc", "menu/browser.cc", "menu/commands.cc", "menu/entries.cc", "menu/foreground.cc", "menu/input.cc",
      "menu/job.cc", "menu/terminal.cc"},
     {0, 1},
     {}},
    // showplain starts no other program, so it never forks nor looks for its own folder.
    {"showplain", {"viewers/showplain.cc", "viewers/process.cc", "viewers/report.cc", "viewers/copy.cc"}, {0, 1},
     {"Falha ao ler /proc/self/exe", "Erro no fork"}},
    {"showpacked", {"viewers/showpacked.cc", "viewers/process.cc", "viewers/report.cc", "viewers/copy.cc"}, {0, 1, 255}, {}},
    {"showany", {"viewers/showany.cc", "viewers/process.cc", "viewers/report.cc", "viewers/copy.cc"}, {0, 1, 127, 255}, {}},
};

// The fixed parts of every text that the sources hand to an output call: the format split
// at its conversions and escapes, each part trimmed, those of three bytes or more.
std::set<std::string> printed_texts(const std::string &source)
{
    static const std::regex call(
        R"re((?:puts|printf|fprintf\(stderr,|report_error\(|exec_sibling\([^;]*?,)\s*\(?\s*"((?:[^"\\]|\\.)*)")re");
    static const std::regex separator(R"(%[-0-9.*]*[a-z]|\\[ntr]|%%)");
    std::set<std::string> texts;
    for (auto it = std::sregex_iterator(source.begin(), source.end(), call); it != std::sregex_iterator(); ++it) {
        std::string format = (*it)[1];
        for (auto part = std::sregex_token_iterator(format.begin(), format.end(), separator, -1);
             part != std::sregex_token_iterator(); ++part) {
            std::string text = *part;
            text.erase(0, text.find_first_not_of(' '));
            text.erase(text.find_last_not_of(' ') + 1);
            if (text.size() >= 3)
                texts.insert(text);
        }
    }
    return texts;
}

// The body of section `title` of a page's source.
std::string section(const std::string &page, const std::string &title)
{
    std::size_t start = page.find(".SH " + title + "\n");
    if (start == std::string::npos)
        return "";
    std::size_t end = page.find("\n.SH ", start + 1);
    return page.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

TEST(ManualPage, RendersWithoutAWarning)
{
    RunOptions options;
    options.env = {{"MANWIDTH", "80"}, {"LANG", "C.UTF-8"}};
    bool have_mandoc = std::system("command -v mandoc >/dev/null") == 0;
    for (const Program &program : programs) {
        SCOPED_TRACE(program.name);
        RunResult man = run({"man", "--warnings", "-l", page_path(program.name)}, options);
        EXPECT_EQ(man.err, "");
        EXPECT_EQ(man.status, 0);
        EXPECT_NE(man.out.find("NAME"), std::string::npos);
        if (have_mandoc) {
            RunResult lint = run({"mandoc", "-Tlint", page_path(program.name)}, options);
            EXPECT_EQ(lint.out + lint.err, "");
            EXPECT_EQ(lint.status, 0);
        }
    }
}

TEST(ManualPage, HasEverySection)
{
    for (const Program &program : programs) {
        SCOPED_TRACE(program.name);
        std::string page = read_file(page_path(program.name));
        for (const char *title : {"NAME", "SYNOPSIS", "DESCRIPTION", "EXIT STATUS", "DIAGNOSTICS", "ENVIRONMENT",
                                  "FILES", "EXAMPLES", "SEE ALSO", "CAVEATS"})
            EXPECT_NE(section(page, title), "") << title;
        for (const Program &other : programs) {
            if (other.name != program.name) {
                EXPECT_NE(section(page, "SEE ALSO").find(".BR " + other.name + " (1)"), std::string::npos)
                    << other.name;
            }
        }
    }
}

TEST(ManualPage, NamesEveryMessageAndStatusOfItsProgram)
{
    for (const Program &program : programs) {
        SCOPED_TRACE(program.name);
        std::string page = read_file(page_path(program.name));
        std::set<std::string> texts;
        for (const std::string &source : program.sources)
            texts.merge(printed_texts(read_file(std::string(source_dir).append("/").append(source))));
        for (const std::string &text : program.unreachable)
            EXPECT_EQ(texts.erase(text), 1u) << "\"" << text << "\" is still in the sources";
        EXPECT_GE(texts.size(), 3u) << "the sources' texts were found";
        for (const std::string &text : texts)
            EXPECT_NE(page.find(text), std::string::npos) << "\"" << text << "\" is not in the page";
        std::string statuses = section(page, "EXIT STATUS");
        for (int status : program.statuses)
            EXPECT_NE(statuses.find(".B " + std::to_string(status) + "\n"), std::string::npos) << status;
    }
}

}  // namespace
