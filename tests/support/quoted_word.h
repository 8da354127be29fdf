// A word as the driver's -### echo and the stand-ins' log write it: bare when
// it is not empty and holds only letters, digits and the characters BARE,
// else in double quotes with '"', '\\' and '$' escaped by '\\'. Tests expect
// their scratch folder's paths so, since TMPDIR may hold a blank.
#pragma once

#include <string>

namespace orv::test {

inline std::string quoted_word(const std::string &word, const std::string &bare)
{
    const std::string plain =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789" + bare;
    if (!word.empty() && word.find_first_not_of(plain) == std::string::npos)
        return word;
    std::string quoted = "\"";
    for (char c : word)
        quoted += (c == '"' || c == '\\' || c == '$' ? "\\" : "") + std::string(1, c);
    return quoted + "\"";
}

}  // namespace orv::test
