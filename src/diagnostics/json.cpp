// JSON values: construction, ownership and printing.
#include "diagnostics/json.h"

#include <cinttypes>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/assertion.h"
#include "support/hash_table.h"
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
    print_in_pieces(&printer);
    printer_flush(&printer);
}

json_object::json_object() = default;

json_object::~json_object()
{
    if (members_ != nullptr)
        for (json_member &member : *members_) {
            std::free(member.key);
            delete member.node;
        }
    vec_free(members_);
    vec_free(resets_);
}

// The member under KEY in MEMBERS, or null.
static json_member *find_member(vec<json_member> *members, const char *key)
{
    if (members != nullptr)
        for (json_member &member : *members)
            if (std::strcmp(member.key, key) == 0)
                return &member;
    return nullptr;
}

void json_object::set(const char *key, json_node *node)
{
    ORV_ASSERT(key != nullptr);
    ORV_ASSERT(node != nullptr);
    if (json_member *member = find_member(members_, key)) {
        delete member->node;
        member->node = node;
        vec_push(resets_, vec_length(members_));
        return;
    }
    vec_push(members_, json_member{strdup_or_exit(key), node});
}

json_node *json_object::get(const char *key)
{
    ORV_ASSERT(key != nullptr);
    json_member *member = find_member(members_, key);
    return member != nullptr ? member->node : nullptr;
}

// The table whose slots give an object's members their order: a member's
// key and its index.
struct json_slot {
    const char *key;
    uint32_t member;
};

struct json_slot_descriptor {
    using value_type = json_slot;
    using compare_type = const char *;
    static uint32_t hash(const value_type &entry) { return string_hash(entry.key); }
    static bool equal(const value_type &entry, const compare_type &key)
    {
        return std::strcmp(entry.key, key) == 0;
    }
};

// Stores at ORDER the indices of MEMBERS in the order of the slots that a
// table of 13 slots gives them when it is filled with their keys in their
// order, and a key already there is set again wherever RESETS says (which
// may grow the table and so move the keys).
static void member_order(const vec<json_member> *members, const vec<uint32_t> *resets,
                         uint32_t *order)
{
    hash_table<json_slot_descriptor> table;
    hash_table_create(&table, 13, false, true);
    uint32_t reset = 0;
    for (uint32_t i = 0; i <= members->count; i++) {
        // A key set again when I members were there: a look-up that may
        // grow the table first.
        for (; reset < vec_length(resets) && (*resets)[reset] == i; reset++) {
            const char *key = (*members)[0].key;
            hash_table_find_slot_with_hash(&table, key, string_hash(key), true);
        }
        if (i == members->count)
            break;
        const char *key = (*members)[i].key;
        json_slot *slot = hash_table_find_slot_with_hash(&table, key, string_hash(key), true);
        *slot = json_slot{key, i};
    }
    uint32_t next = 0;
    for (uint32_t i = 0; i < table.size; i++)
        if (hash_table_entry_live(table.entries[i]))
            order[next++] = table.entries[i].member;
    hash_table_release(&table);
}

void json_object::print(text_printer *printer) const
{
    printer_put_char(printer, '{');
    uint32_t count = vec_length(members_);
    uint32_t few[16];
    uint32_t *order =
        count <= 16 ? few : static_cast<uint32_t *>(malloc_or_exit(count * sizeof(uint32_t)));
    if (count != 0)
        member_order(members_, resets_, order);
    for (uint32_t i = 0; i < count; i++) {
        const json_member &member = (*members_)[order[i]];
        if (i != 0)
            printer_put_string(printer, ", ");
        print_json_text(printer, member.key);
        printer_put_string(printer, ": ");
        member.node->print(printer);
    }
    if (order != few)
        std::free(order);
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

json_node *json_array::take_last()
{
    return vec_pop(elements_);
}

// The text that may build up before it goes to the stream.
constexpr size_t JSON_STREAM_PIECE = 64 * 1024;

// Prints ELEMENTS as an array; IN_PIECES hands the text to the printer's
// stream whenever a piece has built up.
static void print_elements(const vec<json_node *> *elements, text_printer *printer, bool in_pieces)
{
    printer_put_char(printer, '[');
    for (uint32_t i = 0; i < vec_length(elements); i++) {
        if (i != 0)
            printer_put_string(printer, ", ");
        (*elements)[i]->print(printer);
        if (in_pieces && obstack_object_size(printer->buffer->current) >= JSON_STREAM_PIECE)
            printer_drain_to_stream(printer);
    }
    printer_put_char(printer, ']');
}

void json_array::print(text_printer *printer) const
{
    print_elements(elements_, printer, false);
}

void json_array::print_in_pieces(text_printer *printer) const
{
    print_elements(elements_, printer, true);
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

json_printed::json_printed(const json_node &node, text_printer *printer) : kind_(node.node_kind())
{
    ORV_ASSERT(obstack_object_size(printer->buffer->current) == 0);
    node.print(printer);
    length_ = obstack_object_size(printer->buffer->current);
    text_ = static_cast<char *>(malloc_or_exit(length_));
    std::memcpy(text_, obstack_base(printer->buffer->current), length_);
    printer_clear_text(printer);
}

json_printed::~json_printed()
{
    std::free(text_);
}

void json_printed::print(text_printer *printer) const
{
    printer_append_range(printer, text_, text_ + length_);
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
