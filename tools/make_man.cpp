// make_man: writes the manual page cpc.6 from the program's usage text
// (command_line_usage, app/command_line.cpp), so that "cpc --help" and
// "man cpc" never disagree. The build runs it (cmake/install.cmake):
//
//   make_man OUTPUT
//
// The usage text's form (app/command_line.h): the synopsis line, a line
// saying what the program is, then sections ("Heading:") of entries
// ("  TERM  text", a long term alone on its line, the text going on in
// deeper lines). Each section becomes one of the page's sections, each entry
// a tagged paragraph with its term in bold; lines at the start of a line that
// are no heading become plain paragraphs. The page is dated by nothing but
// the version, so the same sources always give the same page.
#include <cctype>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "app/command_line.h"

namespace {

constexpr const char* USAGE_PREFIX = "usage: cpc";
constexpr size_t ENTRY_INDENT = 2;  // blanks before a term

// Text safe in a roff line: backslashes written as \e, and a line that would
// start with a control character made plain.
std::string roff_text(const std::string& text, bool minus_signs)
{
    std::string out;
    for (const char c : text) {
        if (c == '\\') out += "\\e";
        else if (c == '-' && minus_signs) out += "\\-";
        else out += c;
    }
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out = "\\&" + out;
    return out;
}

std::string upper(std::string text)
{
    for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

bool is_heading(const std::string& line) { return !line.empty() && line[0] != ' ' && line.back() == ':'; }

bool is_entry(const std::string& line)
{
    return line.size() > ENTRY_INDENT && line.compare(0, ENTRY_INDENT, "  ") == 0 && line[ENTRY_INDENT] != ' ';
}

// The page, or "" when the usage text does not have its form.
std::string man_page(const std::string& usage, const std::string& version)
{
    std::vector<std::string> lines;
    std::istringstream in(usage);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    if (lines.size() < 2 || lines[0].compare(0, std::string(USAGE_PREFIX).size(), USAGE_PREFIX) != 0) return "";

    std::string what = lines[1];
    if (!what.empty() && what.back() == '.') what.pop_back();
    if (!what.empty()) what[0] = char(std::tolower(static_cast<unsigned char>(what[0])));

    std::string page;
    page += ".\\\" Made by tools/make_man.cpp from the usage text of app/command_line.cpp; do not edit.\n";
    page += ".TH CPC 6 \"\" \"cpc " + version + "\" \"Games\"\n";
    page += ".SH NAME\ncpc \\- " + roff_text(what, false) + "\n";
    page += ".SH SYNOPSIS\n.B cpc\n" + roff_text(trimmed(lines[0].substr(std::string(USAGE_PREFIX).size())), true) + "\n";
    page += ".SH DESCRIPTION\n" + roff_text(lines[1], false) + "\n";
    for (size_t i = 2; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (trimmed(line).empty()) continue;
        if (is_heading(line)) {
            page += ".SH " + roff_text(upper(line.substr(0, line.size() - 1)), false) + "\n";
        } else if (is_entry(line)) {
            const size_t gap = line.find("  ", ENTRY_INDENT);
            const std::string term = line.substr(ENTRY_INDENT, gap == std::string::npos ? std::string::npos : gap - ENTRY_INDENT);
            page += ".TP\n.B " + roff_text(term, true) + "\n";
            if (gap != std::string::npos) page += roff_text(trimmed(line.substr(gap)), false) + "\n";
        } else if (line[0] == ' ') {
            page += roff_text(trimmed(line), false) + "\n";  // the entry goes on
        } else {
            page += ".PP\n" + roff_text(line, false) + "\n";
        }
    }
    return page;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT   (the manual page, e.g. build/cpc.6)\n", argv[0]);
        return 2;
    }
    std::string version = command_line_version();  // "cpc VERSION\n"
    version = trimmed(version.substr(version.find(' ') + 1));
    while (!version.empty() && version.back() == '\n') version.pop_back();
    const std::string page = man_page(command_line_usage, version);
    if (page.empty()) {
        std::fprintf(stderr, "make_man: the usage text does not start with \"%s\"\n", USAGE_PREFIX);
        return 1;
    }
    std::FILE* out = std::fopen(argv[1], "w");
    if (!out) {
        std::fprintf(stderr, "make_man: cannot write %s\n", argv[1]);
        return 1;
    }
    const bool written = std::fwrite(page.data(), 1, page.size(), out) == page.size();
    if (std::fclose(out) != 0 || !written) {
        std::fprintf(stderr, "make_man: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
