// A name written into a shell command as one word, whatever it holds: it is
// put in single quotes, each '\'' in it written as '\''. Tests quote their
// scratch folder's paths so, since TMPDIR may hold a blank.
#pragma once

#include <string>

namespace orv::test {

inline std::string shell_word(const std::string &name)
{
    std::string word = "'";
    for (char c : name)
        word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return word + "'";
}

}  // namespace orv::test
