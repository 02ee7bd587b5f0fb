// Writes cellstore's bash completion from the tables that --help prints, so that the
// two cannot drift: the commands, each one's options and the words of their values.
// Usage: cellstore_completion > cellstore
#include <stdio.h>
#include <string.h>

#include <set>
#include <string>

#include "cellstore.h"

// The long and short spellings of OPTION: "--format", "-o --output".
static std::string Spellings(const OptionEntry& option) {
    std::string words = std::string("--") + option.name;
    if (option.letter) {
        words = std::string("-") + option.letter + " " + words;
    }
    return words;
}

int main() {
    FILE* out = stdout;
    fputs(
        "# bash completion for cellstore, made from its command and option tables.\n"
        "# Installed into the bash-completion folder; or: source this file.\n",
        out);
    std::string commands;
    for (size_t i = 0; i < CommandCount; ++i) {
        commands += std::string(i ? " " : "") + Commands[i].name;
    }
    // The lists are printed between single quotes, so no name or value word in the tables may hold
    // a single quote: it would end the shell string early.
    fprintf(out, "_cellstore_commands='%s'\n", commands.c_str());

    // One pass over the options fills both lists. common takes those with no command bits, valued
    // those followed by an argument, whose next word the script must skip when it looks for the
    // command.
    std::string common, valued;
    std::set<std::string> seen;
    // The -g matters when the script is sourced from inside a function, as bash-completion does: a
    // plain declare would make the table local and lose it on return.
    fputs("declare -gA _cellstore_values=(\n", out);
    for (size_t o = 0; o < OptionCount; ++o) {
        const OptionEntry& option = Options[o];
        // The first row of a name decides whether it is common, whether it takes a value and which
        // words are offered; a later row with the same name adds nothing here.
        if (!seen.insert(option.name).second) {
            continue;  // --from N and --from DATE: one option
        }
        if (option.takenBy == 0) {
            common += (common.empty() ? "" : " ") + Spellings(option);
        }
        if (option.argument) {
            valued += (valued.empty() ? "" : " ") + Spellings(option);
        }
        if (option.values) {
            fprintf(out, "    [--%s]='%s'\n", option.name, option.values);
        }
    }
    fputs(")\n", out);
    // The blanks inside the quotes of _cellstore_valued let the script search for a whole word
    // with a blank on either side; without them the first and last spellings would not match.
    fprintf(out, "_cellstore_common='%s'\n_cellstore_valued=' %s '\n", common.c_str(),
            valued.c_str());

    fputs("declare -gA _cellstore_options=(\n", out);
    for (size_t i = 0; i < CommandCount; ++i) {
        std::string words;
        std::set<std::string> taken;
        for (size_t o = 0; o < OptionCount; ++o) {
            // The bit test comes first, so a row meant for other commands does not use up the name
            // in taken. Rows with takenBy 0 cannot pass it; the script adds _cellstore_common to
            // these words itself.
            if ((Options[o].takenBy & Commands[i].options) &&
                taken.insert(Options[o].name).second) {
                words += (words.empty() ? "" : " ") + Spellings(Options[o]);
            }
        }
        fprintf(out, "    [%s]='%s'\n", Commands[i].name, words.c_str());
    }
    fputs(")\n", out);

    // The function works from option, value and prefix. For --format=x they become --format, x and
    // --format=, and the prefix goes back in front of the matches because the whole word is
    // replaced. When bash has split the word at "=", the option is found two words back. An empty
    // option means that no value is being typed, so options or command names are offered instead.
    fputs(R"(
_cellstore() {
    local cur="${COMP_WORDS[COMP_CWORD]}" prev="" command="" i word
    [ "$COMP_CWORD" -gt 0 ] && prev="${COMP_WORDS[COMP_CWORD - 1]}"
    # The command: the first word that is neither an option nor an option's value.
    for ((i = 1; i < COMP_CWORD; i++)); do
        word="${COMP_WORDS[i]}"
        if [[ "$word" == -* ]]; then
            [[ "$_cellstore_valued" == *" $word "* ]] && ((i++))
            continue
        fi
        command="$word"
        break
    done
    local option="$prev" value="$cur" prefix=""
    if [[ "$cur" == --*=* ]]; then
        option="${cur%%=*}" value="${cur#*=}" prefix="${cur%%=*}="
    elif [ "$prev" = "=" ] && [ "$COMP_CWORD" -gt 1 ]; then
        option="${COMP_WORDS[COMP_CWORD - 2]}"  # "=" is a word of its own to bash
    elif [ "$cur" = "=" ] && [ "$COMP_CWORD" -gt 0 ]; then
        option="$prev" value=""
    elif [[ "$_cellstore_valued" != *" $prev "* ]]; then
        option=""
    fi
    if [ -n "$option" ]; then
        case "$option" in
            -d | --dir)
                compopt -o filenames 2>/dev/null
                mapfile -t COMPREPLY < <(compgen -d -- "$value")
                ;;
            -o | --output)
                compopt -o filenames 2>/dev/null
                mapfile -t COMPREPLY < <(compgen -f -- "$value")
                ;;
            *) mapfile -t COMPREPLY < <(compgen -W "${_cellstore_values[$option]:-}" -- "$value") ;;
        esac
        [ -z "$prefix" ] || COMPREPLY=("${COMPREPLY[@]/#/$prefix}")
        return 0
    fi
    if [[ "$cur" == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$_cellstore_common ${command:+${_cellstore_options[$command]:-}}" -- "$cur")
    elif [ -z "$command" ] || [ "$command" = help ]; then
        mapfile -t COMPREPLY < <(compgen -W "$_cellstore_commands" -- "$cur")
    fi
    return 0
}
complete -F _cellstore cellstore
)",
          out);
    return ferror(out) ? 1 : 0;
}
