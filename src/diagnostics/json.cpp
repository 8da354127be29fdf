// JSON values: construction, ownership and printing.
#include "diagnostics/json.h"

#include <cinttypes>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/assertion.h"
#include "support/hashing.h"
#include "support/xalloc.h"

namespace orv {

// A JSON string literal: quote, backslash and the control characters
// escaped, well-formed UTF-8 characters as they are, and each byte that is
// not part of one as U+FFFD, so that the document is valid UTF-8 whatever
// bytes a message or a file name holds.
static void print_json_text(text_printer *printer, const char *text)
{
    static const char hex_digits[] = "0123456789abcdef";
    printer_put_char(printer, '"');
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p != 0; p++) {
        if (*p >= 0x80) {
            uint32_t code_point;
            int length =
                decode_utf8_char(p, strnlen(reinterpret_cast<const char *>(p), 6), &code_point);
            if (length >= 2 && length <= 4 && code_point <= 0x10FFFF) {
                printer_append_range(printer, reinterpret_cast<const char *>(p),
                                     reinterpret_cast<const char *>(p) + length);
                p += length - 1;
            } else {
                printer_put_string(printer, "\\ufffd");
            }
            continue;
        }
        switch (*p) {
        case '"':
            printer_put_string(printer, "\\\"");
            break;
        case '\\':
            printer_put_string(printer, "\\\\");
            break;
        case '\b':
            printer_put_string(printer, "\\b");
            break;
        case '\f':
            printer_put_string(printer, "\\f");
            break;
        case '\n':
            printer_put_string(printer, "\\n");
            break;
        case '\r':
            printer_put_string(printer, "\\r");
            break;
        case '\t':
            printer_put_string(printer, "\\t");
            break;
        default:
            if (*p < 0x20) {
                printer_put_string(printer, "\\u00");
                printer_put_char(printer, hex_digits[*p >> 4]);
                printer_put_char(printer, hex_digits[*p & 0xf]);
            } else {
                printer_put_char(printer, *p);
            }
            break;
        }
    }
    printer_put_char(printer, '"');
}

void json_node::write_to_stream(std::FILE *stream) const
{
    text_printer printer(0);
    printer.buffer->stream = stream;
    print(&printer);
    printer_flush(&printer);
}

uint32_t json_member_descriptor::hash(const value_type &entry)
{
    return string_hash(entry.key);
}

bool json_member_descriptor::equal(const value_type &entry, const compare_type &key)
{
    return std::strcmp(entry.key, key) == 0;
}

json_object::json_object()
{
    hash_table_create(&map_, 13, false, true);
}

json_object::~json_object()
{
    for (uint32_t i = 0; i < map_.size; i++) {
        json_member &member = map_.entries[i];
        if (!hash_table_entry_live(member))
            continue;
        std::free(member.key);
        delete member.node;
    }
    hash_table_release(&map_);
}

void json_object::set(const char *key, json_node *node)
{
    ORV_ASSERT(key != nullptr);
    ORV_ASSERT(node != nullptr);
    json_member *member = hash_table_find_slot_with_hash(&map_, key, string_hash(key), true);
    if (member->key != nullptr) {
        delete member->node;
    } else {
        member->key = strdup_or_exit(key);
    }
    member->node = node;
}

json_node *json_object::get(const char *key)
{
    ORV_ASSERT(key != nullptr);
    json_member *member = hash_table_find_with_hash(&map_, key, string_hash(key));
    return member != nullptr ? member->node : nullptr;
}

void json_object::print(text_printer *printer) const
{
    printer_put_char(printer, '{');
    bool first = true;
    for (uint32_t i = 0; i < map_.size; i++) {
        const json_member &member = map_.entries[i];
        if (!hash_table_entry_live(member))
            continue;
        if (!first)
            printer_put_string(printer, ", ");
        first = false;
        print_json_text(printer, member.key);
        printer_put_string(printer, ": ");
        member.node->print(printer);
    }
    printer_put_char(printer, '}');
}

json_array::~json_array()
{
    if (elements_ != nullptr)
        for (json_node *element : *elements_)
            delete element;
    vec_free(elements_);
}

void json_array::append(json_node *node)
{
    ORV_ASSERT(node != nullptr);
    vec_push(elements_, node);
}

void json_array::print(text_printer *printer) const
{
    printer_put_char(printer, '[');
    for (uint32_t i = 0; i < vec_length(elements_); i++) {
        if (i != 0)
            printer_put_string(printer, ", ");
        (*elements_)[i]->print(printer);
    }
    printer_put_char(printer, ']');
}

void json_integer::print(text_printer *printer) const
{
    char text[16];
    std::snprintf(text, sizeof text, "%" PRId32, value_);
    printer_put_string(printer, text);
}

// As "%g" prints in the C locale (six significant digits, '.' as the decimal
// point) whatever the current locale; JSON has no infinities or NaNs, so
// those print as null.
void json_float::print(text_printer *printer) const
{
    if (!std::isfinite(value_)) {
        printer_put_string(printer, "null");
        return;
    }
    // The C library's "%g", with the locale's decimal point (the only
    // locale-dependent part of it) put back to '.'. (The C++ library's
    // to_chars would bring its exception support into every program.)
    char text[64];
    std::snprintf(text, sizeof text, "%.6g", value_);
    const char *point = std::localeconv()->decimal_point;
    size_t length = std::strlen(point);
    char *found = length != 0 && std::strcmp(point, ".") != 0 ? std::strstr(text, point) : nullptr;
    if (found != nullptr) {
        *found = '.';
        std::memmove(found + 1, found + length, std::strlen(found + length) + 1);
    }
    printer_put_string(printer, text);
}

json_string::json_string(const char *text)
{
    ORV_ASSERT_IN(text != nullptr, "string");
    text_ = strdup_or_exit(text);
}

json_string::~json_string()
{
    std::free(text_);
}

void json_string::print(text_printer *printer) const
{
    print_json_text(printer, text_);
}

void json_literal::print(text_printer *printer) const
{
    switch (kind_) {
    case JSON_TRUE:
        printer_put_string(printer, "true");
        break;
    case JSON_FALSE:
        printer_put_string(printer, "false");
        break;
    case JSON_NULL:
        printer_put_string(printer, "null");
        break;
    default:
        ORV_ASSERT(false);
    }
}

}  // namespace orv
