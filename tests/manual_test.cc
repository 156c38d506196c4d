// The manual pages: they render without a warning, and each names every message and exit
// status of its program, taken from the sources, so that the pages cannot fall behind.
#include "files.h"
#include "programs.h"
#include "run.h"

#include <cctype>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

// Checks each program's manual page against its C++ sources, which are read as text. read_sources
// gathers a program's files and the headers they quote, tokens_of cuts them into tokens,
// held_texts notes which texts and names stand behind each name, and printed_texts follows the
// arguments of output calls through those notes. The tests then look for what comes out, byte for
// byte, in the page. Names are matched by spelling alone, without scopes, so variables that share
// a name pool their texts. A bracket that is not closed gives tokens.size() as its end, which the
// bounds checks of the callers rely on.
const std::string source_dir = SOURCE_DIR;

std::string page_path(const std::string &program)
{
    return source_dir + "/man/" + program + ".1";
}

// What the page must say that the sources cannot tell.
struct Facts {
    std::vector<int> statuses;         // that the program can end with itself
    std::set<std::string> unreachable; // texts of the shared sources that it never prints
};

// A new program fails NamesEveryMessageAndStatusOfItsProgram until it has a row here.
const std::map<std::string, Facts> facts = {
    {"main", {{0, 1}, {}}},
    // showplain starts no other program, so it never forks nor looks for its own folder.
    {"showplain", {{0, 1}, {"Falha ao ler /proc/self/exe", "Erro no fork"}}},
    {"showpacked", {{0, 1, 255}, {}}},
    {"showany", {{0, 1, 127, 255}, {}}},
};

// A source as the reader sees it: string literals (as written, adjacent ones joined), names,
// and one token for every other character; comments, blanks, character literals and
// preprocessor lines left out.
struct Token {
    bool literal = false;
    std::string value;
};

// Makes one pass with `i` as the only position; each branch must move it on, or the loop would not
// end. Operators come out one character at a time: `==` is two `=` tokens and `->` is `-` then
// `>`, which the functions below count on.
std::vector<Token> tokens_of(const std::string &source)
{
    std::vector<Token> tokens;
    std::size_t i = 0;
    // Stops at the end of the source when `end` does not come, as for a last comment line without
    // a newline.
    auto skip_past = [&](const std::string &end) {
        std::size_t at = source.find(end, i);
        i = at == std::string::npos ? source.size() : at + end.size();
    };
    // Called with `i` on the opening quote, it leaves `i` after the closing one and returns what
    // lies between, escapes untouched. A backslash takes the next character along, so an escaped
    // quote does not end the text.
    auto quoted = [&](char quote) {
        std::size_t begin = ++i;
        while (i < source.size() && source[i] != quote)
            i += source[i] == '\\' ? 2 : 1;
        return source.substr(begin, i++ - begin);
    };
    while (i < source.size()) {
        char c = source[i];
        // A `#` starts a directive only as the first character of a line; elsewhere it becomes a
        // token like other punctuation.
        bool line_start = i == 0 || source[i - 1] == '\n';
        if (source.compare(i, 2, "//") == 0 || (c == '#' && line_start)) {
            skip_past("\n");
        } else if (source.compare(i, 2, "/*") == 0) {
            skip_past("*/");
        } else if (c == '\'') {
            // Only the move past it matters: the double quote in '"' must not open a string.
            quoted('\'');
        } else if (c == '"') {
            std::string text = quoted('"');
            // Comments and blanks leave no token, so literals on two lines, or with a comment
            // between them, are still neighbours here and join as they would in C++.
            if (!tokens.empty() && tokens.back().literal)
                tokens.back().value += text;
            else
                tokens.push_back({true, text});
        } else if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
            std::size_t begin = i;
            // Where char is signed, a byte of an accented letter is negative, which std::isalnum
            // does not accept without the cast.
            while (i < source.size() && (std::isalnum(static_cast<unsigned char>(source[i])) || source[i] == '_'))
                ++i;
            tokens.push_back({false, source.substr(begin, i - begin)});
        } else {
            if (!std::isspace(static_cast<unsigned char>(c)))
                tokens.push_back({false, std::string(1, c)});
            ++i;
        }
    }
    return tokens;
}

// Numbers and names leave tokens_of alike, so the first character tells them apart: `2u` is no
// name, `_x` is one, and so are keywords such as const. A token that is not a literal holds at
// least one character, so value[0] exists.
bool is_name(const Token &token)
{
    return !token.literal && (std::isalpha(static_cast<unsigned char>(token.value[0])) || token.value[0] == '_');
}

// The index of the token that closes the one opened at `open` ('(' or '{').
std::size_t closing(const std::vector<Token> &tokens, std::size_t open)
{
    // One depth serves all three kinds of bracket, so the opening token may be `[` too, and the
    // code read is taken to be well nested. For `(a[1])` the depth runs 1 1 2 2 1 0 and the index
    // of the last token is returned.
    int depth = 0;
    for (std::size_t i = open; i < tokens.size(); ++i) {
        const std::string &v = tokens[i].value;
        // A literal's whole text may be a bracket, such as ")", and must not count.
        if (tokens[i].literal)
            continue;
        depth += (v == "(" || v == "{" || v == "[") - (v == ")" || v == "}" || v == "]");
        if (depth == 0)
            return i;
    }
    return tokens.size();
}

// The end of the value that begins at `from`: the ',' ';' or closing bracket at its own depth.
std::size_t value_end(const std::vector<Token> &tokens, std::size_t from)
{
    for (std::size_t i = from; i < tokens.size(); ++i) {
        const std::string &v = tokens[i].value;
        if (tokens[i].literal)
            continue;
        // Lands on the closing bracket, and the loop then steps past it. In `f(a, b), c` the comma
        // between a and b is jumped over, and the result is 6, the index of the comma after the
        // call.
        if (v == "(" || v == "{" || v == "[")
            i = closing(tokens, i);
        else if (v == "," || v == ";" || v == ")" || v == "}" || v == "]")
            return i;
    }
    return tokens.size();
}

// The record a table at `name` holds: the type before it, or the first argument of the
// template before it (std::array<Entry, 5>).
std::string element_type(const std::vector<Token> &tokens, std::size_t name)
{
    std::size_t i = name;
    while (i > 0 && (tokens[i - 1].value == "*" || tokens[i - 1].value == "&"))
        --i;
    if (i == 0)
        return "";
    if (tokens[i - 1].value != ">")
        return is_name(tokens[i - 1]) ? tokens[i - 1].value : "";
    std::string type;
    for (std::size_t j = i - 1; j > 0 && tokens[j].value != "<"; --j) {
        // The walk goes backwards, so a comma shows that what was read belongs to a later
        // argument. For std::array<Row, N> it meets N, drops it at the comma and keeps Row. Within
        // one argument the first name met stays: `const Row` gives Row.
        if (tokens[j].value == ",")
            type.clear();
        else if (is_name(tokens[j]) && type.empty())
            type = tokens[j].value;
    }
    return type;
}

// What the sources store under each name, where a printing call can reach it: the literals
// and names of a constant's or a variable's value, of each assignment to it (a record's
// field too: job.status = ...), of a table's rows; and a record's field holds the rows of
// every table of that record.
struct Held {
    // Texts that stand in the value itself, spelled as in the source.
    std::map<std::string, std::set<std::string>> literals;
    // Names that stand in the value, each to be looked up in turn; one that holds nothing, as std
    // normally does, adds nothing.
    std::map<std::string, std::set<std::string>> names;
};

void read_record_fields(const std::vector<Token> &tokens, std::size_t open, const std::string &record,
                        std::map<std::string, std::string> &field_records)
{
    // A name directly before `;` or `[` is taken for a field: `const char *label;` gives label,
    // `char name[8];` gives name. Parameter lists and function bodies are jumped over, so that
    // their locals do not pass for fields.
    std::size_t end = closing(tokens, open);
    for (std::size_t i = open + 1; i + 1 < end; ++i) {
        if (tokens[i].value == "(" || (tokens[i].value == "{" && i > open + 1))
            i = closing(tokens, i);
        else if (is_name(tokens[i]) && (tokens[i + 1].value == ";" || tokens[i + 1].value == "["))
            field_records[tokens[i].value] = record;
    }
}

// A function defined at `name`: what each of its return statements gives, held under its name.
void read_returns(const std::vector<Token> &tokens, std::size_t name, Held &held)
{
    std::size_t body = closing(tokens, name + 1) + 1;
    while (body < tokens.size() && (tokens[body].value == "const" || tokens[body].value == "noexcept"))
        ++body;
    // Without a brace after the parameters this is a call or a bare declaration. An `if` or `for`
    // with a braced body does get past here, and its returns are held under that keyword as well
    // as under the function around it.
    if (body >= tokens.size() || tokens[body].value != "{")
        return;
    std::size_t end = closing(tokens, body);
    for (std::size_t i = body + 1; i < end; ++i) {
        if (tokens[i].value != "return")
            continue;
        std::size_t value = value_end(tokens, i + 1);
        // For `return "executando, pid=" + std::to_string(job.pid);` the text is held, while
        // to_string is passed over together with its arguments, so job and pid are not held.
        for (std::size_t j = i + 1; j < value; ++j) {
            if (tokens[j].literal)
                held.literals[tokens[name].value].insert(tokens[j].value);
            else if (is_name(tokens[j]) && j + 1 < value && tokens[j + 1].value == "(")
                j = closing(tokens, j + 1);
            else if (is_name(tokens[j]))
                held.names[tokens[name].value].insert(tokens[j].value);
        }
    }
}

Held held_texts(const std::vector<Token> &tokens)
{
    Held held;
    std::map<std::string, std::string> field_records;  // field: its record
    std::map<std::string, std::string> table_records;  // table: its rows' record
    for (std::size_t i = 0; i + 2 < tokens.size(); ++i) {
        if ((tokens[i].value == "struct" || tokens[i].value == "class") && is_name(tokens[i + 1]) &&
            tokens[i + 2].value == "{") {
            read_record_fields(tokens, i + 2, tokens[i + 1].value, field_records);
            // Skips the word struct alone: the loop goes on into the record's body, so functions
            // and values defined there are read as well.
            continue;
        }
        if (!is_name(tokens[i]))
            continue;
        if (tokens[i + 1].value == "(")
            read_returns(tokens, i, held);
        std::size_t at = i + 1;
        // The subscript stands between the name and its `=`, as in `entries[] = {...}`.
        if (tokens[at].value == "[")
            at = closing(tokens, at) + 1;
        // The second `=` has to be ruled out, or the comparison `a == b` would store b under a.
        bool assigned = at + 1 < tokens.size() && tokens[at].value == "=" && tokens[at + 1].value != "=";
        // A value without `=`, as in std::string s{"text"}. The literal is required because
        // `struct X {` also puts a brace after a name.
        bool braced = at + 1 < tokens.size() && tokens[at].value == "{" && tokens[at + 1].literal;
        if (!assigned && !braced)
            continue;
        std::size_t from = assigned ? at + 1 : at;
        std::size_t end = from < tokens.size() && tokens[from].value == "{" ? closing(tokens, from) + 1
                                                                             : value_end(tokens, from);
        // The key is the last name before the `=`: `job.status = ...` is held under status, so
        // printing the status of another object finds it too.
        const std::string &name = tokens[i].value;
        for (std::size_t j = from; j < end && j < tokens.size(); ++j) {
            if (tokens[j].literal)
                held.literals[name].insert(tokens[j].value);
            else if (is_name(tokens[j]) && j + 1 < end && tokens[j + 1].value == "(") {
                held.names[name].insert(tokens[j].value);  // a call's value is what it returns,
                j = closing(tokens, j + 1);                // not its arguments
            }
            else if (is_name(tokens[j]))
                held.names[name].insert(tokens[j].value);
        }
        // A braced value whose type is not a record read here is noted as well, but matches no
        // field below.
        if (tokens[from].value == "{")
            table_records[name] = element_type(tokens, i);
    }
    // Has to wait until the loop is done, since a table and its record may come in either order.
    // With `const Entry entries[]` and a field label in Entry, label gets the name entries, so
    // printing e.label reaches each text of the table, whatever its column.
    for (const auto &[field, record] : field_records) {
        for (const auto &[table, rows] : table_records) {
            if (rows == record)
                held.names[field].insert(table);
        }
    }
    return held;
}

void add_held(const Held &held, const std::string &name, std::set<std::string> &seen, std::set<std::string> &out)
{
    // Ends the recursion where names refer to each other, as after `a = b; b = a;`.
    if (!seen.insert(name).second)
        return;
    if (auto literals = held.literals.find(name); literals != held.literals.end())
        out.insert(literals->second.begin(), literals->second.end());
    if (auto names = held.names.find(name); names != held.names.end()) {
        for (const std::string &other : names->second)
            add_held(held, other, seen, out);
    }
}

// The fixed parts of every text that the sources hand to an output call, directly, through a
// named constant or variable, or through a table's field: each text split at its conversions
// and escapes, each part trimmed, those of three bytes or more.
std::set<std::string> printed_texts(const std::vector<std::string> &sources)
{
    // Texts handed to a function that is not listed here are not collected, so a new output
    // function needs its name added.
    static const std::set<std::string> printing = {"printf",  "fprintf",      "dprintf",     "puts",
                                                   "fputs",   "report_error", "exec_sibling"};
    // Literals are kept as written, so a newline is still a backslash and an n, and the pattern
    // looks for those two characters.
    static const std::regex separator(R"(%[-0-9.*]*[a-z]|\\[ntr]|%%)");
    // One run of tokens for all the sources, so that a call in one file finds a constant defined
    // in another.
    std::vector<Token> tokens;
    for (const std::string &source : sources) {
        std::vector<Token> more = tokens_of(source);
        tokens.insert(tokens.end(), more.begin(), more.end());
    }
    Held held = held_texts(tokens);
    std::set<std::string> formats;
    for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
        if (tokens[i].literal || !printing.contains(tokens[i].value) || tokens[i + 1].value != "(")
            continue;
        std::size_t end = closing(tokens, i + 1);
        // Were a definition read as a call, its parameter names would be looked up and bring in
        // the texts of unrelated variables.
        if (end + 1 < tokens.size() && tokens[end + 1].value == "{")
            continue;  // the function's own definition
        std::set<std::string> seen;
        // Nested calls are gone through as well: in `puts(word(on))` the name word brings in the
        // texts that word returns.
        for (std::size_t j = i + 2; j < end; ++j) {
            if (tokens[j].literal)
                formats.insert(tokens[j].value);
            else if (is_name(tokens[j]))
                add_held(held, tokens[j].value, seen, formats);
        }
    }
    std::set<std::string> texts;
    for (const std::string &format : formats) {
        // The -1 asks for the stretches between matches. "Erro ao iniciar o %s: %s\n" gives "Erro
        // ao iniciar o " and ": "; trimmed, the second is one byte long and is dropped.
        for (auto part = std::sregex_token_iterator(format.begin(), format.end(), separator, -1);
             part != std::sregex_token_iterator(); ++part) {
            std::string text = *part;
            // A part made of blanks is emptied here, npos as a count meaning everything. On the
            // next line npos + 1 is then 0, which is a valid position in an empty string.
            text.erase(0, text.find_first_not_of(' '));
            text.erase(text.find_last_not_of(' ') + 1);
            if (text.size() >= 3)
                texts.insert(text);
        }
    }
    return texts;
}

// A program's sources and the project's headers they include, read.
std::vector<std::string> read_sources(const BuiltProgram &program)
{
    // The pattern holds )" itself, which would end a raw string without the delimiter `re`.
    // Headers in angle brackets do not match.
    static const std::regex include(R"re(#include "([^"]+)")re");
    std::vector<std::string> texts;
    std::set<std::string> read;
    std::vector<std::string> pending = program.sources;
    while (!pending.empty()) {
        std::filesystem::path path = pending.back();
        pending.pop_back();
        // A header reached twice is read once, which also ends a circle of includes.
        if (!read.insert(path.string()).second)
            continue;
        // The iterators below point into this string, so nothing may be added to `texts` until
        // their loop is over.
        texts.push_back(read_file(path.string()));
        for (auto it = std::sregex_iterator(texts.back().begin(), texts.back().end(), include);
             it != std::sregex_iterator(); ++it) {
            std::filesystem::path header = path.parent_path() / (*it)[1].str();
            // The header is looked for beside the file that includes it; one that is not there is
            // left out without an error.
            if (std::filesystem::exists(header))
                pending.push_back(header.string());
        }
    }
    return texts;
}

// The body of section `title` of a page's source.
std::string section(const std::string &page, const std::string &title)
{
    // The newline keeps a title from matching a longer heading that begins the same way. The
    // result starts with the heading line, so "" means that the heading is missing, not that its
    // section is empty.
    std::size_t start = page.find(".SH " + title + "\n");
    if (start == std::string::npos)
        return "";
    // The newline before the next heading stays out of the result; the last section runs to the
    // end of the page.
    std::size_t end = page.find("\n.SH ", start + 1);
    return page.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

TEST(ManualPage, RendersWithoutAWarning)
{
    RunOptions options;
    options.env = {{"MANWIDTH", "80"}, {"LANG", "C.UTF-8"}};
    // Where mandoc is not installed its check is left out, and the test can still pass.
    bool have_mandoc = std::system("command -v mandoc >/dev/null") == 0;
    for (const BuiltProgram &program : built_programs) {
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
    for (const BuiltProgram &program : built_programs) {
        SCOPED_TRACE(program.name);
        std::string page = read_file(page_path(program.name));
        for (const char *title : {"NAME", "SYNOPSIS", "DESCRIPTION", "EXIT STATUS", "DIAGNOSTICS", "ENVIRONMENT",
                                  "FILES", "EXAMPLES", "SEE ALSO", "CAVEATS"})
            EXPECT_NE(section(page, title), "") << title;
        for (const BuiltProgram &other : built_programs) {
            if (other.name != program.name) {
                // The reference must have this very form, with a blank before the (1).
                EXPECT_NE(section(page, "SEE ALSO").find(".BR " + other.name + " (1)"), std::string::npos)
                    << other.name;
            }
        }
    }
}

TEST(ManualPage, NamesEveryMessageAndStatusOfItsProgram)
{
    for (const BuiltProgram &program : built_programs) {
        SCOPED_TRACE(program.name);
        auto known = facts.find(program.name);
        // Ends the whole test, not just this round, because `known` is dereferenced below.
        ASSERT_NE(known, facts.end()) << "give " << program.name << " a row in this test's facts";
        std::string page = read_file(page_path(program.name));
        std::set<std::string> texts = printed_texts(read_sources(program));
        // erase gives 1 only when the text was there, so a row that names a text gone from the
        // sources fails. The row must spell it as printed_texts leaves it, split and trimmed.
        for (const std::string &text : known->second.unreachable)
            EXPECT_EQ(texts.erase(text), 1u) << "\"" << text << "\" is still in the sources";
        // Had the reader found nothing, the loop below would pass without checking a single text.
        EXPECT_GE(texts.size(), 3u) << "the sources' texts were found";
        // The search is in the page's source, so a message must stand there unbroken on one line,
        // with no markup inside it.
        for (const std::string &text : texts)
            EXPECT_NE(page.find(text), std::string::npos) << "\"" << text << "\" is not in the page";
        std::string statuses = section(page, "EXIT STATUS");
        // The newline keeps status 1 from matching `.B 127`. The number must end its line, and
        // another line must follow it within the section.
        for (int status : known->second.statuses)
            EXPECT_NE(statuses.find(".B " + std::to_string(status) + "\n"), std::string::npos) << status;
    }
}

// The reader of the sources, on the ways a program holds what it prints.
TEST(MessagesCheck, FindsATextWhereverTheProgramHoldsIt)
{
    struct Case {
        const char *holds;
        // Program text as it would stand in a file: an escape has to arrive as two characters,
        // written \\n in an ordinary literal and \n in a raw one.
        std::string source;
        std::set<std::string> texts;
    };
    const std::vector<Case> cases = {
        {"a literal, split at its conversions", R"(std::fprintf(stderr, "Erro ao iniciar o %s: %s\n", what, e);)",
         {"Erro ao iniciar o"}},
        {"adjacent literals over lines", "std::fprintf(stderr,\n  \"Falha de leitura: %s \"\n  \"outra parte\\n\", n);",
         {"Falha de leitura:", "outra parte"}},
        {"both sides of a choice", R"(std::printf("Tarefa escolhida: %s", entry ? entry->label : "inválida!");)",
         {"Tarefa escolhida:", "inválida!"}},
        {"a named constant", "constexpr std::string_view gone = \"Nada a fazer\";\nvoid f() { std::puts(gone.data()); }",
         {"Nada a fazer"}},
        {"a variable chosen by a condition",
         "const char *text = stopped ? \"Retomando editor...\" : \"Abrindo editor...\";\nstd::printf(\"\\n%s\", text);",
         {"Retomando editor...", "Abrindo editor..."}},
        {"a constant named by another", "const char *first = \"Primeira\";\nconst char *chosen = first;\nputs(chosen);",
         {"Primeira"}},
        {"a table's field",
         "struct Entry {\n  char key;\n  const char *label;\n};\nconst Entry entries[] = {{'1', \"Web Browser\"}, {'\"', "
         "\"Text Editor\"}};\nvoid f(const Entry &e) { std::printf(\"%c) %s\\n\", e.key, e.label); }",
         {"Web Browser", "Text Editor"}},
        {"a table in a std::array",
         "struct Row { const char *text; };\nconst std::array<Row, 1> rows = {{{\"Linha da tabela\"}}};\n"
         "void f(const Row &r) { puts(r.text); }",
         {"Linha da tabela"}},
        {"a field assigned elsewhere",
         "void end(Job &job, bool ok) { job.status = ok ? \"concluído\" : \"abortado\"; }\n"
         "void draw(const Job &job) { std::printf(\"(%s)\", job.status.c_str()); }",
         {"concluído", "abortado"}},
        {"a value returned by a call, not its arguments",
         "char option[] = \"--new-window\";\nint error = start(option);\nstd::fprintf(stderr, \"Erro: %s\\n\", "
         "std::strerror(error));",
         {"Erro:"}},
        {"a function's returned texts, through a field and a call",
         "std::string status_of(const Job &job)\n{\n  if (job.pid == 0)\n    return \"parado\";\n"
         "  return \"executando, pid=\" + std::to_string(job.pid);\n}\n"
         "void set(Job &job) { job.status = status_of(job); }\n"
         "void draw(const Job &job) { std::printf(\"(%s)\", job.status.c_str()); }\n"
         "const char *word(bool on) { return on ? \"ligado\" : \"desligado\"; }\n"
         "void show(bool on) { std::puts(word(on)); }",
         {"parado", "executando, pid=", "ligado", "desligado"}},
        {"a sibling's report", R"(exec_sibling("showplain", name, "exec showplain");)",
         {"showplain", "exec showplain"}},
        {"nothing printed: a comment, a call that prints nothing, a constant never printed",
         "// std::puts(\"not code\");\n/* printf(\"nor this\") */\nsetenv(\"GZIP\", \"\", 1);\n"
         "const char *unused = \"never shown\";\nvoid report_error(std::string_view text, int error) {}",
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.holds);
        // The sets must be equal, so a text collected by mistake fails the case just as a missed
        // one does.
        EXPECT_EQ(printed_texts({c.source}), c.texts);
    }
}

}  // namespace
