// The tools beside the programs: tools/trace tells the walk-through as it happened.
#include "files.h"
#include "run.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <string_view>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// The experiments and the exercises build copies of the project with their own settings, the
// same whichever build runs them: the sanitizer build leaves them to the plain one rather
// than build every copy twice.
constexpr bool sanitized_build = SANITIZED_BUILD;

// The names that `tool`, run without arguments, lists: the first word of each line, before
// what it shows or teaches.
std::vector<std::string> listed_names(const std::string &tool)
{
    RunResult list = run({tool});
    EXPECT_EQ(list.status, 0) << list.err;
    std::vector<std::string> names;
    std::istringstream lines(list.out);
    for (std::string line; std::getline(lines, line);)
        names.push_back(line.substr(0, line.find(' ')));
    return names;
}

// The lines of `text` from the one after `from` up to the first empty one.
std::vector<std::string> story_after(const std::string &text, const std::string &from)
{
    std::vector<std::string> story;
    std::size_t start = text.find(from);
    if (start == std::string::npos)
        return story;
    std::istringstream lines(text.substr(start + from.size()));
    for (std::string line; std::getline(lines, line) && !line.empty();)
        story.push_back(line);
    return story;
}

using Step = std::pair<std::string, std::string>;  // a role, and text of its line

// An arrow of a picture that dot drew: the titles of the boxes at its two ends, and its label.
struct Arrow {
    std::string from, to, label;
};

// The text between `open` and `close` after `at`, or "" where there is none before `end`.
std::string between(const std::string &text, std::size_t at, std::size_t end, const std::string &open,
                    const std::string &close)
{
    std::size_t start = text.find(open, at);
    if (start == std::string::npos || start >= end)
        return "";
    start += open.size();
    return text.substr(start, text.find(close, start) - start);
}

// `text` with the character references that dot writes in an SVG put back as characters.
std::string unescaped(std::string text)
{
    for (const auto &[reference, character] : {std::pair{"&#45;", "-"}, {"&#39;", "'"}, {"&lt;", "<"},
                                                 {"&gt;", ">"}, {"&amp;", "&"}}) {
        for (std::size_t at = text.find(reference); at != std::string::npos; at = text.find(reference, at + 1))
            text.replace(at, std::string_view(reference).size(), character);
    }
    return text;
}

// Every arrow of an SVG picture drawn by tools/trace, each end named by its box's bold title.
std::vector<Arrow> arrows_of(const std::string &svg)
{
    std::map<std::string, std::string> titles;  // node name -> the title of its box
    std::vector<Arrow> arrows;
    for (std::size_t at = svg.find("<g id="); at != std::string::npos; at = svg.find("<g id=", at + 1)) {
        const std::size_t end = svg.find("</g>", at);
        const std::string name = between(svg, at, end, "<title>", "</title>");
        if (svg.compare(svg.find("class=", at), 12, "class=\"node\"") == 0) {
            const std::size_t bold = svg.find("font-weight=\"bold\"", at);
            titles[name] = unescaped(between(svg, bold, end, ">", "</text>"));
        } else if (svg.compare(svg.find("class=", at), 12, "class=\"edge\"") == 0) {
            const std::size_t arrow = name.find("&#45;&gt;");
            const std::size_t label = svg.find("<text", at);
            arrows.push_back({name.substr(0, arrow), name.substr(arrow + 9),
                              label < end ? unescaped(between(svg, label, end, ">", "</text>")) : ""});
        }
    }
    for (Arrow &arrow : arrows) {
        arrow.from = titles[arrow.from];
        arrow.to = titles[arrow.to];
    }
    return arrows;
}

// How many arrows of `arrows` have a label that ends with `label`.
std::size_t count_labelled(const std::vector<Arrow> &arrows, const std::string &label)
{
    return static_cast<std::size_t>(std::ranges::count_if(arrows, [&](const Arrow &arrow) {
        return arrow.label.ends_with(label);
    }));
}

// Whether `arrows` has one labelled `label` from the box titled `from` to the box titled `to`.
bool has_arrow(const std::vector<Arrow> &arrows, const std::string &from, const std::string &to,
               const std::string &label)
{
    return std::ranges::any_of(arrows, [&](const Arrow &arrow) {
        return arrow.from == from && arrow.to == to && arrow.label == label;
    });
}

// Each list of `orders` is a sequence of steps that `story` tells in that order.
void expect_in_order(const std::vector<std::string> &story, const std::vector<std::vector<Step>> &orders)
{
    auto step = [&](const Step &wanted) {
        for (std::size_t i = 0; i < story.size(); ++i) {
            if (story[i].starts_with(wanted.first + " ") && story[i].find(wanted.second, 11) != std::string::npos)
                return i;
        }
        ADD_FAILURE() << wanted.first << ": " << wanted.second << " is not in the story";
        return story.size();
    };
    for (const std::vector<Step> &order : orders) {
        for (std::size_t i = 1; i < order.size(); ++i)
            EXPECT_LT(step(order[i - 1]), step(order[i])) << order[i - 1].second << " before " << order[i].second;
    }
}

TEST(Trace, TellsTheStoriesOfTheWalkThroughAndTheMenuInAPossibleOrder)
{
    RunResult probe = run({"/bin/sh", "-c", "strace -f -o /dev/null /bin/true"});
    if (probe.status != 0)
        GTEST_SKIP() << "strace cannot trace here (ptrace not allowed?): " << probe.err;
    const std::string bin = std::filesystem::path(SHOWANY_PATH).parent_path().string();
    TempDir dir;
    const std::string svg = dir / "trace.svg";
    const std::string menu_svg = dir / "trace-menu.svg";
    const std::string job_svg = dir / "trace-job.svg";
    RunResult result = run({std::string(SOURCE_DIR) + "/tools/trace", bin, "--svg", svg, "--menu-svg", menu_svg,
                            "--job-svg", job_svg});
    ASSERT_EQ(result.status, 0) << result.err;
    SCOPED_TRACE(result.out);
    // The pictures: every process by the programs it ran, each descriptor's origin, the reads
    // and the relay, the bytes through the pipe; the menu's child and browser, and its polls.
    const std::string picture = read_file(svg);
    EXPECT_TRUE(picture.starts_with("<?xml")) << picture.substr(0, 100);
    for (const char *name : {"exec showany notes.txt.gz", "child → showpacked → showplain", "gzip child → gzip",
                             "read end", "write end", "open /dev/null", "/dev/null", "open notes.txt", "fork",
                             "bytes from the read end", "bytes to its standard output", "bytes through the pipe",
                             "end of the pipe", "close 0 (read end)", "close 1 (write end)"}) {
        EXPECT_NE(picture.find(name), std::string::npos) << name;
    }
    EXPECT_EQ(picture.find("showany starts"), std::string::npos) << "one box for showany's first step";
    // One arrow for each transfer into the pipe, the one-byte newline too, to a read of it.
    const std::vector<Arrow> arrows = arrows_of(picture);
    const std::vector<std::string> viewers = story_after(result.out, "$ showany notes.txt.gz\n");
    const auto transfers = std::ranges::count_if(
        viewers, [](const std::string &line) { return line.find("into the write end") != std::string::npos; });
    EXPECT_GE(transfers, 2) << "the content and its newline";
    EXPECT_EQ(count_labelled(arrows, " through the pipe"), static_cast<std::size_t>(transfers));
    for (const Arrow &arrow : arrows) {
        if (!arrow.label.ends_with(" through the pipe"))
            continue;
        EXPECT_NE(arrow.from.find("into the write end"), std::string::npos) << arrow.from;
        EXPECT_NE(arrow.to.find("from the read end"), std::string::npos) << arrow.to;
    }
    EXPECT_TRUE(std::ranges::any_of(arrows, [](const Arrow &arrow) {
        return arrow.from == "write 1: 1 byte into the write end" && arrow.label == "1 byte through the pipe";
    })) << "the newline's own arrow";
    EXPECT_EQ(result.out.find(" 1 bytes"), std::string::npos) << "one byte is said in the singular";
    const std::string menu_picture = read_file(menu_svg);
    for (const char *name : {"exec main", "menu", "pid", "child", "browser → firefox", "firefox starts",
                             "http://example.com/", "poll (WNOHANG): child",
                             "wait: firefox"}) {
        EXPECT_NE(menu_picture.find(name), std::string::npos) << name;
    }
    // posix_spawn is one step that makes the child and execs the browser in it.
    EXPECT_TRUE(has_arrow(arrows_of(menu_picture),
                          "posix_spawn (fork and exec): browser runs firefox --new-window http://example.com/",
                          "firefox starts", "posix_spawn"))
        << menu_picture;
    EXPECT_EQ(menu_picture.find("exec firefox"), std::string::npos) << "no exec apart from the spawn";
    EXPECT_EQ(menu_picture.find("clear"), std::string::npos) << "the shell that clears the screen is left out";
    // The foreground job: its group, the terminal handed over and back, the stop, the continue.
    const std::string job_picture = read_file(job_svg);
    for (const char *name : {"job → editor", "fork: job", "setpgid: job in a group of its own",
                             "setpgid: itself in a group of its own", "tcsetpgrp: the terminal to the job&#39;s group",
                             "exec editor notes", "wait (WUNTRACED): editor stopped by SIGTSTP", "stopped by SIGTSTP",
                             "tcsetpgrp: the terminal to the menu&#39;s group", "tcsetattr: line mode, echo",
                             "kill SIGCONT: the job&#39;s group", "continued by SIGCONT",
                             "wait (WUNTRACED): editor exited with 0", "foreground: the job&#39;s group",
                             "foreground: the menu&#39;s group"}) {
        EXPECT_NE(job_picture.find(name), std::string::npos) << name;
    }
    // The signals that stop and continue the job, each from its sender: the terminal's ^Z, the
    // menu's kill.
    const std::vector<Arrow> job_arrows = arrows_of(job_picture);
    EXPECT_TRUE(has_arrow(job_arrows, "^Z typed: SIGTSTP to the job's group", "stopped by SIGTSTP", "SIGTSTP"))
        << job_picture;
    EXPECT_TRUE(has_arrow(job_arrows, "kill SIGCONT: the job's group (every process of it)",
                          "continued by SIGCONT", "SIGCONT"))
        << job_picture;
    EXPECT_NE(job_picture.find("the terminal (its keys)"), std::string::npos);
    EXPECT_EQ(job_picture.find("clear"), std::string::npos) << "the shell that clears the screen is left out";

    expect_in_order(story_after(result.out, "$ showany notes.txt.gz\n"), {
        {{"showany", "pipe: read end"}, {"showany", "fork: child"}, {"child", "exec showpacked notes.txt.gz"}},
        {{"child", "(read end)"}, {"child", "the write end is its standard output"}, {"child", "(write end)"},
         {"child", "exec showpacked"}},
        {{"showany", "fork: child"}, {"showany", "(write end)"}, {"showany", "the read end is its standard input"},
         {"showany", "(read end)"}, {"showany", "read 0: "}, {"showany", "bytes to its standard output"},
         {"showany", "read 0: end of the pipe"}, {"showany", "close 0 (read end)"},
         {"showany", "wait: showplain exited with 0"}, {"showany", "exit 0"}},
        {{"showpacked", "fork: gzip child"}, {"gzip child", "open /dev/null: descriptor"},
         {"gzip child", "/dev/null is its standard input"}, {"gzip child", "exec gzip -d notes.txt.gz"},
         {"gzip", "exit 0"}, {"showpacked", "wait: gzip exited with 0"}, {"showpacked", "exec showplain notes.txt"},
         {"showplain", "open notes.txt"}, {"showplain", "into the write end"}, {"showplain", "close 1 (write end)"},
         {"showplain", "exit 0"}, {"showany", "wait: showplain exited with 0"}},
        {{"showplain", "into the write end"}, {"showany", "bytes from the read end"}},
    });
    EXPECT_EQ(story_after(result.out, "$ showany notes.txt\n"),
              (std::vector<std::string>{"showany     exec showany notes.txt", "showany     exec showplain notes.txt",
                                        "showplain   open notes.txt: descriptor 3", "showplain   exit 0"}));
    expect_in_order(story_after(result.out, "(1, a URL, Enter; a second later, Enter, then 5)\n"), {
        {{"menu", "exec main"}, {"menu", "fork: child"},
         {"child", "posix_spawn (fork and exec): browser runs firefox --new-window http://example.com/"},
         {"firefox", "exit 0"}, {"child", "wait: firefox"}, {"child", "exit 0"}},
        {{"menu", "fork: child"}, {"menu", "poll (WNOHANG): child"}, {"menu", "exit 0"}},
    });
    expect_in_order(story_after(result.out, "Enter in the editor, Enter, then 5)\n"), {
        // The menu never hands a new job the terminal, only the job it continues.
        {{"menu", "exec main"}, {"menu", "fork: job"}, {"menu", "setpgid: job in a group of its own"},
         {"menu", "wait (WUNTRACED): editor stopped by SIGTSTP"},
         {"menu", "tcsetpgrp: the terminal to the menu's group"}, {"menu", "tcsetattr: line mode, echo"},
         {"menu", "poll (WNOHANG): editor still stopped"}, {"menu", "tcsetpgrp: the terminal to the job's group"},
         {"menu", "kill SIGCONT: the job's group"},
         {"menu", "wait (WUNTRACED): editor exited with 0"}, {"menu", "exit 0"}},
        {{"job", "setpgid: itself in a group of its own"}, {"job", "tcsetpgrp: the terminal to the job's group"},
         {"job", "exec editor notes"}, {"terminal", "^Z typed: SIGTSTP to the job's group"},
         {"editor", "stopped by SIGTSTP"}, {"editor", "continued by SIGCONT"}, {"editor", "exit 0"}},
    });
}

TEST(Trace, SaysHowToCallItInsteadOfFailingLater)
{
    const std::string trace = std::string(SOURCE_DIR) + "/tools/trace";
    RunResult help = run({trace, "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage: tools/trace BIN_DIR [--svg FILE] [--menu-svg FILE] [--job-svg FILE]"),
              std::string::npos)
        << help.out;
    TempDir empty;
    RunResult wrong = run({trace, empty.path});
    EXPECT_EQ(wrong.status, 1);
    EXPECT_EQ(wrong.err, "trace: " + empty.path + " has no showany (make build puts the programs in build/bin)\n");
    EXPECT_EQ(run({trace}).err, "usage: tools/trace BIN_DIR [--svg FILE] [--menu-svg FILE] [--job-svg FILE]\n");
}

// The bare version of the pipe story works on the happy path. Into a pipe its own line comes
// last: printf's buffer is written at exit, after the bytes that went straight to write(2).
TEST(Bare, TellsThePipeStoryOnTheHappyPath)
{
    TempDir dir;
    write_file(dir / "notes.txt", "hello\nworld\n");
    RunOptions options;
    options.cwd = dir.path;
    ASSERT_EQ(run({"gzip", "notes.txt"}, options).status, 0);
    RunResult result = run({BARE_PATH, "notes.txt.gz"}, options);
    EXPECT_EQ(result.out, "hello\nworld\nbare: gzip -dc notes.txt.gz\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_FALSE(read_file(dir / "notes.txt.gz").empty()) << "gzip -dc keeps the archive";
}

// What the experiments and the exercises pin in the sources (whole lines, functions' names)
// is still there, once: a refactor that moves one fails in the quick loop, not only in the
// heavy suites below.
TEST(Pins, EveryLineAnExperimentChangesAndEveryPieceAnExerciseCutsIsFound)
{
    for (const char *tool : {"/experiments/run", "/exercises/run"}) {
        SCOPED_TRACE(tool);
        RunResult pins = run({std::string(SOURCE_DIR) + tool, "--pins"});
        EXPECT_EQ(pins.status, 0) << pins.out << pins.err;
        EXPECT_TRUE(pins.out.starts_with("every ")) << pins.out;
    }
}

// Every experiment of LEARN.md still shows what the guide says it shows: each builds a
// changed copy of the programs.
TEST(HeavyExperiments, EachShowsWhatTheGuideSays)
{
    if (sanitized_build)
        GTEST_SKIP() << "the plain build runs it: its copies are built alike in both";
    const std::string experiments = std::string(SOURCE_DIR) + "/experiments/run";
    const std::vector<std::string> names = listed_names(experiments);
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        RunOptions options;
        options.timeout = std::chrono::seconds(240);
        RunResult result = run({experiments, name}, options);
        EXPECT_EQ(result.status, 0) << result.out << result.err;
        EXPECT_NE(result.out.find("\nas the guide says\n"), std::string::npos) << result.out;
    }
    EXPECT_GE(names.size(), 4u);
}

// Every exercise is fair: with its hole left, the check fails; with the real code put back,
// the same check of the same copy passes. The exercises run side by side, each in its own copy.
TEST(HeavyExercises, EachFailsWithItsHoleAndPassesWithTheRealCode)
{
    if (sanitized_build)
        GTEST_SKIP() << "the plain build runs it: its copies are built alike in both";
    const std::string exercises = std::string(SOURCE_DIR) + "/exercises/run";
    const std::vector<std::string> names = listed_names(exercises);
    ASSERT_GE(names.size(), 5u);
    TempDir dir;
    struct Outcome {
        RunResult made, with_hole, restored, with_code;
    };
    std::vector<Outcome> outcomes(names.size());
    std::vector<std::thread> runners;
    for (std::size_t i = 0; i < names.size(); ++i) {
        runners.emplace_back([&, i] {
            RunOptions options;
            options.timeout = std::chrono::seconds(600);
            const std::string copy = dir / names[i];
            outcomes[i].made = run({exercises, names[i], copy}, options);
            outcomes[i].with_hole = run({exercises, names[i], copy, "--check"}, options);
            outcomes[i].restored = run({exercises, names[i], copy, "--answer"}, options);
            outcomes[i].with_code = run({exercises, names[i], copy, "--check"}, options);
        });
    }
    for (std::thread &runner : runners)
        runner.join();
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        const Outcome &o = outcomes[i];
        ASSERT_EQ(o.made.status, 0) << o.made.out << o.made.err;
        EXPECT_NE(o.made.out.find("EXERCISE " + names[i] + ":"), std::string::npos) << o.made.out;
        EXPECT_EQ(o.with_hole.status, 1) << o.with_hole.out << o.with_hole.err;
        EXPECT_NE(o.with_hole.out.find("FAILED\n    hint: "), std::string::npos) << o.with_hole.out;
        EXPECT_EQ(o.restored.status, 0) << o.restored.err;
        EXPECT_EQ(o.with_code.status, 0) << o.with_code.out << o.with_code.err;
        EXPECT_EQ(o.with_code.out.find("FAILED"), std::string::npos) << o.with_code.out;
    }
}

}  // namespace
