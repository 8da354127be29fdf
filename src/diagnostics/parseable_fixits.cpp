/*
 * Prints fix-it hints as lines a tool can parse. print_parseable_fixits resolves each hint's start
 * and next location and writes them with the file and the replacement text, both quoted by
 * print_escaped_string.
 */
#include "diagnostics/parseable_fixits.h"

#include "diagnostics/format.h"
#include "diagnostics/location_expand.h"
#include "support/assertion.h"
#include "support/chartab.h"

namespace orv {

void print_escaped_string(text_printer *printer, const char *text)
{
    ORV_ASSERT_IN(printer != nullptr && text != nullptr, "print_escaped_string");
    printer_put_char(printer, '"');
    // Reading bytes as unsigned char keeps values above 127 positive for the printable check and
    // the octal digits.
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p != '\0'; p++) {
        switch (*p) {
        case '\\':
            printer_put_string(printer, "\\\\");
            break;
        case '"':
            printer_put_string(printer, "\\\"");
            break;
        case '\t':
            printer_put_string(printer, "\\t");
            break;
        case '\n':
            printer_put_string(printer, "\\n");
            break;
        default:
            if (char_is_printable(*p)) {
                printer_put_char(printer, *p);
            } else {
                printer_put_char(printer, '\\');
                // The three octal digits go from the top down: byte 27 becomes \033, since 27 = 0
                // * 64 + 3 * 8 + 3.
                printer_put_char(printer, '0' + ((*p >> 6) & 7));
                printer_put_char(printer, '0' + ((*p >> 3) & 7));
                printer_put_char(printer, '0' + (*p & 7));
            }
            break;
        }
    }
    printer_put_char(printer, '"');
}

void print_parseable_fixits(text_printer *printer, annotated_location *location)
{
    ORV_ASSERT_IN(printer != nullptr && location != nullptr, "print_parseable_fixits");
    // The prefix is taken out and restored afterwards, so each line starts with "fix-it:" and the
    // printer keeps its prefix.
    char *saved_prefix = printer_take_prefix(printer);
    printer_set_prefix(printer, nullptr);
    for (unsigned i = 0; i < location->fixit_count(); i++) {
        const fixit_edit *edit = location->fixit_at(i);
        // resolve_location reports macro locations at their expansion point.
        location_parts start = resolve_location(edit->start);
        location_parts next = resolve_location(edit->next);
        printer_put_string(printer, "fix-it:");
        print_escaped_string(printer, start.file);
        printer_printf(printer, ":{%i:%i-%i:%i}:", start.line, start.column, next.line,
                       next.column);
        print_escaped_string(printer, edit->text);
        printer_newline(printer);
    }
    printer_set_prefix(printer, saved_prefix);
}

}  // namespace orv
