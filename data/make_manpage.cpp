// Writes zelvora-cli's manual page (roff, man macros) from the text of its
// --help, so the page and the program can never tell different stories.
//
//   zv_make_manpage OUTPUT VERSION DATE
//
// The help text's shape becomes the page's: its first line ("zelvora-cli:
// what it does") the NAME; a line "Heading:" followed by indented lines a
// section whose lines keep their layout; a paragraph at the margin running
// text, or a section of its own when it starts with a known title ("Exit
// codes:").
#include "app/cli_request.h"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Section names of a manual page for the help text's own titles.
struct TSectionName {
  const char *Title;
  const char *Section;
};
constexpr TSectionName SectionNames[] = {
    {"Usage", "SYNOPSIS"},
    {"Options", "OPTIONS"},
    {"Exit codes", "EXIT STATUS"},
    {"Example", "EXAMPLES"},
    {"Examples", "EXAMPLES"},
};

// The manual section for a title, or empty when it has none.
std::string SectionFor(const std::string &ATitle) {
  for (const TSectionName &n : SectionNames)
    if (ATitle == n.Title || ATitle.rfind(std::string(n.Title) + " ", 0) == 0)
      return n.Section;
  return {};
}

// Text as roff shows it literally: backslashes escaped, every hyphen a
// minus (so options can be copied), a leading control character defused.
std::string Escaped(const std::string &AText) {
  std::string out;
  for (char c : AText) {
    if (c == '\\')
      out += "\\e";
    else if (c == '-')
      out += "\\-";
    else
      out += c;
  }
  if (!out.empty() && (out[0] == '.' || out[0] == '\''))
    out.insert(0, "\\&");
  return out;
}

size_t Indent(const std::string &ALine) {
  const size_t at = ALine.find_first_not_of(' ');
  return at == std::string::npos ? ALine.size() : at;
}

std::string Upper(std::string AText) {
  for (char &c : AText)
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
  return AText;
}

std::string ManPage(const std::string &AUsage, const std::string &AVersion, const std::string &ADate) {
  std::vector<std::string> lines;
  std::istringstream in(AUsage);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);

  std::string page = ".TH ZELVORA\\-CLI 1 \"" + ADate + "\" \"zelvora\\-cli " + Escaped(AVersion) +
                     "\" \"User Commands\"\n";
  size_t i = 0;
  // NAME: "zelvora-cli: converts ..." reads "zelvora-cli - converts ...".
  if (!lines.empty()) {
    const std::string &first = lines[i++];
    const size_t colon = first.find(": ");
    page += ".SH NAME\n";
    page += colon == std::string::npos
                ? Escaped(first) + "\n"
                : Escaped(first.substr(0, colon)) + " \\- " + Escaped(first.substr(colon + 2)) + "\n";
  }
  bool inDescription = false;
  while (i < lines.size()) {
    if (lines[i].empty()) {
      ++i;
      continue;
    }
    // One paragraph: the lines up to the next blank one.
    std::vector<std::string> block;
    while (i < lines.size() && !lines[i].empty())
      block.push_back(lines[i++]);
    const std::string &head = block.front();
    const bool heading = Indent(head) == 0 && head.back() == ':' && block.size() > 1;
    if (heading) {
      const std::string title = head.substr(0, head.size() - 1);
      std::string section = SectionFor(title);
      page += ".SH " + Escaped(section.empty() ? Upper(title) : section) + "\n";
      // "Options of convert" says more than its section's name.
      if (!section.empty() && Upper(title) != section)
        page += ".PP\n" + Escaped(head) + "\n";
      // The indented lines keep their layout, less the common indent.
      size_t common = std::string::npos;
      for (size_t k = 1; k < block.size(); ++k)
        common = std::min(common, Indent(block[k]));
      page += ".PP\n.nf\n";
      for (size_t k = 1; k < block.size(); ++k)
        page += Escaped(block[k].substr(common)) + "\n";
      page += ".fi\n";
      inDescription = false;
      continue;
    }
    const size_t colon = head.find(':');
    const std::string section = colon == std::string::npos ? std::string() : SectionFor(head.substr(0, colon));
    if (!section.empty()) {
      page += ".SH " + Escaped(section) + "\n";
      inDescription = false;
    } else if (!inDescription) {
      page += ".SH DESCRIPTION\n";
      inDescription = true;
    }
    page += ".PP\n";
    for (const std::string &line : block)
      page += Escaped(line.substr(Indent(line))) + "\n";
  }
  return page;
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: zv_make_manpage OUTPUT VERSION DATE\n");
    return 2;
  }
  const std::string page = ManPage(UsageText(), argv[2], argv[3]);
  FILE *out = std::fopen(argv[1], "wb");
  if (!out || std::fwrite(page.data(), 1, page.size(), out) != page.size() || std::fclose(out) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
