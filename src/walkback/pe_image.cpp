/*
 * Reads a PE/COFF executable for the backtrace reader and installs the lookups that answer from
 * it. pe_load_image reads the stub, the COFF header, the optional header with the section table,
 * and the symbol and string tables, each as its own span. read_function_symbols turns the function
 * symbols into a sorted table on the state's list, which pe_pc_to_symbol searches.
 * load_debug_sections reads the debug sections as one span for the DWARF reader. On every exit,
 * drop_views frees the spans still held, except those that the installed lookups keep using.
 */
#include "walkback/pe_image.h"

#include <cstdlib>
#include <cstring>

#include "walkback/dwarf.h"

namespace orv {

int pe_no_line_info(walkback_state *, uintptr_t, walkback_frame_fn, walkback_error_fn error_fn,
                    void *data)
{
    // The -1 marks a lack of debug information rather than an error number.
    error_fn(data, "no debug info in PE/COFF executable", -1);
    return 0;
}

void pe_no_symbol_info(walkback_state *, uintptr_t, walkback_symbol_fn, walkback_error_fn error_fn,
                       void *data)
{
    error_fn(data, "no symbol table in PE/COFF executable", -1);
}

static int pe_symbol_address_order(const void *a, const void *b)
{
    uint32_t x = static_cast<const pe_symbol_entry *>(a)->address;
    uint32_t y = static_cast<const pe_symbol_entry *>(b)->address;
    // Compares instead of subtracting, so the unsigned addresses cannot wrap; the result is -1, 0
    // or 1.
    return x < y ? -1 : x > y;
}

// The terminator after the last entry bounds it.
static int pe_symbol_range_match(const void *key, const void *entry)
{
    uintptr_t pc = *static_cast<const uintptr_t *>(key);
    const pe_symbol_entry *symbol = static_cast<const pe_symbol_entry *>(entry);
    if (pc < symbol->address)
        return -1;
    // Returns 0, a match, when the entry's address is at or below PC and the next entry's address
    // is above it. With entries at 0x1000 and 0x1400, PC 0x1200 matches the first.
    return pc >= symbol[1].address;
}

void pe_pc_to_symbol(walkback_state *state, uintptr_t pc, walkback_symbol_fn symbol_fn,
                     walkback_error_fn, void *data)
{
    // In threaded mode these acquire loads pair with the release compare-and-swap in
    // walkback_list_append, so a table is only seen once it is fully built.
    for (const pe_symbol_table *table = static_cast<const pe_symbol_table *>(
             __atomic_load_n(&state->pc_to_symbol_data, __ATOMIC_ACQUIRE));
         table != nullptr; table = __atomic_load_n(&table->next, __ATOMIC_ACQUIRE)) {
        if (table->count == 0)
            continue;
        const pe_symbol_entry *found = static_cast<const pe_symbol_entry *>(std::bsearch(
            &pc, table->entries, table->count, sizeof(pe_symbol_entry), pe_symbol_range_match));
        if (found != nullptr) {
            symbol_fn(data, pc, found->name, found->address, 0);
            return;
        }
    }
    symbol_fn(data, pc, nullptr, 0, 0);
}

static uint16_t pe_u16(const unsigned char *p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

static uint32_t pe_u32(const unsigned char *p)
{
    return static_cast<uint32_t>(read_fixed(p, 4, 0));
}

namespace {

// The spans read from the image; drop_views frees whichever of them still own a block.
struct pe_views {
    walkback_span header;
    walkback_span sections;
    walkback_span symbols;
    walkback_span strings;
    walkback_span debug;
};

// What the symbol table of the image gives.
struct pe_symbols {
    const unsigned char *records;  // 18 bytes each
    uint32_t count;
    const char *strings;  // the string table, NUL after its end, or null
    uint64_t strings_size;
};

}  // namespace

static const unsigned char *span_bytes(const walkback_span *span)
{
    return static_cast<const unsigned char *>(span->data);
}

static void drop_views(walkback_state *state, pe_views *views, walkback_error_fn error_fn,
                       void *data)
{
    walkback_span *all[] = {&views->header, &views->sections, &views->symbols, &views->strings,
                            &views->debug};
    for (walkback_span *span : all) {
        if (span->block != nullptr)
            walkback_drop_span(state, span, error_fn, data);
    }
}

// Whether the 8-byte section name FIELD is the debug name NAME: equal up to
// NAME's end within the 8 bytes, or in all 8 bytes when NAME has exactly 8.
static int short_name_is(const unsigned char *field, const char *name)
{
    // A NAME longer than 8 bytes never matches, because the loop ends with name[8] not NUL; such
    // names can only be found through "/nnn".
    for (int i = 0; i < 8; i++) {
        if (field[i] != static_cast<unsigned char>(name[i]))
            return 0;
        if (name[i] == '\0')
            return 1;
    }
    return name[8] == '\0';
}

// The debug section kind that the section header at ENTRY names, or -1.
static int debug_section_of(const unsigned char *entry, const pe_symbols *symbols)
{
    const char *long_name = nullptr;
    if (entry[0] == '/') {
        // Holds up to seven digits and is zero-filled so that atoi sees a terminated string. "/0"
        // or no digits leave the offset at 0, and the field is then compared as a short name.
        char digits[9] = {};
        std::memcpy(digits, entry + 1, 7);
        long offset = std::atoi(digits);
        if (offset != 0) {
            // Without a string table strings_size is 0, so any nonzero offset is refused. The NUL
            // after the table ends strcmp within the table.
            if (offset < 0 || static_cast<uint64_t>(offset) >= symbols->strings_size)
                return -1;
            long_name = symbols->strings + offset;
        }
    }
    for (int kind = 0; kind < DEBUG_SECTION_COUNT; kind++) {
        if (long_name != nullptr ? std::strcmp(long_name, debug_section_names[kind]) == 0
                                 : short_name_is(entry, debug_section_names[kind]))
            return kind;
    }
    return -1;
}

static void drop_symbol_table(walkback_state *state, pe_symbol_table *table, char *names,
                              size_t names_size, walkback_error_fn error_fn, void *data)
{
    // The sizes match the allocations made in read_function_symbols; names may be null.
    walkback_put_memory(state, table->entries, (table->count + 1) * sizeof(pe_symbol_entry),
                        error_fn, data);
    walkback_put_memory(state, names, names_size, error_fn, data);
    walkback_put_memory(state, table, sizeof(pe_symbol_table), error_fn, data);
}

// Gathers the function symbols into a new table on the state's list. The
// first pass checks every symbol and sizes the table; the second fills it.
static int read_function_symbols(walkback_state *state, const pe_symbols *symbols,
                                 uint32_t image_base, const unsigned char *section_headers,
                                 uint32_t section_count, walkback_error_fn error_fn, void *data)
{
    size_t function_count = 0, names_size = 0;
    // Byte 17 of a record counts the auxiliary records that follow it, and those are skipped.
    for (uint64_t i = 0; i < symbols->count; i += 1 + symbols->records[i * 18 + 17]) {
        const unsigned char *record = symbols->records + i * 18;
        // Section numbers are signed 16-bit and 1-based; 0 and negative values belong to no
        // section and are not taken as functions here.
        int section = static_cast<int16_t>(pe_u16(record + 12));
        // Checking every record in this pass lets the second pass index the section table and the
        // string table without checks.
        if ((section > 0 && static_cast<uint32_t>(section) > section_count) ||
            (pe_u32(record) == 0 && pe_u32(record + 4) >= symbols->strings_size)) {
            error_fn(data, "invalid section or offset in coff symbol", 0);
            return 0;
        }
        // The upper bits of the type field equal to 2 mark a function.
        if (pe_u16(record + 14) >> 4 == 2 && section > 0) {
            function_count++;
            if (pe_u32(record) != 0)
                names_size += strnlen(reinterpret_cast<const char *>(record), 8) + 1;
        }
    }

    pe_symbol_table *table = static_cast<pe_symbol_table *>(
        walkback_get_memory(state, sizeof(pe_symbol_table), error_fn, data));
    if (table == nullptr)
        return 0;
    *table = {};
    table->entries = static_cast<pe_symbol_entry *>(
        walkback_get_memory(state, (function_count + 1) * sizeof(pe_symbol_entry), error_fn, data));
    char *names = names_size == 0
                      ? nullptr
                      : static_cast<char *>(walkback_get_memory(state, names_size, error_fn, data));
    if (table->entries == nullptr || (names_size != 0 && names == nullptr)) {
        drop_symbol_table(state, table, names, names_size, error_fn, data);
        return 0;
    }
    char *next_name = names;
    for (uint64_t i = 0; i < symbols->count; i += 1 + symbols->records[i * 18 + 17]) {
        const unsigned char *record = symbols->records + i * 18;
        int section = static_cast<int16_t>(pe_u16(record + 12));
        if (pe_u16(record + 14) >> 4 != 2 || section <= 0)
            continue;
        const char *name;
        // A zero first word means the name lies in the string table, at the offset held in bytes 4
        // to 7.
        if (pe_u32(record) == 0) {
            name = symbols->strings + pe_u32(record + 4);
        } else {
            size_t length = strnlen(reinterpret_cast<const char *>(record), 8);
            std::memcpy(next_name, record, length);
            next_name[length] = '\0';
            name = next_name;
            next_name += length + 1;
        }
        if (name[0] == '_')
            name++;
        const unsigned char *header = section_headers + 40 * (section - 1);
        // The value is relative to its section, so the address from the section header at offset
        // 12 and the image base are added to it.
        uint32_t address = image_base + pe_u32(record + 8) + pe_u32(header + 12);
        table->entries[table->count++] = {name, address};
    }
    // Written outside the sorted count, so it stays after the highest address.
    table->entries[table->count] = {nullptr, 0xFFFFFFFF};
    walkback_sort(table->entries, table->count, sizeof(pe_symbol_entry), pe_symbol_address_order);
    // Appended at the end, so tables are searched in the order in which the images were loaded.
    walkback_list_append(&state->pc_to_symbol_data, table, state->threaded);
    return 1;
}

// Reads the debug sections found in one span and hands them to the DWARF
// reader; closes the descriptor in every case.
static int load_debug_sections(walkback_state *state, int descriptor, const uint64_t *offsets,
                               debug_section_set *sections, pe_views *views,
                               walkback_error_fn error_fn, void *data,
                               walkback_pc_to_line_fn *function)
{
    // Example: sections at 0x1000 of size 0x200 and at 0x3000 of size 0x100 give low 0x1000 and
    // high 0x3100. That is one read of 0x2100 bytes, with the second section at 0x2000 into it.
    uint64_t low = ~uint64_t{0}, high = 0;
    for (int kind = 0; kind < DEBUG_SECTION_COUNT; kind++) {
        if (sections->size[kind] == 0)
            continue;
        if (offsets[kind] < low)
            low = offsets[kind];
        if (offsets[kind] + sections->size[kind] > high)
            high = offsets[kind] + sections->size[kind];
    }
    // No section has a size, so line lookups will report missing debug information.
    if (high == 0) {
        *function = pe_no_line_info;
        return walkback_close_fd(descriptor, error_fn, data);
    }
    if (!walkback_read_span(state, descriptor, static_cast<int64_t>(low), high - low, error_fn,
                            data, &views->debug)) {
        walkback_close_fd(descriptor, error_fn, data);
        return 0;
    }
    // The descriptor is no longer needed once the sections are in memory.
    if (!walkback_close_fd(descriptor, error_fn, data))
        return 0;
    for (int kind = 0; kind < DEBUG_SECTION_COUNT; kind++) {
        if (sections->size[kind] != 0)
            sections->data[kind] = span_bytes(&views->debug) + (offsets[kind] - low);
    }
    return load_dwarf_module(state, 0, sections, 0, nullptr, error_fn, data, function, nullptr);
}

int pe_load_image(walkback_state *state, const char *, int descriptor, walkback_error_fn error_fn,
                  void *data, walkback_pc_to_line_fn *pc_to_line)
{
    pe_views views = {};
    walkback_span stub;
    // The first 64 bytes hold the MS-DOS stub, whose field at 0x3c gives the offset of the PE
    // signature.
    if (!walkback_read_span(state, descriptor, 0, 64, error_fn, data, &stub)) {
        walkback_close_fd(descriptor, error_fn, data);
        return 0;
    }
    // Without "MZ" the offset is 0, which is reported as not COFF below.
    uint32_t header_offset =
        std::memcmp(stub.data, "MZ", 2) == 0 ? pe_u32(span_bytes(&stub) + 0x3c) : 0;
    walkback_drop_span(state, &stub, error_fn, data);

    pe_symbols symbols = {};
    uint32_t image_base = 0;
    uint16_t section_count, optional_size;
    uint32_t symbol_offset;
    const unsigned char *optional;
    debug_section_set sections = {};
    uint64_t offsets[DEBUG_SECTION_COUNT] = {};
    walkback_pc_to_line_fn function = nullptr;
    int have_symbols = 0;

    if (header_offset != 0 &&
        !walkback_read_span(state, descriptor, header_offset, 24, error_fn, data, &views.header))
        goto fail;
    if (header_offset == 0 || std::memcmp(views.header.data, "PE\0\0", 4) != 0) {
        error_fn(data, "executable file is not COFF", 0);
        goto fail;
    }
    // The 24 bytes are the 4-byte signature followed by the COFF header, so these fields are read
    // relative to the signature.
    section_count = pe_u16(span_bytes(&views.header) + 6);
    symbol_offset = pe_u32(span_bytes(&views.header) + 12);
    symbols.count = pe_u32(span_bytes(&views.header) + 16);
    optional_size = pe_u16(span_bytes(&views.header) + 20);

    // The optional header and the 40-byte section headers after it, read as one span.
    if (!walkback_read_span(state, descriptor, int64_t{header_offset} + 24,
                            uint64_t{optional_size} + 40 * uint64_t{section_count}, error_fn, data,
                            &views.sections))
        goto fail;
    optional = span_bytes(&views.sections);
    // A shorter optional header leaves the image base at 0. Magic 0x10b has a 32-bit base at
    // offset 28; for 0x20b only the low four bytes at offset 24 are taken.
    if (optional_size > 32) {
        uint16_t magic = pe_u16(optional);
        if (magic == 0x10b)
            image_base = pe_u32(optional + 28);
        else if (magic == 0x20b)
            image_base = pe_u32(optional + 24);
        else {
            error_fn(data, "bad magic in PE optional header", 0);
            goto fail;
        }
    }

    if (symbol_offset != 0) {
        uint64_t records_size = uint64_t{symbols.count} * 18;
        // Four more bytes for the size field that begins the string table.
        if (!walkback_read_span(state, descriptor, symbol_offset, records_size + 4, error_fn, data,
                                &views.symbols))
            goto fail;
        symbols.records = span_bytes(&views.symbols);
        uint32_t strings_size = pe_u32(symbols.records + records_size);
        // The size counts its own four bytes, so a value above 4 means the table holds names. The
        // span starts at the size field, which matches the offsets the symbols store.
        if (strings_size > 4) {
            if (!walkback_read_span(state, descriptor,
                                    int64_t{symbol_offset} + int64_t(records_size), strings_size,
                                    error_fn, data, &views.strings))
                goto fail;
            symbols.strings = static_cast<const char *>(views.strings.data);
            symbols.strings_size = strings_size;
        }
    }

    for (uint32_t i = 0; i < section_count; i++) {
        const unsigned char *entry = optional + optional_size + 40 * i;
        int kind = debug_section_of(entry, &symbols);
        if (kind < 0)
            continue;
        uint32_t virtual_size = pe_u32(entry + 8), raw_size = pe_u32(entry + 16);
        offsets[kind] = pe_u32(entry + 20);
        // The smaller of the in-memory and on-file sizes, so only bytes stored in the file are
        // read.
        sections.size[kind] = virtual_size < raw_size ? virtual_size : raw_size;
    }

    if (symbol_offset != 0 && symbols.count != 0) {
        if (!read_function_symbols(state, &symbols, image_base, optional + optional_size,
                                   section_count, error_fn, data))
            goto fail;
        have_symbols = 1;
        // The names of the table point into the string table, which stays.
        views.strings = {};
    }
    // The records are no longer needed, since the inline names were copied out.
    walkback_drop_span(state, &views.symbols, error_fn, data);

    // load_debug_sections closes the descriptor itself, so a failure here skips the label that
    // would close it again.
    if (!load_debug_sections(state, descriptor, offsets, &sections, &views, error_fn, data,
                             &function)) {
        drop_views(state, &views, error_fn, data);
        return 0;
    }

    if (have_symbols)
        state->pc_to_symbol = pe_pc_to_symbol;
    else if (state->threaded) {
        // Installs the placeholder only when no lookup is set yet, so a table from an earlier
        // image keeps its lookup.
        walkback_pc_to_symbol_fn expected = nullptr;
        __atomic_compare_exchange_n(&state->pc_to_symbol, &expected, pe_no_symbol_info, false,
                                    __ATOMIC_RELEASE, __ATOMIC_RELAXED);
    } else if (state->pc_to_symbol == nullptr)
        state->pc_to_symbol = pe_no_symbol_info;
    // A real line lookup already on the state is kept.
    if (state->pc_to_line == nullptr || state->pc_to_line == pe_no_line_info)
        *pc_to_line = function;
    // The debug sections stay for the reader; the rest goes.
    views.debug = {};
    drop_views(state, &views, error_fn, data);
    return 1;

// Reached only while the descriptor is still open.
fail:
    drop_views(state, &views, error_fn, data);
    walkback_close_fd(descriptor, error_fn, data);
    return 0;
}

}  // namespace orv
