// The shell's reading of a device shortcut's text of any code units: a target only
// for digits, "#" and a path, and what it reads, written back as a shortcut, reads
// the same again.
#include <string>

#include "fuzzcheck.h"
#include "shortcutline.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::u16string text;
    for (size_t at = 0; at + 1 < size; at += 2) {
        text += (char16_t)(data[at] | data[at + 1] << 8);
    }
    std::u16string path = u"unchanged", arguments;
    if (!ParseShortcutText(text, &path, &arguments)) {
        return 0;
    }
    size_t mark = text.find(u'#');
    FUZZ_CHECK(mark != 0 && mark != std::u16string::npos);
    FUZZ_CHECK(!path.empty());
    FUZZ_CHECK(arguments.empty() || arguments[0] != u' ');
    char16_t last = arguments.empty() ? u'x' : arguments.back();
    FUZZ_CHECK(last != u' ' && last != u'\r' && last != u'\n');
    // A path with a quote was written without quotes: it has no space then.
    bool quoted = path.find(u'"') == std::u16string::npos;
    FUZZ_CHECK(quoted || (path.find(u' ') == std::u16string::npos && path[0] != u'"'));
    std::u16string again = std::u16string(u"12#") + (quoted ? u"\"" + path + u"\"" : path) +
                           (arguments.empty() ? u"" : u" " + arguments) + u"\r\n";
    std::u16string path2, arguments2;
    FUZZ_CHECK(ParseShortcutText(again, &path2, &arguments2));
    FUZZ_CHECK(path2 == path && arguments2 == arguments);
    return 0;
}
