// A unit's line program (versions 2 to 5): the header with its directory
// and file tables, then the opcodes, turned into rows sorted by address.
// Version 5 numbers files and directories from 0: number n is entry n of
// its table.
#include <cstring>

#include "walkback/dwarf.h"

namespace orv {

namespace {

// Context passed to every helper; HEADER is filled by read_line_header and then read by the opcode
// loop.
struct line_reader {
    walkback_state *state;
    debug_module *module;
    cu_record *unit;
    line_program_header *header;
    walkback_error_fn error_fn;
    void *data;
};

}  // namespace

int dwarf_name_is_absolute(const char *name)
{
    // A name is absolute when it starts with a slash or backslash, or has a colon second, as in
    // "C:x". An empty name reads only its terminator.
    return name[0] == '/' || name[0] == '\\' || (name[0] != '\0' && name[1] == ':');
}

// Appends TEXT to a vector of texts.
static int push_text(const line_reader *reader, walkback_growbuf *vector, const char *text)
{
    // Only the pointer is stored, so the text must outlive the vector.
    const char **slot = static_cast<const char **>(growbuf_reserve(
        reader->state, sizeof(const char *), reader->error_fn, reader->data, vector));
    if (slot == nullptr)
        return 0;
    *slot = text;
    return 1;
}

// NAME joined with DIRECTORY unless NAME is absolute or DIRECTORY is null.
static const char *file_in_directory(const line_reader *reader, const char *directory,
                                     const char *name)
{
    // A null directory, such as a missing comp_dir, leaves the name as it stands.
    if (directory == nullptr || dwarf_name_is_absolute(name))
        return name;
    return walkback_join_path(reader->state, directory, name, reader->error_fn, reader->data);
}

// The directory and file tables of versions 2 to 4. Directory 0 is the
// unit's compilation directory, file n >= 1 is entry n - 1.
static int read_v4_tables(const line_reader *reader, debug_cursor *cursor,
                          walkback_growbuf *directories, walkback_growbuf *files)
{
    if (!push_text(reader, directories, reader->unit->comp_dir))
        return 0;
    // The directory list ends at an empty string.
    for (;;) {
        const char *text = cursor_string(cursor);
        if (text == nullptr)
            return 0;
        if (text[0] == '\0')
            break;
        if (!push_text(reader, directories, text))
            return 0;
    }
    const char **directory = static_cast<const char **>(directories->base);
    size_t directory_count = directories->used / sizeof(const char *);
    for (;;) {
        const char *name = cursor_string(cursor);
        if (name == nullptr)
            return 0;
        if (name[0] == '\0')
            return 1;
        // After the directory index, two more numbers per entry are read and ignored.
        uint64_t index = cursor_uleb(cursor);
        cursor_uleb(cursor);
        cursor_uleb(cursor);
        if (cursor->failed)
            return 0;
        const char *full = name;
        if (!dwarf_name_is_absolute(name)) {
            // The index is checked only for relative names, since absolute ones are never joined.
            if (index >= directory_count) {
                cursor_error(cursor, "invalid directory index in line number program header");
                return 0;
            }
            full = file_in_directory(reader, directory[index], name);
        }
        if (full == nullptr || !push_text(reader, files, full))
            return 0;
    }
}

// One version-5 directory or file table: entry formats, then entries. Each
// entry gives its path; a file entry's relative path is joined with the
// directory it names.
static int read_entry_format_table(const line_reader *reader, debug_cursor *cursor,
                                   const walkback_growbuf *directories, walkback_growbuf *result)
{
    cu_record *unit = reader->unit;
    // FORMATS keeps the start of the format list so each entry can read its content and form pairs
    // again, while CURSOR passes over them once.
    debug_cursor formats = *cursor;
    unsigned format_count = cursor_u8(cursor);
    for (unsigned i = 0; i < format_count; i++) {
        cursor_uleb(cursor);
        cursor_uleb(cursor);
    }
    uint64_t entry_count = cursor_uleb(cursor);
    if (cursor->failed)
        return 0;
    for (uint64_t entry = 0; entry < entry_count; entry++) {
        debug_cursor format = formats;
        // Skips the format count byte in the copy.
        cursor_u8(&format);
        const char *path = nullptr;
        uint64_t directory_index = 0;
        int have_directory = 0;
        for (unsigned i = 0; i < format_count; i++) {
            uint64_t content = cursor_uleb(&format);
            uint64_t form = cursor_uleb(&format);
            decoded_attribute value;
            // Each field is decoded with the form given by its format, using the header's version
            // and address size.
            if (!decode_attribute(form, 0, cursor, unit->is_dwarf64, reader->header->version,
                                  reader->header->address_size, &reader->module->sections,
                                  reader->module->alternate, &value))
                return 0;
            if (content == 1) {  // path
                if (!fetch_attribute_string(&reader->module->sections, unit->is_dwarf64,
                                            reader->module->big_endian, unit->str_offsets_base,
                                            &value, reader->error_fn, reader->data, &path))
                    return 0;
            } else if (content == 2 && value.kind == VALUE_UNSIGNED) {  // directory index
                directory_index = value.value;
                have_directory = 1;
            }
        }
        if (path == nullptr) {
            cursor_error(cursor, "missing file name in line number program header");
            return 0;
        }
        // DIRECTORIES is null while the directory table itself is read. For files, with
        // directories ["/src","inc"], a relative "a.h" naming directory 1 becomes "inc" joined
        // with "a.h".
        if (directories != nullptr && have_directory && !dwarf_name_is_absolute(path)) {
            if (directory_index >= directories->used / sizeof(const char *)) {
                cursor_error(cursor, "invalid directory index in line number program header");
                return 0;
            }
            path = walkback_join_path(
                reader->state, static_cast<const char **>(directories->base)[directory_index], path,
                reader->error_fn, reader->data);
            if (path == nullptr)
                return 0;
        }
        if (!push_text(reader, result, path))
            return 0;
    }
    return 1;
}

static int read_line_header(const line_reader *reader, debug_cursor *cursor, int is_dwarf64)
{
    line_program_header *header = reader->header;
    header->version = cursor_u16(cursor);
    if (cursor->failed)
        return 0;
    if (header->version < 2 || header->version > 5) {
        cursor_error(cursor, "unsupported line number version");
        return 0;
    }
    // Before version 5 the address size comes from the unit; version 5 states its own.
    header->address_size = reader->unit->address_size;
    if (header->version == 5) {
        header->address_size = cursor_u8(cursor);
        if (cursor_u8(cursor) != 0) {
            cursor_error(cursor, "non-zero segment_selector_size not supported");
            return 0;
        }
    }
    uint64_t header_length = cursor_offset(cursor, is_dwarf64);
    // FIELDS is limited to header_length, while CURSOR jumps to the end of the header, so the
    // program starts where the header says it does, however much the tables used.
    debug_cursor fields = *cursor;
    if (!cursor_skip(cursor, header_length))
        return 0;
    fields.left = header_length;

    header->min_insn_length = cursor_u8(&fields);
    header->max_ops_per_insn = header->version >= 4 ? cursor_u8(&fields) : 1;
    cursor_u8(&fields);  // default is_stmt
    header->line_base = cursor_s8(&fields);
    header->line_range = cursor_u8(&fields);
    header->opcode_base = cursor_u8(&fields);
    // Points at opcode_base - 1 operand counts, one for each standard opcode from 1 upward.
    header->opcode_lengths = fields.position;
    if (fields.failed ||
        !cursor_skip(&fields, header->opcode_base > 0 ? header->opcode_base - 1 : 0))
        return 0;
    // Both values divide in run_line_program, so zero is rejected here.
    if (header->line_range == 0) {
        cursor_error(&fields, "zero line range in line number program header");
        return 0;
    }
    if (header->max_ops_per_insn == 0) {
        cursor_error(&fields,
                     "zero maximum operations per instruction in line number program header");
        return 0;
    }

    walkback_growbuf directories = {}, files = {};
    // In version 5 the directory table is read first, so file paths can be joined against it.
    int ok = header->version < 5
                 ? read_v4_tables(reader, &fields, &directories, &files)
                 : read_entry_format_table(reader, &fields, nullptr, &directories) &&
                       read_entry_format_table(reader, &fields, &directories, &files);
    // Partial tables are stored even on failure, so drop_line_header can free them.
    ok = ok && growbuf_trim(reader->state, &directories, reader->error_fn, reader->data) &&
         growbuf_trim(reader->state, &files, reader->error_fn, reader->data);
    header->directories = static_cast<const char **>(directories.base);
    header->directory_count = directories.used / sizeof(const char *);
    header->files = static_cast<const char **>(files.base);
    header->file_count = files.used / sizeof(const char *);
    return ok;
}

const char *line_header_file(const line_program_header *header, uint64_t n)
{
    // Version 5 indexes the table directly. Earlier versions give "" for 0 and entry n - 1 for n.
    // With 3 files, n = 3 gives files[2] before version 5 but null in version 5.
    if (header->version == 5)
        return n < header->file_count ? header->files[n] : nullptr;
    if (n == 0)
        return "";
    return n <= header->file_count ? header->files[n - 1] : nullptr;
}

static int append_line_entry(const line_reader *reader, uint64_t address, const char *file_name,
                             int line, walkback_growbuf *rows)
{
    // COUNT becomes the row's index, so rows at the same address keep program order after sorting.
    size_t count = rows->used / sizeof(line_entry);
    uintptr_t full = static_cast<uintptr_t>(address) + reader->module->base_address;
    if (count > 0) {
        const line_entry *last = static_cast<const line_entry *>(rows->base) + count - 1;
        // A row that repeats the previous address, file and line is dropped.
        if (last->address == full && last->file_name == file_name && last->line == line)
            return 1;
    }
    line_entry *row = static_cast<line_entry *>(
        growbuf_reserve(reader->state, sizeof(line_entry), reader->error_fn, reader->data, rows));
    if (row == nullptr)
        return 0;
    *row = {full, file_name, line, static_cast<int>(count)};
    return 1;
}

// The define-file operation: NAME in directory INDEX.
static const char *defined_file(const line_reader *reader, debug_cursor *cursor, const char *name,
                                uint64_t index)
{
    const line_program_header *header = reader->header;
    if (dwarf_name_is_absolute(name))
        return name;
    // A directory index of 0 is rejected in version 5, and any index past the table is rejected in
    // every version.
    if ((header->version == 5 && index == 0) || index >= header->directory_count) {
        cursor_error(cursor, "invalid directory index in line number program");
        return nullptr;
    }
    return file_in_directory(reader, header->directories[index], name);
}

static int run_line_program(const line_reader *reader, debug_cursor *cursor, walkback_growbuf *rows)
{
    const line_program_header *header = reader->header;
    // The file register starts at the first table entry, which is file 1 before version 5 and file
    // 0 in version 5.
    const char *first_file = header->file_count > 0 ? header->files[0] : "";
    uint64_t address = 0, op_index = 0;
    const char *file = first_file;
    int line = 1;
    // Moves the address by ADVANCE operations.
    auto advance_pc = [&](uint64_t advance) {
        // With min_insn_length 4 and max_ops 1, an advance of 3 adds 12. With max_ops 3, op_index
        // 2 and an advance of 2, one instruction is added and op_index becomes 1.
        address += header->min_insn_length * ((op_index + advance) / header->max_ops_per_insn);
        op_index = (op_index + advance) % header->max_ops_per_insn;
    };
    // Lines wrap around instead of overflowing.
    auto add_line = [&](int64_t delta) {
        line = static_cast<int>(static_cast<uint32_t>(line) + static_cast<uint32_t>(delta));
    };
    while (cursor->left > 0 && !cursor->failed) {
        unsigned opcode = cursor_u8(cursor);
        // Special opcode example: opcode_base 13, line_base -5, line_range 14 and opcode 50 give
        // adjusted 37, an advance of 2, and a line change of -5 + 9 = +4, then a row.
        if (opcode >= header->opcode_base) {
            unsigned adjusted = opcode - header->opcode_base;
            advance_pc(adjusted / header->line_range);
            add_line(header->line_base + static_cast<int>(adjusted % header->line_range));
            if (!append_line_entry(reader, address, file, line, rows))
                return 0;
            continue;
        }
        switch (opcode) {
        case 0: {  // extended
            // LENGTH includes the sub-opcode byte, which is why unknown sub-opcodes skip length -
            // 1.
            uint64_t length = cursor_uleb(cursor);
            unsigned sub = cursor_u8(cursor);
            if (cursor->failed)
                return 0;
            switch (sub) {
            case 1:  // end_sequence
                // The registers return to their starting values for the next sequence.
                address = 0;
                op_index = 0;
                file = first_file;
                line = 1;
                break;
            case 2:  // set_address
                // The address size is the header's, which in version 5 may differ from the unit's.
                address = cursor_address(cursor, header->address_size);
                break;
            case 3: {  // define_file
                const char *name = cursor_string(cursor);
                uint64_t index = cursor_uleb(cursor);
                cursor_uleb(cursor);
                cursor_uleb(cursor);
                if (cursor->failed)
                    return 0;
                file = defined_file(reader, cursor, name, index);
                if (file == nullptr)
                    return 0;
                break;
            }
            case 4:  // set_discriminator
                cursor_uleb(cursor);
                break;
            default:
                cursor_skip(cursor, length - 1);
                break;
            }
            break;
        }
        case 1:  // copy
            if (!append_line_entry(reader, address, file, line, rows))
                return 0;
            break;
        case 2:  // advance_pc
            advance_pc(cursor_uleb(cursor));
            break;
        case 3:  // advance_line
            add_line(cursor_sleb(cursor));
            break;
        case 4: {  // set_file
            uint64_t n = cursor_uleb(cursor);
            if (cursor->failed)
                return 0;
            file = line_header_file(header, n);
            if (file == nullptr) {
                cursor_error(cursor, "invalid file number in line number program");
                return 0;
            }
            break;
        }
        case 5:   // set_column
        case 12:  // set_isa
            cursor_uleb(cursor);
            break;
        case 6:   // negate_stmt
        case 7:   // set_basic_block
        case 10:  // set_prologue_end
        case 11:  // set_epilogue_begin
            break;
        case 8:  // const_add_pc
            // Advances as far as special opcode 255 would. With base 13 and range 14, that is 242
            // / 14 = 17 operations.
            advance_pc((255 - header->opcode_base) / header->line_range);
            break;
        case 9:  // fixed_advance_pc
            // A raw 16-bit byte count, not scaled by min_insn_length.
            address += cursor_u16(cursor);
            op_index = 0;
            break;
        default:
            // Unknown standard opcodes are skipped by reading as many LEB128 operands as the
            // header lists for them.
            for (unsigned i = 0; i < header->opcode_lengths[opcode - 1]; i++)
                cursor_uleb(cursor);
            break;
        }
    }
    return !cursor->failed;
}

// Rows are ordered by address, and rows at equal addresses by insertion index, so the sort keeps
// program order.
static int line_entry_order(const void *a, const void *b)
{
    const line_entry *x = static_cast<const line_entry *>(a);
    const line_entry *y = static_cast<const line_entry *>(b);
    if (x->address != y->address)
        return x->address < y->address ? -1 : 1;
    return x->index < y->index ? -1 : x->index > y->index;
}

void drop_line_header(walkback_state *state, line_program_header *header,
                      walkback_error_fn error_fn, void *data)
{
    // Both tables are freed by their counts, and the pointers are cleared so a second drop frees
    // nothing.
    walkback_put_memory(state, header->directories, header->directory_count * sizeof(const char *),
                        error_fn, data);
    walkback_put_memory(state, header->files, header->file_count * sizeof(const char *), error_fn,
                        data);
    header->directories = nullptr;
    header->files = nullptr;
}

int read_unit_lines(walkback_state *state, debug_module *module, cu_record *unit,
                    line_program_header *header, walkback_error_fn error_fn, void *data,
                    walkback_growbuf *rows)
{
    *header = {};
    uint64_t size = module->sections.size[DEBUG_LINE];
    if (unit->line_offset >= size) {
        error_fn(data, "unit line offset out of range", 0);
        return 0;
    }
    debug_cursor cursor =
        cursor_over(".debug_line", module->sections.data[DEBUG_LINE], unit->line_offset,
                    size - unit->line_offset, module->big_endian, error_fn, data);
    int is_dwarf64 = 0;
    // A 32-bit length of 0xffffffff means a 64-bit length follows and offsets in the header are
    // 64-bit.
    uint64_t length = cursor_u32(&cursor);
    if (length == 0xffffffff) {
        is_dwarf64 = 1;
        length = cursor_u64(&cursor);
    }
    // PROGRAM is limited to this unit's contribution; CURSOR only checks that the whole length is
    // present.
    debug_cursor program = cursor;
    if (!cursor_skip(&cursor, length))
        return 0;
    program.left = length;

    line_reader reader = {state, module, unit, header, error_fn, data};
    line_entry *sentinel = nullptr;
    size_t count = 0;
    if (read_line_header(&reader, &program, is_dwarf64) &&
        run_line_program(&reader, &program, rows) && rows->used > 0) {
        // A program without rows fails too, silently.
        count = rows->used / sizeof(line_entry);
        // One extra slot is reserved past the COUNT real rows for the sentinel.
        sentinel = static_cast<line_entry *>(
            growbuf_reserve(state, sizeof(line_entry), error_fn, data, rows));
    }
    // On any failure the header tables and rows are freed, and ROWS is left empty.
    if (sentinel == nullptr || !growbuf_trim(state, rows, error_fn, data)) {
        drop_line_header(state, header, error_fn, data);
        walkback_put_memory(state, rows->base, rows->used + rows->spare, error_fn, data);
        *rows = {};
        return 0;
    }
    // The sentinel has the largest possible address, and the sort covers only COUNT rows, so it
    // stays last.
    static_cast<line_entry *>(rows->base)[count] = {~uintptr_t{0}, nullptr, 0, 0};
    walkback_sort(rows->base, count, sizeof(line_entry), line_entry_order);
    return 1;
}

}  // namespace orv
