// A strict reader of one JSON document (RFC 8259) held in bytes, for the
// targets whose output is JSON: well-formed UTF-8, no raw control
// characters, every escape and number well formed.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

namespace orv::fuzz {

// Reads by recursive descent over [p_, end_): each method starts at p_, moves it past what it
// accepts and returns false at the first byte that breaks the grammar. Only pointers into the
// string are kept, so the string must outlive the checker.
class json_checker {
public:
    explicit json_checker(const std::string &text) : p_(text.data()), end_(p_ + text.size()) {}

    // One value, then only blanks to the end; "1 2" fails because p_ stops at '2'.
    bool document() { return value(0) && (skip_blanks(), p_ == end_); }

private:
    void skip_blanks()
    {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r'))
            p_++;
    }

    bool literal(const char *word)
    {
        // end_ is checked before each byte is read, so "tru" at the end of the text fails without
        // reading past it.
        for (; *word != '\0'; word++, p_++)
            if (p_ == end_ || *p_ != *word)
                return false;
        return true;
    }

    bool digits()
    {
        const char *start = p_;
        while (p_ != end_ && *p_ >= '0' && *p_ <= '9')
            p_++;
        return p_ != start;
    }

    bool number()
    {
        if (p_ != end_ && *p_ == '-')
            p_++;
        // A leading zero takes no further digits: for "012" this accepts "0" and leaves p_ at '1',
        // which the caller then rejects.
        if (p_ != end_ && *p_ == '0')
            p_++;
        else if (!digits())
            return false;
        // A '.' needs at least one digit after it, so "1." fails.
        if (p_ != end_ && *p_ == '.' && (++p_, !digits()))
            return false;
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            p_++;
            if (p_ != end_ && (*p_ == '+' || *p_ == '-'))
                p_++;
            return digits();
        }
        return true;
    }

    // One UTF-8 character of two to four bytes: shortest form, no
    // surrogates, at most U+10FFFF.
    bool utf8_character()
    {
        unsigned char lead = static_cast<unsigned char>(*p_);
        // Continuation bytes (0x80 to 0xBF) give length 0 and fail; a lead above 0xF4 could only
        // start a character above U+10FFFF.
        int length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
        if (length == 0 || lead > 0xF4 || end_ - p_ < length)
            return false;
        // Keeps the lead's payload bits: for lead 0xE2 (length 3), 0x7F >> 3 is 0x0F, so c starts
        // at 0x2.
        uint32_t c = lead & (0x7F >> length);
        for (int i = 1; i < length; i++) {
            unsigned char next = static_cast<unsigned char>(p_[i]);
            if ((next & 0xC0) != 0x80)
                return false;
            c = (c << 6) | (next & 0x3F);
        }
        static const uint32_t shortest[5] = {0, 0, 0x80, 0x800, 0x10000};
        // Overlong forms are rejected here: C0 80 decodes to 0, below shortest[2] = 0x80.
        if (c < shortest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return false;
        p_ += length;
        return true;
    }

    bool string()
    {
        if (p_ == end_ || *p_ != '"')
            return false;
        p_++;
        while (p_ != end_ && *p_ != '"') {
            unsigned char c = static_cast<unsigned char>(*p_);
            // Raw control characters are never allowed inside a string.
            if (c < 0x20)
                return false;
            if (c >= 0x80) {
                if (!utf8_character())
                    return false;
                continue;
            }
            p_++;
            if (c != '\\')
                continue;
            if (p_ == end_)
                return false;
            char escape = *p_++;
            if (escape == 'u') {
                for (int i = 0; i < 4; i++, p_++)
                    if (p_ == end_ || std::strchr("0123456789abcdefABCDEF", *p_) == nullptr ||
                        *p_ == '\0')
                        return false;
            } else if (std::strchr("\"\\/bfnrt", escape) == nullptr || escape == '\0') {
                return false;
            }
        }
        if (p_ == end_)
            return false;
        p_++;
        return true;
    }

    bool value(int depth)
    {
        // Nesting deeper than 64 fails, which bounds the recursion.
        if (depth > 64)
            return false;
        skip_blanks();
        if (p_ == end_)
            return false;
        switch (*p_) {
        case '{':
            return members(depth, '}');
        case '[':
            return members(depth, ']');
        case '"':
            return string();
        case 't':
            return literal("true");
        case 'f':
            return literal("false");
        case 'n':
            return literal("null");
        default:
            // Any other byte goes to number(), which fails if it cannot start one.
            return number();
        }
    }

    bool members(int depth, char close)
    {
        // Skips the opening bracket that value() has already seen.
        p_++;
        skip_blanks();
        if (p_ != end_ && *p_ == close)
            return ++p_, true;
        for (;;) {
            // An object needs a string key and a ':' before each value; an array takes bare
            // values.
            if (close == '}') {
                skip_blanks();
                if (!string())
                    return false;
                skip_blanks();
                if (p_ == end_ || *p_++ != ':')
                    return false;
            }
            if (!value(depth + 1))
                return false;
            skip_blanks();
            if (p_ == end_)
                return false;
            char c = *p_++;
            if (c == close)
                return true;
            // A trailing comma fails: in "[1,]" the next value() reaches ']' and number() rejects
            // it.
            if (c != ',')
                return false;
        }
    }

    const char *p_;
    const char *end_;
};

}  // namespace orv::fuzz
