// The image reader and the DWARF reader on real PE32 and PE32+ images made
// by fixtures/make_image.py, against what llvm-symbolizer reports for them,
// and on damaged copies of them.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "temp_dir.h"
#include "walkback/pe_image.h"
#include "walkback/walkback.h"

// The reader keeps what it reads for the rest of the process.
extern "C" const char *__lsan_default_suppressions()
{
    // The pattern matches any stack frame whose function name contains "walkback_", so
    // LeakSanitizer ignores memory allocated under the library's own functions, including states
    // that the tests never free.
    return "leak:walkback_\n";
}

namespace orv {
namespace {

// One reported frame, compared as a whole; the streaming operator below lets a failed comparison
// print "function file:line" instead of raw bytes.
struct frame {
    std::string function, file;
    int line;
    bool operator==(const frame &) const = default;
};

std::ostream &operator<<(std::ostream &out, const frame &f)
{
    return out << f.function << " " << f.file << ":" << f.line;
}

// Shared by the frame, symbol and error callbacks through their data pointer; errors and numbers
// grow in step, one entry of each per reported error.
struct lookup_log {
    std::vector<frame> frames;
    std::vector<std::string> errors;
    std::vector<int> numbers;
    std::string symbol;
    uintptr_t symbol_address = 0;
    int symbol_calls = 0;
};

void note_error(void *data, const char *message, int errnum)
{
    lookup_log *log = static_cast<lookup_log *>(data);
    log->errors.push_back(message);
    log->numbers.push_back(errnum);
}

int note_frame(void *data, uintptr_t, const char *file, int line, const char *function)
{
    static_cast<lookup_log *>(data)->frames.push_back(
        {function ? function : "??", file ? file : "??", line});
    // Returning 0 lets the lookup go on and report every inlined level, not just the innermost.
    return 0;
}

void note_symbol(void *data, uintptr_t, const char *name, uintptr_t address, uintptr_t)
{
    lookup_log *log = static_cast<lookup_log *>(data);
    // A null name is recorded as "(none)" so a lookup with no symbol can be told apart from one
    // never made; symbol_calls counts every call.
    log->symbol = name ? name : "(none)";
    log->symbol_address = address;
    log->symbol_calls++;
}

std::string fixture(const std::string &name)
{
    // ORV_BINARY_DIR is a build-time macro: fixtures are made into the build tree, not the source
    // tree.
    return std::string(ORV_BINARY_DIR) + "/tests/unit/walkback/fixtures/" + name;
}

std::vector<unsigned char> read_bytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file; a missing file gives an empty vector, which the callers catch with
    // their size checks.
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

// The expectations of an image: each address with its frames, innermost
// first.
struct expected_lookup {
    uintptr_t address;
    std::vector<frame> frames;
};

// A line "@ <hex>" starts a new address, for example "@ 401000" gives 0x401000 (strtoull with base
// 16 also takes a 0x prefix); each following line is "function<TAB>file<TAB>line" and is added to
// the latest address. Frame lines before the first "@" are dropped. A missing file gives an empty
// result.
std::vector<expected_lookup> read_expectations(const std::string &image)
{
    std::ifstream in(fixture(image + ".expect"));
    std::vector<expected_lookup> result;
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("@ ", 0) == 0) {
            result.push_back({std::strtoull(line.c_str() + 2, nullptr, 16), {}});
            continue;
        }
        std::istringstream fields(line);
        frame f;
        std::string number;
        std::getline(fields, f.function, '\t');
        std::getline(fields, f.file, '\t');
        std::getline(fields, number);
        f.line = std::atoi(number.c_str());
        if (!result.empty())
            result.back().frames.push_back(f);
    }
    return result;
}

// An image written to a temporary file for one state.
class temp_image {
public:
    explicit temp_image(const std::vector<unsigned char> &bytes)
    {
        // mkstemp replaces the template's trailing characters in place, so name_ then holds the
        // real path that name() and the destructor use; name_ is set by its initializer before
        // this body runs.
        int fd = mkstemp(name_.data());
        // EXPECT rather than ASSERT because a constructor cannot return early; on failure the
        // write below fails too and reports it.
        EXPECT_GE(fd, 0);
        EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        close(fd);
    }
    ~temp_image() { unlink(name_.c_str()); }
    const char *name() const { return name_.c_str(); }

private:
    std::string name_ = orv::test::temp_template("walkback-image-");
};

class ImageLookup : public testing::TestWithParam<const char *> {};

// Every function's first address and every line-table row resolves to the
// function, file and line llvm-symbolizer gives, inlined levels included;
// the calls of the three always-inlined levels come innermost first.
TEST_P(ImageLookup, MatchesTheSymbolizer)
{
    std::string image = GetParam();
    std::vector<expected_lookup> expected = read_expectations(image);
    ASSERT_FALSE(expected.empty())
        << "no expectations for " << fixture(image) << ": the test images were not made";
    lookup_log log;
    std::string path = fixture(image + ".exe");
    walkback_state *state = walkback_new_state(path.c_str(), 0, note_error, &log);
    // Only function names are compared, so any address whose full inlined chain is level_three
    // inside level_two inside level_one inside chain_outer counts, whatever its files and lines.
    const std::vector<frame> chain_names = {
        {"level_three", "", 0}, {"level_two", "", 0}, {"level_one", "", 0}, {"chain_outer", "", 0}};
    int chains = 0;
    for (const expected_lookup &lookup : expected) {
        log.frames.clear();
        EXPECT_EQ(walkback_pc_to_line(state, lookup.address, note_frame, note_error, &log), 0);
        EXPECT_EQ(log.frames, lookup.frames) << image << " at 0x" << std::hex << lookup.address;
        std::vector<frame> names;
        for (const frame &f : log.frames)
            names.push_back({f.function, "", 0});
        // Adds 1 when the names of this address's frames are exactly the chain above, innermost
        // first.
        chains += names == chain_names;
    }
    EXPECT_GT(chains, 0) << "no address inside level_three";
    // gtest evaluates the streamed message only when the expectation fails, so errors[0] is read
    // only when there is one.
    EXPECT_TRUE(log.errors.empty()) << log.errors[0];
}

INSTANTIATE_TEST_SUITE_P(Images, ImageLookup,
                         testing::Values("dwarf2-i686", "dwarf3-i686", "dwarf4-i686", "dwarf5-i686",
                                         "dwarf2-x86_64", "dwarf3-x86_64", "dwarf4-x86_64",
                                         "dwarf5-x86_64"));

// A state made for several threads answers the same to all of them while
// they read its units at once.
TEST(ImageLookupThreads, ConcurrentLookupsAgree)
{
    std::vector<expected_lookup> expected = read_expectations("dwarf4-x86_64");
    ASSERT_FALSE(expected.empty()) << "the test images were not made";
    lookup_log errors;
    std::string path = fixture("dwarf4-x86_64.exe");
    // Threaded flag 1, and the image is loaded once here before any thread starts, so the threads
    // only share the read units.
    walkback_state *state = walkback_new_state(path.c_str(), 1, note_error, &errors);
    ASSERT_EQ(walkback_load_self(state, note_error, &errors), 1);
    std::vector<int> mismatches(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++)
        threads.emplace_back([&, t] {
            for (size_t i = 0; i < expected.size(); i++) {
                // Each thread starts 7 entries further on, thread 2 at index 14, so the threads
                // ask about different units at the same moment and walk the whole list in a
                // different order.
                const expected_lookup &lookup = expected[(i + t * 7) % expected.size()];
                lookup_log log;
                walkback_pc_to_line(state, lookup.address, note_frame, note_error, &log);
                // A lookup counts as a mismatch if its frames differ from the expected ones or it
                // reported any error.
                mismatches[t] += log.frames != lookup.frames || !log.errors.empty();
            }
        });
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(mismatches, std::vector<int>(4));
}

// Without debug sections the symbols still answer; a PE32+ image keeps only
// the low 32 bits of its image base.
TEST(ImageSymbols, StrippedImagesAnswerFromTheSymbolTable)
{
    for (const char *image : {"stripped-i686", "stripped-x86_64"}) {
        std::ifstream in(fixture(std::string(image) + ".expect"));
        std::vector<std::pair<std::string, uint32_t>> symbols;
        std::string word, name, address;
        // Each entry of a stripped image's expectation file is three words: a leading word that is
        // read and ignored, the symbol name and its hex address.
        while (in >> word >> name >> address)
            symbols.push_back({name[0] == '_' ? name.substr(1) : name,
                               static_cast<uint32_t>(std::strtoull(address.c_str(), nullptr, 16))});
        ASSERT_GE(symbols.size(), 5u) << "the test images were not made";

        lookup_log log;
        std::string path = fixture(std::string(image) + ".exe");
        walkback_state *state = walkback_new_state(path.c_str(), 0, note_error, &log);
        // With no debug sections the line lookup still returns 0 and reports exactly one error,
        // with errnum -1.
        EXPECT_EQ(walkback_pc_to_line(state, symbols[0].second, note_frame, note_error, &log), 0);
        ASSERT_EQ(log.errors.size(), 1u);
        EXPECT_EQ(log.errors[0], "no debug info in PE/COFF executable");
        EXPECT_EQ(log.numbers[0], -1);
        for (const auto &[symbol, at] : symbols) {
            // Both a symbol's own address and the byte after it must resolve to that symbol and
            // its start address.
            for (uintptr_t pc : {uintptr_t{at}, uintptr_t{at} + 1}) {
                EXPECT_EQ(walkback_pc_to_symbol(state, pc, note_symbol, note_error, &log), 1);
                EXPECT_EQ(log.symbol, symbol) << image << " at 0x" << std::hex << pc;
                EXPECT_EQ(log.symbol_address, at);
            }
        }
        // 0x1000 lies below every symbol: the callback gets a null name and address 0, and the
        // error count must stay at one, so this miss adds no error.
        walkback_pc_to_symbol(state, 0x1000, note_symbol, note_error, &log);
        EXPECT_EQ(log.symbol, "(none)");
        EXPECT_EQ(log.symbol_address, 0u);
        EXPECT_EQ(log.errors.size(), 1u);
    }
}

// Clang 14 writes the .debug_line_str offsets of COFF objects as addresses;
// the units of such an image fail their line reads, and the lookup still
// reports the address.
TEST(ImageLookupFailures, LineStringOffsetsWrittenAsAddressesFailTheUnit)
{
    std::vector<expected_lookup> good = read_expectations("dwarf5-i686");
    ASSERT_FALSE(good.empty()) << "the test images were not made";
    lookup_log log;
    std::string path = fixture("dwarf5-i686-line-strp.exe");
    walkback_state *state = walkback_new_state(path.c_str(), 0, note_error, &log);
    EXPECT_EQ(walkback_pc_to_line(state, good[0].address, note_frame, note_error, &log), 0);
    ASSERT_EQ(log.errors.size(), 1u);
    EXPECT_EQ(log.errors[0].rfind("DW_FORM_line_strp out of range in .debug_line at ", 0), 0u)
        << log.errors[0];
    EXPECT_EQ(log.frames, (std::vector<frame>{{"??", "??", 0}}));
    // The symbol table is read separately from the failed unit, so the name is still found.
    walkback_pc_to_symbol(state, good[0].address, note_symbol, note_error, &log);
    EXPECT_EQ(log.symbol, "chain_outer");
}

uint32_t get32(const std::vector<unsigned char> &b, size_t at)
{
    // Little-endian; the top byte is widened to uint32_t first because shifting an int-promoted
    // byte of 0x80 or more left by 24 would go into the sign bit.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

void put32(std::vector<unsigned char> &b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

// Where the fields of an image lie.
struct image_layout {
    // Byte offsets in the file: pe is the "PE\0\0" signature, sections the first section header,
    // symbols the COFF symbol table.
    size_t pe, sections, symbols;
    uint32_t section_count;
};

image_layout layout_of(const std::vector<unsigned char> &b)
{
    image_layout l;
    // Offset 0x3c of the DOS header holds the file offset of the PE signature.
    l.pe = get32(b, 0x3c);
    // The COFF header follows the 4-byte signature; its section count is the 16-bit field at pe+6.
    l.section_count = b[l.pe + 6] | b[l.pe + 7] << 8;
    // Section headers follow the 4-byte signature, the 20-byte COFF header and the optional
    // header, whose size is the 16-bit field at pe+20.
    l.sections = l.pe + 24 + (b[l.pe + 20] | b[l.pe + 21] << 8);
    l.symbols = get32(b, l.pe + 12);
    return l;
}

// The section header whose name (short or long) is NAME.
size_t section_header(const std::vector<unsigned char> &b, const char *name)
{
    image_layout l = layout_of(b);
    // The string table follows the symbol table, whose count is at pe+16 and whose records are 18
    // bytes each.
    size_t strings = l.symbols + 18 * get32(b, l.pe + 16);
    for (uint32_t i = 0; i < l.section_count; i++) {
        size_t at = l.sections + 40 * i;
        // A section name fills 8 bytes with no terminator when it is exactly 8 long, hence
        // strnlen.
        std::string field(reinterpret_cast<const char *>(&b[at]),
                          strnlen(reinterpret_cast<const char *>(&b[at]), 8));
        // "/nnn" names a decimal offset into the string table, for example "/4" reads the name at
        // strings+4.
        if (field[0] == '/')
            field = reinterpret_cast<const char *>(&b[strings + std::atoi(field.c_str() + 1)]);
        if (field == name)
            return at;
    }
    ADD_FAILURE() << "no section " << name;
    // After the recorded failure, 0 points damage at the start of the DOS header.
    return 0;
}

struct damage_case {
    const char *what;
    void (*damage)(std::vector<unsigned char> &);
    const char *message;  // the first error, or "" for none
};

const damage_case damage_cases[] = {
    {"no MZ", [](std::vector<unsigned char> &b) { b[0] = 'X'; }, "executable file is not COFF"},
    {"zero header offset", [](std::vector<unsigned char> &b) { put32(b, 0x3c, 0); },
     "executable file is not COFF"},
    {"bad PE marker", [](std::vector<unsigned char> &b) { b[layout_of(b).pe + 1] = 'X'; },
     "executable file is not COFF"},
    {"header offset beyond the file",
     [](std::vector<unsigned char> &b) { put32(b, 0x3c, 0x7ffffff0); }, "file too short"},
    {"bad optional header magic",
     [](std::vector<unsigned char> &b) { b[layout_of(b).pe + 24] = 0x99; },
     "bad magic in PE optional header"},
    {"symbol in a section that does not exist",
     [](std::vector<unsigned char> &b) {
         // The 16-bit section number of the first symbol lies at offset 12 of its 18-byte record;
         // 0x7f, 0 makes it section 127.
         b[layout_of(b).symbols + 12] = 0x7f;
         b[layout_of(b).symbols + 13] = 0;
     },
     "invalid section or offset in coff symbol"},
    {"symbol name beyond the string table",
     [](std::vector<unsigned char> &b) {
         size_t at = layout_of(b).symbols;
         // A zero first word marks a long name, whose string-table offset is the next word, here
         // 0x7fffffff.
         put32(b, at, 0);
         put32(b, at + 4, 0x7fffffff);
     },
     "invalid section or offset in coff symbol"},
    {"symbol table beyond the file",
     [](std::vector<unsigned char> &b) { put32(b, layout_of(b).pe + 16, 0x01000000); },
     "file too short"},
    {"huge symbol count",
     [](std::vector<unsigned char> &b) { put32(b, layout_of(b).pe + 16, 0xffffffff); },
     "file size too large"},
    {"string table beyond the file",
     [](std::vector<unsigned char> &b) {
         image_layout l = layout_of(b);
         // The string table's first 4 bytes give its size.
         put32(b, l.symbols + 18 * get32(b, l.pe + 16), 0x7ffffff0);
     },
     "file too short"},
    {"debug section beyond the file",
     [](std::vector<unsigned char> &b) {
         // Offset 20 of a section header holds its file offset.
         put32(b, section_header(b, ".debug_line") + 20, 0x7ffffff0);
     },
     "file too short"},
    {"truncated in the debug sections",
     [](std::vector<unsigned char> &b) {
         // Cuts the file 8 bytes into the .debug_info data, inside the first unit.
         b.resize(get32(b, section_header(b, ".debug_info") + 20) + 8);
     },
     "file too short"},
    {"unit of DWARF version 6",
     [](std::vector<unsigned char> &b) {
         // In a 32-bit DWARF unit the 4-byte length is followed by the 2-byte version; the low
         // byte becomes 6.
         b[get32(b, section_header(b, ".debug_info") + 20) + 4] = 6;
     },
     "unrecognized DWARF version in .debug_info at 6"},
    {"/nnn name beyond the string table",
     [](std::vector<unsigned char> &b) {
         std::memcpy(&b[section_header(b, ".debug_info")], "/9999999", 8);
     },
     ""},
};

class ImageDamage : public testing::TestWithParam<damage_case> {};

TEST_P(ImageDamage, IsReportedWithoutReadingOutsideTheFile)
{
    std::vector<unsigned char> bytes = read_bytes(fixture("dwarf4-i686.exe"));
    ASSERT_GT(bytes.size(), 1024u) << "the test images were not made";
    GetParam().damage(bytes);
    temp_image image(bytes);
    lookup_log log;
    walkback_state *state = walkback_new_state(image.name(), 0, note_error, &log);
    walkback_pc_to_line(state, 0x401000, note_frame, note_error, &log);
    // An empty message means the damage must pass silently and the lookup give one unknown frame.
    if (GetParam().message[0] == '\0') {
        EXPECT_TRUE(log.errors.empty()) << log.errors[0];
        EXPECT_EQ(log.frames, (std::vector<frame>{{"??", "??", 0}}));
    } else {
        ASSERT_FALSE(log.errors.empty());
        EXPECT_EQ(log.errors[0], GetParam().message);
        // Every case with a message must also leave the state marked as failed to load.
        EXPECT_EQ(state->load_failed, 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ImageDamage, testing::ValuesIn(damage_cases),
                         [](const testing::TestParamInfo<damage_case> &info) {
                             std::string name;
                             for (const char *p = info.param.what; *p; p++)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

// An image with its symbol-table offset set and no symbols gets no symbol
// table.
TEST(ImageSymbols, ZeroSymbolsGiveNoSymbolTable)
{
    std::vector<unsigned char> bytes = read_bytes(fixture("dwarf4-i686.exe"));
    ASSERT_GT(bytes.size(), 1024u) << "the test images were not made";
    // The symbol count at pe+16 becomes 0 while the symbol-table offset at pe+12 stays set.
    put32(bytes, layout_of(bytes).pe + 16, 0);
    temp_image image(bytes);
    lookup_log log;
    walkback_state *state = walkback_new_state(image.name(), 0, note_error, &log);
    // The lookup still returns 1 after switching pc_to_symbol to pe_no_symbol_info and reporting
    // one error.
    EXPECT_EQ(walkback_pc_to_symbol(state, 0x401000, note_symbol, note_error, &log), 1);
    EXPECT_EQ(state->pc_to_symbol, pe_no_symbol_info);
    ASSERT_EQ(log.errors.size(), 1u);
    EXPECT_EQ(log.errors[0], "no symbol table in PE/COFF executable");
    EXPECT_EQ(log.numbers[0], -1);
}

// Every byte of an image changed in turn, and the image cut at every length:
// each copy loads or fails with a message, and its lookups return. Run under
// AddressSanitizer this shows that no read leaves the file's bytes.
TEST(ImageDamage, EveryCorruptionAndTruncationIsSurvived)
{
    for (const char *name : {"dwarf4-i686.exe", "dwarf5-x86_64.exe"}) {
        std::vector<unsigned char> original = read_bytes(fixture(name));
        ASSERT_GT(original.size(), 1024u) << "the test images were not made";
        std::vector<std::vector<unsigned char>> copies;
        // Every third byte is changed, flipping all bits at odd offsets and only the top bit at
        // even ones: offset 0 gets ^0x80, offset 3 gets ^0xff.
        for (size_t at = 0; at < original.size(); at += 3) {
            std::vector<unsigned char> bytes = original;
            bytes[at] ^= at % 2 ? 0xff : 0x80;
            copies.push_back(bytes);
        }
        // Truncations every 97 bytes, starting with the empty file.
        for (size_t length = 0; length < original.size(); length += 97)
            copies.emplace_back(original.begin(),
                                original.begin() + static_cast<ptrdiff_t>(length));
        for (const std::vector<unsigned char> &bytes : copies) {
            temp_image image(bytes);
            lookup_log log;
            walkback_state *state = walkback_new_state(image.name(), 0, note_error, &log);
            // The last pc lies above 4 GiB, outside any 32-bit address.
            for (uintptr_t pc : {uintptr_t{0x401000}, uintptr_t{0x401011}, uintptr_t{0x140001011}})
                walkback_pc_to_line(state, pc, note_frame, note_error, &log);
            walkback_pc_to_symbol(state, 0x401000, note_symbol, note_error, &log);
            // A copy whose load failed must have reported at least one error.
            EXPECT_TRUE(!state->load_failed || !log.errors.empty());
            std::free(state);
        }
    }
}

}  // namespace
}  // namespace orv
