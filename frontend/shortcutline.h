// The text of a device shortcut, as the shell's Start menu reads it: the target's
// length in digits, "#", the target (a path, in double quotes when it has spaces)
// and its arguments; trailing line ends and spaces are no part of it. Plain code over
// any string of code units, so that it also builds natively, for the fuzzer.
#pragma once

#include <string>

// PATH and ARGUMENTS of the shortcut TEXT; false for anything else.
template <typename String>
bool ParseShortcutText(String line, String* path, String* arguments) {
    size_t mark = line.find('#');
    if (mark == 0 || mark == String::npos) {
        return false;
    }
    for (size_t i = 0; i < mark; i++) {
        if (line[i] < '0' || line[i] > '9') {
            return false;
        }
    }
    line = line.substr(mark + 1);
    size_t end = line.size();
    while (end > 0 && (line[end - 1] == '\r' || line[end - 1] == '\n' || line[end - 1] == ' ')) {
        end--;
    }
    line.erase(end);
    size_t pathEnd;
    if (!line.empty() && line[0] == '"') {
        pathEnd = line.find('"', 1);
        if (pathEnd == String::npos) {
            return false;
        }
        *path = line.substr(1, pathEnd - 1);
        pathEnd++;
    } else {
        pathEnd = line.find(' ');
        if (pathEnd == String::npos) {
            pathEnd = line.size();
        }
        *path = line.substr(0, pathEnd);
    }
    size_t at = line.find_first_not_of(' ', pathEnd);
    *arguments = at == String::npos ? String() : line.substr(at);
    return !path->empty();
}
