/*
 * Checks invariants of the option table and its side tables that the lookup, decoding and
 * suggestion tests rely on: sorted and measured spellings, back chains to joined prefixes,
 * negation cycles, alias targets and variable offsets, enumerations and language names, the flags
 * of rows the driver uses, and x86 target-flag bits. Most tests walk all option_count rows,
 * recompute a property here and compare it with the stored one.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <set>
#include <string>

#include "options/level_defaults.h"
#include "options/option_lookup.h"
#include "options/option_table.h"

using namespace orv;

TEST(OptionTable, RowsAreSortedAndMeasured)
{
    EXPECT_EQ(option_count, 1897u);
    // OPTION_NONE equals the row count, so it lies just past the last valid index.
    EXPECT_EQ(OPTION_NONE, option_count);
    EXPECT_EQ(OPTION_INPUT_FILE, 1902u);
    for (uint32_t i = 0; i < option_count; i++) {
        const option_descriptor *row = &option_table[i];
        ASSERT_EQ(option_text(row)[0], '-') << i;
        // text_length leaves out the leading dash.
        EXPECT_EQ(row->text_length, std::strlen(option_text(row)) - 1) << option_text(row);
        if (i > 0)
            EXPECT_LT(std::strcmp(option_text(&option_table[i - 1]), option_text(row)), 0)
                << option_text(row);
    }
    EXPECT_STREQ(option_text(&option_table[0]), "-###");
}

TEST(OptionTable, BackChains)
{
    for (uint32_t i = 0; i < option_count; i++) {
        const option_descriptor *row = &option_table[i];
        uint32_t expected = OPTION_NONE;
        // Scans earlier rows from the nearest downwards. In sorted order a shorter prefix sorts
        // before a longer one, so the first joined prefix found is the longest: "-gstabs+" chains
        // to "-gstabs", not "-g".
        for (uint32_t j = i; j-- > 0;) {
            const option_descriptor *earlier = &option_table[j];
            if ((earlier->class_flags & OPTCLASS_JOINED) &&
                earlier->text_length < row->text_length &&
                std::strncmp(option_text(row) + 1, option_text(earlier) + 1,
                             earlier->text_length) == 0) {
                // Only rows that take a joined argument count as prefixes; OPTION_NONE stays when
                // there is none.
                expected = j;
                break;
            }
        }
        EXPECT_EQ(row->back_chain, expected) << option_text(row);
    }
    EXPECT_STREQ(option_text(&option_table[option_table[OPT_Tbss_].back_chain]), "-T");
    EXPECT_STREQ(option_text(&option_table[option_table[OPT_Tbss].back_chain]), "-T");
    EXPECT_STREQ(option_text(&option_table[option_table[OPT_gstabsplus].back_chain]), "-gstabs");
    EXPECT_STREQ(option_text(&option_table[option_table[OPT_gstabs].back_chain]), "-g");
}

TEST(OptionTable, NegationCyclesClose)
{
    for (uint32_t i = 0; i < option_count; i++) {
        // -1 means the row has no negation, and its own code means it negates itself.
        int32_t next = option_table[i].negation_code;
        if (next == -1)
            continue;
        ASSERT_GE(next, 0);
        ASSERT_LT(uint32_t(next), option_count);
        if (uint32_t(next) == i)
            continue;
        // Every cycle returns to where it started, except "-cpp=", which
        // points into the "-cpp"/"-nocpp" cycle.
        uint32_t member = uint32_t(next);
        uint32_t steps = 0;
        // Follows the chain for at most 16 steps, so a chain that does not close cannot loop
        // forever.
        while (member != i && steps < 16) {
            member = uint32_t(option_table[member].negation_code);
            steps++;
        }
        if (i == OPT_cpp_)
            EXPECT_EQ(next, int32_t(OPT_nocpp));
        else
            EXPECT_EQ(member, i) << option_text(&option_table[i]);
    }
    // These two rows belong to the same cycle of four position-independence switches, so each
    // negates the next.
    EXPECT_EQ(option_table[OPT_fPIC].negation_code, int32_t(OPT_fPIE));
    EXPECT_EQ(option_table[OPT_fpie].negation_code, int32_t(OPT_fPIC));
}

TEST(OptionTable, AliasesAndVariables)
{
    uint32_t aliases = 0;
    for (uint32_t i = 0; i < option_count; i++) {
        const option_descriptor *row = &option_table[i];
        if (row->alias_code == OPTION_NONE) {
            EXPECT_EQ(option_alias_argument(row), nullptr) << option_text(row);
            continue;
        }
        aliases++;
        // An alias has no variable of its own; the option it stands for stores the value.
        EXPECT_EQ(row->variable_offset, OPTION_NO_VARIABLE) << option_text(row);
        // Ignored and withdrawn markers are not row indices, so they are not followed.
        if (row->alias_code == OPTION_IGNORED || row->alias_code == OPTION_WITHDRAWN)
            continue;
        ASSERT_LT(row->alias_code, option_count) << option_text(row);
        // Aliases go one step only: a target is never itself an alias.
        EXPECT_EQ(option_table[row->alias_code].alias_code, OPTION_NONE) << option_text(row);
        // A negated alias argument needs a positive one as well.
        if (option_negated_alias_argument(row) != nullptr)
            EXPECT_NE(option_alias_argument(row), nullptr) << option_text(row);
    }
    EXPECT_EQ(aliases, 147u + 31u + 43u + 54u);

    for (uint32_t i = 0; i < option_count; i++) {
        const option_descriptor *row = &option_table[i];
        if (row->variable_offset != OPTION_NO_VARIABLE)
            EXPECT_LT(row->variable_offset, sizeof(option_values)) << option_text(row);
        if (row->variable_kind == VARKIND_ENUM)
            EXPECT_LT(row->enum_index, enum_count) << option_text(row);
        // A -1 maximum comes only with a -1 minimum.
        if (row->range_max == -1)
            EXPECT_EQ(row->range_min, -1) << option_text(row);
    }
}

TEST(OptionTable, EnumerationsAndLanguages)
{
    for (uint32_t i = 0; i < enum_count; i++) {
        const enum_descriptor *e = &enum_table[i];
        // Every enumeration variable is 4 bytes wide.
        EXPECT_EQ(e->variable_size, 4u);
        const char *previous = nullptr;
        // Words are strictly sorted within each enumeration, and none of the generated entries
        // carries the canonical or driver-only flags.
        for (const enum_value_entry *v = e->values; v->text != nullptr; v++) {
            if (previous != nullptr)
                EXPECT_LT(std::strcmp(previous, v->text), 0) << v->text;
            EXPECT_EQ(v->flags, 0u);
            previous = v->text;
        }
        int32_t variable = 0;
        // Round-tripping -5 shows that store and load keep signed values.
        e->store(&variable, -5);
        EXPECT_EQ(e->load(&variable), -5);
    }
    EXPECT_EQ(language_count, 12u);
    EXPECT_STREQ(language_name_list[4], "C");
    EXPECT_STREQ(language_name_list[11], "ObjC++");
    // The name list is terminated by a null after its 12 names.
    EXPECT_EQ(language_name_list[12], nullptr);
}

TEST(OptionTable, RowsTheDriverDependsOn)
{
    struct {
        uint32_t code;
        uint32_t flags;
    } rows[] = {
        {OPT_o, OPTCLASS_DRIVER | OPTCLASS_JOINED | OPTCLASS_SEPARATE | OPTCLASS_COMMON},
        {OPT_x, OPTCLASS_DRIVER | OPTCLASS_JOINED | OPTCLASS_SEPARATE},
        {OPT_Xlinker, OPTCLASS_DRIVER | OPTCLASS_SEPARATE},
        {OPT_wrapper, OPTCLASS_DRIVER | OPTCLASS_SEPARATE},
        {OPT__completion_,
         OPTCLASS_DRIVER | OPTCLASS_JOINED | OPTCLASS_COMMON | OPTCLASS_UNDOCUMENTED},
        {OPT_Wl_, OPTCLASS_DRIVER | OPTCLASS_JOINED},
        {OPT_c, OPTCLASS_DRIVER},
    };
    // Masking with the expected flags requires those bits but lets a row carry more.
    for (auto &r : rows)
        EXPECT_EQ(option_table[r.code].class_flags & r.flags, r.flags)
            << option_text(&option_table[r.code]);
    // -c takes neither a joined nor a separate argument.
    EXPECT_EQ(option_table[OPT_c].class_flags & (OPTCLASS_JOINED | OPTCLASS_SEPARATE), 0u);
    EXPECT_EQ(option_table[OPT_MD].bits & OPTBIT_DRIVER_NO_ARGUMENT, OPTBIT_DRIVER_NO_ARGUMENT);
    EXPECT_EQ(option_table[OPT_quiet].bits & OPTBIT_DRIVER_REJECTS, OPTBIT_DRIVER_REJECTS);
    EXPECT_EQ(option_table[OPT_gno_dash].class_flags, OPTCLASS_JOINED | OPTCLASS_UNDOCUMENTED);
    // This row writes the same variable as -gvariable-location-views, with value -1.
    EXPECT_EQ(option_table[OPT_gvariable_location_views_eq_incompat5].variable_offset,
              option_table[OPT_gvariable_location_views].variable_offset);
    EXPECT_EQ(option_table[OPT_gvariable_location_views_eq_incompat5].value, -1);

    // The D runtime library switches are driver switches of no language: the
    // compilers proper never see them, and no language's listing shows them.
    for (uint32_t code : {OPT_debuglib_, OPT_defaultlib_, OPT_nophoboslib, OPT_shared_libphobos,
                          OPT_static_libphobos, OPT_static_libgo})
        EXPECT_EQ(option_table[code].class_flags & OPTCLASS_LANGUAGES, 0u)
            << option_text(&option_table[code]);
}

// Outside the negation cycles, a row is its own negation exactly when a "no-"
// form of it can be typed: its spelling starts "-W", "-f", "-g" or "-m" (the
// only prefixes the negating rewrites produce) and it does not reject the
// negative form. The decoder and the pruning of repeated options rely on it.
TEST(OptionTable, NegationCodeFollowsTheNegativeForm)
{
    for (uint32_t i = 0; i < option_count; i++) {
        const option_descriptor *row = &option_table[i];
        int32_t next = row->negation_code;
        // Members of negation cycles are covered by NegationCyclesClose.
        if (next != -1 && uint32_t(next) != i)
            continue;
        bool negatable = std::strchr("Wfgm", option_text(row)[1]) != nullptr &&
                         (row->bits & OPTBIT_NO_NEGATIVE) == 0;
        EXPECT_EQ(next, negatable ? int32_t(i) : -1) << option_text(row);
    }
    EXPECT_EQ(option_table[OPT_fdiagnostics_color_].negation_code, -1);
    EXPECT_EQ(option_table[OPT_fhelp].negation_code, int32_t(OPT_fhelp));
}

// "--optimize" and "--debug" stand alone: their targets accept a missing
// argument, so "--optimize" means "-O" and the next element stays an input;
// the level is given as "--optimize=2" through the rewrite to "-O2".
TEST(OptionTable, OptimizeAndDebugTakeNoArgumentOfTheirOwn)
{
    for (uint32_t code : {uint32_t(OPT__optimize), uint32_t(OPT__debug)}) {
        const option_descriptor *row = &option_table[code];
        EXPECT_EQ(row->class_flags & (OPTCLASS_JOINED | OPTCLASS_SEPARATE), 0u) << option_text(row);
        // The alias must name a real row, not an ignored or withdrawn marker.
        ASSERT_LT(row->alias_code, option_count) << option_text(row);
        const option_descriptor *target = &option_table[row->alias_code];
        EXPECT_NE(target->class_flags & OPTCLASS_JOINED, 0u) << option_text(target);
        EXPECT_NE(target->bits & OPTBIT_EMPTY_ARGUMENT, 0u) << option_text(target);
    }
}

// Rows sharing the x86 target-flags word each set or clear their own bit of
// it; the 80387 bit is 0x2, shared by "-m80387", "-mhard-float" and the
// clearing "-msoft-float".
TEST(OptionTable, TargetFlagRowsAreBits)
{
    // The offset identifies which rows share the target-flags word.
    const uint16_t offset = uint16_t(offsetof(option_values, target_flags));
    uint32_t count = 0;
    for (uint32_t i = 0; i < option_count; i++) {
        const option_descriptor *row = &option_table[i];
        if (row->variable_offset != offset)
            continue;
        count++;
        EXPECT_TRUE(row->variable_kind == VARKIND_SET_BITS ||
                    row->variable_kind == VARKIND_CLEAR_BITS)
            << option_text(row);
        EXPECT_NE(row->value, 0) << option_text(row);
        // Nonzero with value & (value - 1) equal to 0 means a single bit: for 2, 2 & 1 = 0.
        EXPECT_EQ(row->value & (row->value - 1), 0) << option_text(row);
        // The bit lies in the low 32 bits, and the row is not marked wide.
        EXPECT_EQ(row->value >> 32, 0) << option_text(row);
        EXPECT_EQ(row->bits & OPTBIT_WIDE, 0u) << option_text(row);
    }
    EXPECT_GT(count, 0u);
    for (uint32_t code :
         {uint32_t(OPT_m80387), uint32_t(OPT_mhard_float), uint32_t(OPT_msoft_float)}) {
        EXPECT_EQ(option_table[code].variable_offset, offset) << option_text(&option_table[code]);
        EXPECT_EQ(option_table[code].value, 2) << option_text(&option_table[code]);
    }
    EXPECT_EQ(option_table[OPT_msoft_float].variable_kind, VARKIND_CLEAR_BITS);
    // "-mgeneral-regs-only" clears the 80387 bit too; every "-mno-X" of the
    // word clears the bit that "-mX" sets.
    EXPECT_EQ(option_table[OPT_mgeneral_regs_only].variable_offset, offset);
    EXPECT_EQ(option_table[OPT_mgeneral_regs_only].variable_kind, VARKIND_CLEAR_BITS);
    EXPECT_EQ(option_table[OPT_mgeneral_regs_only].value, 2);
    for (uint32_t i = 0; i < option_count; i++) {
        const option_descriptor *row = &option_table[i];
        if (row->variable_offset != offset || std::strncmp(option_text(row), "-mno-", 5) != 0)
            continue;
        // Builds -mX from -mno-X and looks it up without its dash, as the decoder does.
        std::string positive = std::string("-m") + (option_text(row) + 5);
        uint32_t code = lookup_option(positive.c_str() + 1, OPTCLASS_TARGET);
        // The lookup may return an abbreviation or joined match, so only an exact spelling match
        // is compared.
        if (code == OPTION_UNKNOWN || option_text(&option_table[code]) != positive)
            continue;
        EXPECT_EQ(row->variable_kind, VARKIND_CLEAR_BITS) << option_text(row);
        EXPECT_EQ(option_table[code].variable_offset, offset) << positive;
        EXPECT_EQ(option_table[code].value, row->value) << option_text(row);
    }
}

// A spelling that is already a negative has no "no-" form of its own; an
// alias without a negated argument keeps its negative form.
TEST(OptionTable, NegativeSpellingsRejectNegation)
{
    for (uint32_t code :
         {uint32_t(OPT_Wno_vla_larger_than), uint32_t(OPT_gno_pubnames), uint32_t(OPT_mno_red_zone),
          uint32_t(OPT_nostdlib), uint32_t(OPT_no_pie), uint32_t(OPT__no_warnings)})
        EXPECT_NE(option_table[code].bits & OPTBIT_NO_NEGATIVE, 0u)
            << option_text(&option_table[code]);
    EXPECT_EQ(option_table[OPT__include_barrier].bits & OPTBIT_NO_NEGATIVE, 0u);
    EXPECT_EQ(option_table[OPT_fnothrow_opt].bits & OPTBIT_NO_NEGATIVE, 0u);
}

// Every option the optimisation-level tables set is listed by
// "--help=optimizers".
TEST(OptionTable, LevelTableOptionsAreOptimizers)
{
    int checked = 0;
    for (const level_default_entry *e = level_default_table; e->kind != 0 || e->code != 0; e++) {
        const option_descriptor *row = &option_table[e->code];
        // Only -f rows are checked; the count must stay above 80.
        if (option_text(row)[1] != 'f')
            continue;
        EXPECT_NE(row->class_flags & OPTCLASS_OPTIMIZERS, 0u) << option_text(row);
        checked++;
    }
    EXPECT_GT(checked, 80);
}
