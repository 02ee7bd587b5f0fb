// Writes cellstore.1 from the tables that --help prints, so that the two cannot drift.
// Usage: cellstore_manpage > cellstore.1
#include <stdio.h>
#include <string.h>

#include <string>

#include "cellstore.h"

#ifndef CELLSTORE_VERSION
// Used when the build defines no version of its own; it ends up in the page's title line.
#define CELLSTORE_VERSION "1.0"
#endif
// CELLSTORE_DATE, the page's date ("YYYY-MM-DD"), comes from the build: the day of the
// last change to cellstore's sources.

// TEXT for roff: backslashes and minus signs escaped, a leading dot or quote kept text.
static std::string Roff(const std::string& text) {
    std::string out;
    for (char c : text) {
        // A bare backslash would start a roff escape, and a bare minus may be set as a hyphen,
        // which spoils options copied from the page.
        if (c == '\\') {
            out += "\\e";
        } else if (c == '-') {
            out += "\\-";
        } else {
            out += c;
        }
    }
    // A dot or an apostrophe in the first column marks a roff request, and the line would vanish
    // from the page. The zero-width \& in front prevents that: .lnk becomes \&.lnk. Only the start
    // of TEXT is looked at, which is why multi-line texts are mostly passed row by row.
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) {
        out = "\\&" + out;
    }
    return out;
}

// A line of filled text, parted at spaces into input lines of at most 80 bytes (the
// formatter fills them again; longer ones are a fault to man page linters).
static void PutFilled(const std::string& line, FILE* out) {
    size_t start = 0;
    while (line.size() - start > 80) {
        size_t space = line.rfind(' ', start + 80);
        if (space == std::string::npos || space <= start) {
            break;
        }
        std::string piece = line.substr(start, space - start);
        fprintf(out, "%s%s\n", piece[0] == '.' || piece[0] == '\'' ? "\\&" : "", piece.c_str());
        start = space + 1;
    }
    std::string rest = line.substr(start);
    fprintf(out, "%s%s\n", start > 0 && (rest[0] == '.' || rest[0] == '\'') ? "\\&" : "",
            rest.c_str());
}

// The help's lines: a blank line parts paragraphs, indented lines stand as they are
// (examples and lists), the others are filled by the formatter.
static void Paragraphs(const char* text, FILE* out) {
    bool verbatim = false;
    for (const char* line = text; *line;) {
        const char* end = strchr(line, '\n');
        std::string row(line, end ? (size_t)(end - line) : strlen(line));
        line += row.size() + (end ? 1 : 0);
        bool indented = row.compare(0, 2, "  ") == 0;
        if (indented != verbatim) {
            fputs(indented ? ".nf\n" : ".fi\n", out);
            verbatim = indented;
        }
        if (row.empty()) {
            fputs(verbatim ? "\n" : ".PP\n", out);
        } else if (verbatim) {
            fprintf(out, "%s\n", Roff(row).c_str());
        } else {
            PutFilled(Roff(row), out);
        }
    }
    if (verbatim) {
        fputs(".fi\n", out);
    }
}

// The font escapes are added around pieces that have been through Roff; putting the whole result
// through it would escape them too. Letter x, name abc and argument N give \fB\-x\fR \fIN\fR,
// \fB\-\-abc\fR \fIN\fR.
static std::string Flags(const OptionEntry& option) {
    std::string flags;
    if (option.letter) {
        flags += std::string("\\fB\\-") + option.letter + "\\fR";
        if (option.argument) {
            flags += std::string(" \\fI") + Roff(option.argument) + "\\fR";
        }
        flags += ", ";
    }
    flags += std::string("\\fB\\-\\-") + Roff(option.name) + "\\fR";
    if (option.argument) {
        flags += std::string(" \\fI") + Roff(option.argument) + "\\fR";
    }
    return flags;
}

int main() {
    FILE* out = stdout;
    fprintf(out, ".TH CELLSTORE 1 %s \"cellstore %s\" \"User Commands\"\n", CELLSTORE_DATE,
            CELLSTORE_VERSION);
    fprintf(out, ".SH NAME\ncellstore \\- %s\n", Roff(ProgramSummary).c_str());
    fputs(".SH SYNOPSIS\n.nf\n", out);
    for (size_t i = 0; i < CommandCount; ++i) {
        // The synopsis's further lines under its first option, as in --help.
        std::string lead = std::string("cellstore [-d DIR] ") + Commands[i].name + " ";
        std::string synopsis;
        for (const char* c = Commands[i].synopsis; *c; ++c) {
            synopsis += *c == '\n' ? "\n" + std::string(lead.size(), ' ') : std::string(1, *c);
        }
        fprintf(out, "\\fBcellstore\\fR [\\fB\\-d\\fR \\fIDIR\\fR] \\fB%s\\fR %s\n",
                Roff(Commands[i].name).c_str(), Roff(synopsis).c_str());
    }
    fputs("\\fBcellstore\\fR \\fB\\-\\-version\\fR\n.fi\n", out);
    fputs(".SH DESCRIPTION\n", out);
    Paragraphs(ProgramDescription, out);
    fputs(".SH COMMANDS\n", out);
    for (size_t i = 0; i < CommandCount; ++i) {
        const CommandEntry& command = Commands[i];
        fprintf(out, ".SS %s\n", Roff(command.name).c_str());
        Paragraphs(command.help, out);
        for (size_t o = 0; o < OptionCount; ++o) {
            if (Options[o].takenBy & command.options) {
                fprintf(out, ".TP\n%s\n", Flags(Options[o]).c_str());
                Paragraphs(Options[o].help, out);
            }
        }
    }
    fputs(".SH OPTIONS\nOf every command, anywhere on the line:\n", out);
    for (size_t o = 0; o < OptionCount; ++o) {
        if (Options[o].takenBy == 0) {
            fprintf(out, ".TP\n%s\n", Flags(Options[o]).c_str());
            Paragraphs(Options[o].help, out);
        }
    }
    fputs(".SH \"EXIT STATUS\"\n.nf\n", out);
    fputs(Roff(ExitStatusText).c_str(), out);
    fputs(".fi\n.SH EXAMPLES\n.nf\n", out);
    for (const char* line = ExamplesText; *line;) {
        const char* end = strchr(line, '\n');
        std::string row(line, end ? (size_t)(end - line) : strlen(line));
        line += row.size() + (end ? 1 : 0);
        fprintf(out, "%s\n", Roff(row).c_str());
    }
    fputs(
        ".fi\n.SH \"SEE ALSO\"\nThe README of Harnel and skarn: how to open the workbook and "
        "the CSV files\nin LibreOffice, Gnumeric, Excel and pandas.\n",
        out);
    return ferror(out) ? 1 : 0;
}
