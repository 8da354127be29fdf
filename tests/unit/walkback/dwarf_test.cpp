// The DWARF reader on debug sections assembled byte by byte: LEB128 limits,
// abbreviation lookup, range lists, line-program opcodes, names of
// functions and inlined calls, and malformed or hostile input.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "walkback/dwarf.h"

// The reader keeps what it reads for the rest of the process.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:walkback_\nleak:growbuf_\nleak:load_dwarf_module\nleak:dwarf_pc_to_line\n";
}

namespace orv {
namespace {

struct bytes {
    std::vector<unsigned char> v;
    bytes &u8(unsigned x)
    {
        v.push_back(static_cast<unsigned char>(x));
        return *this;
    }
    bytes &u16(unsigned x) { return u8(x & 0xff).u8(x >> 8); }
    bytes &u32(uint32_t x) { return u16(x & 0xffff).u16(x >> 16); }
    bytes &u64(uint64_t x)
    {
        return u32(static_cast<uint32_t>(x)).u32(static_cast<uint32_t>(x >> 32));
    }
    bytes &uleb(uint64_t x)
    {
        do {
            unsigned char b = x & 0x7f;
            x >>= 7;
            u8(x ? b | 0x80 : b);
        } while (x);
        return *this;
    }
    bytes &sleb(int64_t x)
    {
        for (;;) {
            unsigned char b = x & 0x7f;
            x >>= 7;
            if ((x == 0 && !(b & 0x40)) || (x == -1 && (b & 0x40)))
                return u8(b);
            u8(b | 0x80);
        }
    }
    bytes &str(const char *s)
    {
        v.insert(v.end(), s, s + std::strlen(s) + 1);
        return *this;
    }
    size_t size() const { return v.size(); }
    void patch32(size_t at, uint32_t x)
    {
        for (int i = 0; i < 4; i++)
            v[at + i] = static_cast<unsigned char>(x >> (8 * i));
    }
};

struct lookup_log {
    std::vector<std::string> frames;
    std::vector<std::string> errors;
};

void note_error(void *data, const char *message, int)
{
    static_cast<lookup_log *>(data)->errors.push_back(message);
}

int note_frame(void *data, uintptr_t, const char *file, int line, const char *function)
{
    static_cast<lookup_log *>(data)->frames.push_back(std::string(function ? function : "??") +
                                                      " " + (file ? file : "??") + ":" +
                                                      std::to_string(line));
    return 0;
}

TEST(DwarfCursor, LongLeb128KeepsTheLow64BitsAndReportsOnce)
{
    bytes b;
    for (int i = 0; i < 10; i++)
        b.u8(0xff);
    b.u8(0x01).u8(0x05);
    lookup_log log;
    debug_cursor cursor = cursor_over("test", b.v.data(), 0, b.size(), 0, note_error, &log);
    EXPECT_EQ(cursor_uleb(&cursor), ~uint64_t{0});
    EXPECT_EQ(cursor_uleb(&cursor), 5u);
    EXPECT_EQ(log.errors, (std::vector<std::string>{"LEB128 overflows uint64_t in test at 11"}));
    EXPECT_FALSE(cursor.failed);
    EXPECT_EQ(cursor_u8(&cursor), 0u);
    EXPECT_EQ(cursor_u32(&cursor), 0u);
    EXPECT_EQ(log.errors.back(), "DWARF underflow in test at 12");
    EXPECT_EQ(log.errors.size(), 2u);
}

TEST(DwarfAbbreviations, DirectIndexAndBinarySearch)
{
    for (unsigned step : {1u, 10u}) {
        bytes abbrev;
        for (unsigned code = 3 * step; code >= step; code -= step)
            abbrev.uleb(code).uleb(0x2e).u8(0).uleb(0x03).uleb(0x08).uleb(0).uleb(0);
        abbrev.uleb(0);
        debug_section_set sections = {};
        sections.data[DEBUG_ABBREV] = abbrev.v.data();
        sections.size[DEBUG_ABBREV] = abbrev.size();
        lookup_log log;
        abbreviation_table table;
        ASSERT_EQ(read_abbreviation_table(nullptr, 0, &sections, 0, note_error, &log, &table), 1);
        ASSERT_EQ(table.count, 3u);
        for (unsigned code = step; code <= 3 * step; code += step) {
            const abbreviation_entry *entry = find_abbreviation(&table, code, note_error, &log);
            ASSERT_NE(entry, nullptr);
            EXPECT_EQ(entry->code, code);
            EXPECT_EQ(entry->attribute_count, 1u);
        }
        EXPECT_EQ(find_abbreviation(&table, 4 * step, note_error, &log), nullptr);
        EXPECT_EQ(log.errors, (std::vector<std::string>{"invalid abbreviation code"}));
        drop_abbreviation_table(nullptr, &table, note_error, &log);
    }
}

// Abbreviations shared by the units below.
enum {
    CU = 1,       // compile_unit: name, comp_dir, stmt_list, low_pc, high_pc (length)
    FUNCTION,     // subprogram: name, low_pc, high_pc
    INLINED,      // inlined_subroutine: abstract_origin, low_pc, high_pc, call_file, call_line
    ABSTRACT,     // subprogram without code: name
    LINKAGE,      // subprogram: name, linkage_name, low_pc, high_pc
    NAME_ORIGIN,  // subprogram: name, abstract_origin, low_pc, high_pc
    ORIGIN_NAME,  // subprogram: abstract_origin, name, low_pc, high_pc
    SPECIFIED,    // subprogram without code: the declaration it completes
    ORIGIN_ONLY,  // subprogram: abstract_origin, low_pc, high_pc
    BLOCK,        // lexical_block, no attributes, children
    RANGES_CU,    // compile_unit: stmt_list, ranges (sec_offset)
};

bytes shared_abbreviations()
{
    bytes a;
    auto entry = [&](unsigned code, unsigned tag, bool children,
                     std::vector<std::pair<unsigned, unsigned>> attributes) {
        a.uleb(code).uleb(tag).u8(children);
        for (auto [name, form] : attributes)
            a.uleb(name).uleb(form);
        a.uleb(0).uleb(0);
    };
    const std::pair<unsigned, unsigned> name = {0x03, 0x08}, low = {0x11, 0x01},
                                        high = {0x12, 0x07}, origin = {0x31, 0x13};
    entry(CU, 0x11, true, {name, {0x1b, 0x08}, {0x10, 0x17}, low, high});
    entry(FUNCTION, 0x2e, true, {name, low, high});
    entry(INLINED, 0x1d, true, {origin, low, high, {0x58, 0x0b}, {0x59, 0x0b}});
    entry(ABSTRACT, 0x2e, false, {name});
    entry(LINKAGE, 0x2e, false, {name, {0x6e, 0x08}, low, high});
    entry(NAME_ORIGIN, 0x2e, false, {name, origin, low, high});
    entry(ORIGIN_NAME, 0x2e, false, {origin, name, low, high});
    entry(SPECIFIED, 0x2e, false, {{0x47, 0x13}});
    entry(ORIGIN_ONLY, 0x2e, false, {origin, low, high});
    entry(BLOCK, 0x0b, true, {});
    entry(RANGES_CU, 0x11, true, {{0x10, 0x17}, {0x55, 0x17}});
    a.uleb(0);
    return a;
}

// A version-4 line program for 8-byte addresses: directories "inc", files
// "a.c" (directory 0) and "b.h" (directory 1), then PROGRAM.
bytes line_program(const bytes &program, unsigned line_range = 14)
{
    bytes header;
    header.u8(1).u8(1).u8(1).u8(static_cast<unsigned char>(-5)).u8(line_range).u8(13);
    for (unsigned n : {0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1})
        header.u8(n);
    header.str("inc").u8(0);
    header.str("a.c").uleb(0).uleb(0).uleb(0);
    header.str("b.h").uleb(1).uleb(0).uleb(0).u8(0);
    bytes line;
    line.u32(static_cast<uint32_t>(2 + 4 + header.size() + program.size())).u16(4);
    line.u32(static_cast<uint32_t>(header.size()));
    line.v.insert(line.v.end(), header.v.begin(), header.v.end());
    line.v.insert(line.v.end(), program.v.begin(), program.v.end());
    return line;
}

// One version-4 unit with 8-byte addresses around the DIEs that BODY adds
// (offsets in the unit are 11 + the body's size so far).
bytes unit_around(const bytes &body)
{
    bytes info;
    info.u32(static_cast<uint32_t>(2 + 4 + 1 + body.size())).u16(4).u32(0).u8(8);
    info.v.insert(info.v.end(), body.v.begin(), body.v.end());
    return info;
}

struct module_sections {
    bytes info, abbrev, line, ranges;
    debug_section_set set = {};
    walkback_state state = {};
    lookup_log log;

    int load()
    {
        abbrev = shared_abbreviations();
        bytes *parts[] = {&info, &line, &abbrev, &ranges};
        for (int kind = 0; kind < 4; kind++) {
            bytes &b = *parts[kind];
            set.size[kind] = b.size();
            b.u8(0);  // the NUL that follows every section
            set.data[kind] = b.v.data();
        }
        walkback_pc_to_line_fn function = nullptr;
        int ok =
            load_dwarf_module(&state, 0, &set, 0, nullptr, note_error, &log, &function, nullptr);
        state.pc_to_line = function;
        return ok;
    }

    std::vector<std::string> lookup(uintptr_t pc)
    {
        log.frames.clear();
        dwarf_pc_to_line(&state, pc, note_frame, note_error, &log);
        return log.frames;
    }
};

// Rows at 0x1000 (line 1), 0x1004 (lines 2 then 7: special opcode 0x4b
// moves by 4 and 1) and 0x1014 (b.h line 17).
bytes rows_program()
{
    bytes p;
    p.u8(0).uleb(9).u8(2).u64(0x1000);  // set_address
    p.u8(1);                            // copy
    p.u8(0x4b);
    p.u8(3).sleb(5).u8(1);  // advance_line, copy
    p.u8(4).uleb(2);        // set_file b.h
    p.u8(2).uleb(0x10).u8(3).sleb(10).u8(1);
    p.u8(2).uleb(0x20).u8(0).uleb(1).u8(1);  // end_sequence
    return p;
}

bytes unit_header_die(bytes &body, uint64_t high)
{
    body.uleb(CU).str("unit.c").str("/src").u32(0).u64(0x1000).u64(high);
    return body;
}

// A unit of nothing but its compile-unit entry, covering [0x1000, 0x1000 + HIGH).
bytes lone_unit(uint64_t high)
{
    bytes body;
    unit_header_die(body, high).u8(0);
    return unit_around(body);
}

TEST(DwarfLookup, RowsInlinedCallsAndNames)
{
    module_sections m;
    m.line = line_program(rows_program());
    bytes body;
    unit_header_die(body, 0x2000);
    auto offset = [&] { return static_cast<uint32_t>(11 + body.size()); };
    uint32_t middle = offset();
    body.uleb(ABSTRACT).str("middle");
    uint32_t inner = offset();
    body.uleb(ABSTRACT).str("inner");
    uint32_t loop = offset();
    body.uleb(SPECIFIED).u32(loop);  // completes itself
    body.uleb(FUNCTION).str("outer").u64(0x1000).u64(0x40);
    body.uleb(INLINED).u32(middle).u64(0x1010).u64(0x20).u8(1).u8(3);
    body.uleb(INLINED).u32(inner).u64(0x1014).u64(0xc).u8(2).u8(12).u8(0);
    body.u8(0).u8(0);
    body.uleb(LINKAGE).str("plain").str("mangled").u64(0x2000).u64(0x10);
    body.uleb(NAME_ORIGIN).str("own").u32(middle).u64(0x2010).u64(0x10);
    body.uleb(ORIGIN_NAME).u32(inner).str("own").u64(0x2020).u64(0x10);
    body.uleb(ORIGIN_ONLY).u32(loop).u64(0x2030).u64(0x10);
    body.u8(0);
    m.info = unit_around(body);
    ASSERT_EQ(m.load(), 1) << m.log.errors[0];

    EXPECT_EQ(m.lookup(0x1000), (std::vector<std::string>{"outer /src/a.c:1"}));
    EXPECT_EQ(m.lookup(0x1007), (std::vector<std::string>{"outer /src/a.c:7"}));
    EXPECT_EQ(m.lookup(0x1010),
              (std::vector<std::string>{"middle /src/a.c:7", "outer /src/a.c:3"}));
    EXPECT_EQ(m.lookup(0x1014), (std::vector<std::string>{"inner inc/b.h:17", "middle inc/b.h:12",
                                                          "outer /src/a.c:3"}));
    EXPECT_EQ(m.lookup(0x2004), (std::vector<std::string>{"mangled inc/b.h:17"}));
    EXPECT_EQ(m.lookup(0x2014), (std::vector<std::string>{"middle inc/b.h:17"}));
    EXPECT_EQ(m.lookup(0x2024), (std::vector<std::string>{"inner inc/b.h:17"}));
    // A declaration link to itself gives no name: the function is
    // dropped and only the row is reported.
    EXPECT_EQ(m.lookup(0x2034), (std::vector<std::string>{"?? inc/b.h:17"}));
    EXPECT_TRUE(m.log.errors.empty()) << m.log.errors[0];
    EXPECT_EQ(m.lookup(0x4000), (std::vector<std::string>{"?? ??:0"}));
}

TEST(DwarfLookup, AddressBelowTheFirstRowReportsTheUnit)
{
    module_sections m;
    bytes p;
    p.u8(0).uleb(9).u8(2).u64(0x1800).u8(1);
    m.line = line_program(p);
    m.info = lone_unit(0x1000);
    ASSERT_EQ(m.load(), 1);
    EXPECT_EQ(m.lookup(0x1100), (std::vector<std::string>{"?? /src/unit.c:0"}));
    EXPECT_EQ(m.lookup(0x1800), (std::vector<std::string>{"?? /src/a.c:1"}));
}

// Of two units that hold an address, the later one in span order has no
// usable line information: the earlier one answers.
TEST(DwarfLookup, AUnitWithoutLinesPassesTheAddressOn)
{
    module_sections m;
    m.line = line_program(rows_program());
    bytes second;
    second.uleb(CU).str("late.c").str("/src").u32(0x7fff).u64(0x1000).u64(0x100).u8(0);
    m.info = lone_unit(0x100);
    bytes later = unit_around(second);
    m.info.v.insert(m.info.v.end(), later.v.begin(), later.v.end());
    ASSERT_EQ(m.load(), 1);
    EXPECT_EQ(m.lookup(0x1004), (std::vector<std::string>{"?? /src/a.c:7"}));
    EXPECT_EQ(m.log.errors, (std::vector<std::string>{"unit line offset out of range"}));
    EXPECT_EQ(m.lookup(0x1014), (std::vector<std::string>{"?? inc/b.h:17"}));
    EXPECT_EQ(m.log.errors.size(), 1u);
}

// A line range of 0 would divide by zero: the header is malformed and the
// unit has no line information.
TEST(DwarfLookup, ZeroLineRangeFailsTheUnit)
{
    module_sections m;
    m.line = line_program(rows_program(), 0);
    m.info = lone_unit(0x100);
    ASSERT_EQ(m.load(), 1);
    EXPECT_EQ(m.lookup(0x1004), (std::vector<std::string>{"?? ??:0"}));
    ASSERT_EQ(m.log.errors.size(), 1u);
    EXPECT_EQ(
        m.log.errors[0].rfind("zero line range in line number program header in .debug_line", 0),
        0u)
        << m.log.errors[0];
    EXPECT_EQ(m.lookup(0x1004), (std::vector<std::string>{"?? ??:0"}));
    EXPECT_EQ(m.log.errors.size(), 1u);
}

// Nesting as deep as the data allows costs no machine stack.
TEST(DwarfLookup, DeeplyNestedEntriesAreRead)
{
    module_sections m;
    m.line = line_program(rows_program());
    bytes body;
    unit_header_die(body, 0x100);
    body.uleb(FUNCTION).str("deep").u64(0x1000).u64(0x40);
    const size_t depth = 200000;
    body.v.insert(body.v.end(), depth, BLOCK);
    body.v.insert(body.v.end(), depth + 2, 0);
    m.info = unit_around(body);
    ASSERT_EQ(m.load(), 1);
    EXPECT_EQ(m.lookup(0x1000), (std::vector<std::string>{"deep /src/a.c:1"}));
}

// .debug_ranges with a base-selection entry: later pairs are offset from
// the new base.
TEST(DwarfRanges, BaseSelectionMovesLaterPairs)
{
    module_sections m;
    m.line = line_program(rows_program());
    m.ranges.u64(0x100).u64(0x200).u64(~uint64_t{0}).u64(0x5000).u64(0x10).u64(0x20).u64(0).u64(0);
    bytes body;
    body.uleb(RANGES_CU).u32(0).u32(0).u8(0);
    m.info = unit_around(body);
    ASSERT_EQ(m.load(), 1);
    const debug_module *module = static_cast<debug_module *>(m.state.pc_to_line_data);
    ASSERT_EQ(module->span_count, 2u);
    EXPECT_EQ(module->spans[0].low, 0x100u);
    EXPECT_EQ(module->spans[0].high, 0x200u);
    EXPECT_EQ(module->spans[1].low, 0x5010u);
    EXPECT_EQ(module->spans[1].high, 0x5020u);
}

}  // namespace
}  // namespace orv
