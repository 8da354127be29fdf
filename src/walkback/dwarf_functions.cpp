// A unit's function tree: subprograms with their address ranges, and the
// inlined calls inside them with their call sites, named through linkage
// names, abstract origins and the declarations that definitions complete.
#include <cstdlib>
#include <cstring>

#include "walkback/dwarf.h"

namespace orv {

// Links of abstract origins and declarations followed for one name; a
// chain that loops back on itself ends here without a name.
static const int ORIGIN_CHAIN_LIMIT = 16;

// Orders spans by low address, then puts the wider span first when two start together, then orders
// by function name. For example [0x10,0x40) sorts before [0x10,0x20), so an enclosing span comes
// before one nested in it. The names are never null, because read_die keeps only functions that
// have a name.
int function_span_order(const void *a, const void *b)
{
    const function_span *x = static_cast<const function_span *>(a);
    const function_span *y = static_cast<const function_span *>(b);
    if (x->low != y->low)
        return x->low < y->low ? -1 : 1;
    if (x->high != y->high)
        return x->high > y->high ? -1 : 1;
    const char *p = x->function->name, *q = y->function->name;
    return std::strcmp(p, q);
}

// Compares a pc with a half-open span: -1 below low, 1 at or above high, 0 inside. With low 0x100
// and high 0x180, pc 0x17f matches and 0x180 gives 1.
int function_span_match(const void *key, const void *span)
{
    uint64_t pc = *static_cast<const uint64_t *>(key);
    const function_span *s = static_cast<const function_span *>(span);
    if (pc < s->low)
        return -1;
    return pc >= s->high;
}

// Null when fetch_attribute_string fails; the unit's offset size and str_offsets_base decide how
// string forms are found.
static const char *attribute_text(const debug_module *module, const cu_record *unit,
                                  const decoded_attribute *value, walkback_error_fn error_fn,
                                  void *data)
{
    const char *text;
    if (!fetch_attribute_string(&module->sections, unit->is_dwarf64, module->big_endian,
                                unit->str_offsets_base, value, error_fn, data, &text))
        return nullptr;
    return text;
}

// The name of the DIE that an abstract origin or a declaration link names, or
// null.
static const char *origin_name_of_attribute(const debug_module *module, const cu_record *unit,
                                            const attribute_spec *spec,
                                            const decoded_attribute *value, int depth,
                                            walkback_error_fn error_fn, void *data)
{
    // Only attributes 0x31 and 0x47 are followed, and form 0x20 is never resolved here.
    if ((spec->name != 0x31 && spec->name != 0x47) || spec->form == 0x20)
        return nullptr;
    switch (value->kind) {
    case VALUE_INFO_REFERENCE:
    case VALUE_ALTERNATE_REFERENCE: {
        // Info references look in this module and alternate references look in module->alternate;
        // a missing alternate or an empty unit list gives no name.
        const debug_module *target =
            value->kind == VALUE_INFO_REFERENCE ? module : module->alternate;
        if (target == nullptr || target->unit_count == 0)
            return nullptr;
        // Finds the unit whose range holds the section-wide offset among TARGET's unit pointers;
        // bsearch needs that array sorted in the order unit_offset_match expects.
        void *found = std::bsearch(&value->value, target->units, target->unit_count,
                                   sizeof(cu_record *), unit_offset_match);
        if (found == nullptr)
            return nullptr;
        const cu_record *owner = *static_cast<cu_record *const *>(found);
        // Subtracting owner->low_offset turns the section offset into the unit-relative form that
        // unit references already have.
        return resolve_origin_name(target, owner, value->value - owner->low_offset, depth, error_fn,
                                   data);
    }
    case VALUE_UNIT_REFERENCE:
    case VALUE_UNSIGNED:
        // Unit references and plain numbers are taken as offsets within the current unit.
        return resolve_origin_name(module, unit, value->value, depth, error_fn, data);
    default:
        return nullptr;
    }
}

const char *resolve_origin_name(const debug_module *module, const cu_record *unit, uint64_t offset,
                                int depth, walkback_error_fn error_fn, void *data)
{
    // Each link followed adds one to DEPTH, so a cycle of references stops after
    // ORIGIN_CHAIN_LIMIT steps.
    if (depth >= ORIGIN_CHAIN_LIMIT)
        return nullptr;
    // The target must fall inside the unit's DIE data. With unit_data_offset 11 and length 100,
    // offset 110 is accepted and 111 is rejected.
    if (offset < unit->unit_data_offset ||
        offset - unit->unit_data_offset >= unit->unit_data_length) {
        error_fn(data, "abstract origin or declaration out of range", 0);
        return nullptr;
    }
    uint64_t within = offset - unit->unit_data_offset;
    // LEFT is cut to the rest of the unit, so a malformed DIE cannot read past its unit.
    debug_cursor cursor =
        cursor_over(".debug_info", module->sections.data[DEBUG_INFO], unit->low_offset + offset,
                    unit->unit_data_length - within, module->big_endian, error_fn, data);
    uint64_t code = cursor_uleb(&cursor);
    if (cursor.failed)
        return nullptr;
    // Code 0 marks the end of a sibling list, not a DIE, so it cannot be a reference target.
    if (code == 0) {
        cursor_error(&cursor, "invalid abstract origin or declaration");
        return nullptr;
    }
    const abbreviation_entry *abbreviation =
        find_abbreviation(&unit->abbreviations, code, error_fn, data);
    if (abbreviation == nullptr)
        return nullptr;
    const char *name = nullptr;
    for (size_t i = 0; i < abbreviation->attribute_count; i++) {
        const attribute_spec *spec = &abbreviation->attributes[i];
        decoded_attribute value;
        if (!decode_attribute(spec->form, spec->implicit_const, &cursor, unit->is_dwarf64,
                              unit->version, unit->address_size, &module->sections,
                              module->alternate, &value))
            return nullptr;
        switch (spec->name) {
        // A linkage name returns at once, even over a name already taken from 0x47 or 0x03.
        case 0x6e:
        case 0x2007: {
            const char *linkage = attribute_text(module, unit, &value, error_fn, data);
            if (linkage != nullptr)
                return linkage;
            break;
        }
        // A name reached through the declaration link replaces a 0x03 name seen earlier in the
        // same DIE; 0x31 is not followed at this level.
        case 0x47: {
            const char *specified =
                origin_name_of_attribute(module, unit, spec, &value, depth + 1, error_fn, data);
            if (specified != nullptr)
                name = specified;
            break;
        }
        // The DIE's own 0x03 text is used only while nothing else has been found.
        case 0x03:
            if (name == nullptr)
                name = attribute_text(module, unit, &value, error_fn, data);
            break;
        default:
            break;
        }
    }
    return name;
}

// The range callback for read_die: ADD_DATA is the kept function_info, and the member pointer
// makes every added span point back to it.
static int note_function_span(walkback_state *state, void *add_data, uint64_t low, uint64_t high,
                              walkback_error_fn error_fn, void *data, walkback_growbuf *vector)
{
    return add_owned_span(state, static_cast<function_info *>(add_data), &function_span::function,
                          low, high, error_fn, data, vector);
}

namespace {

// One open level of the tree: the DIEs that share a parent.
struct tree_level {
    // Base address handed to the range reading of DIEs on this level; a compile-unit low pc
    // changes it.
    uint64_t base_pc;
    function_info *owner;     // the kept function whose children these are, or null
    walkback_growbuf nested;  // the owner's inlined calls
    size_t target;            // level whose nested vector takes inlined calls; 0: top level
};

// Shared state for one walk; SPANS collects every span that does not go into a function's nested
// list, and LEVELS is the stack of tree_level records.
struct tree_walk {
    walkback_state *state;
    debug_module *module;
    const line_program_header *header;
    cu_record *unit;
    walkback_error_fn error_fn;
    void *data;
    walkback_growbuf *spans;
    walkback_growbuf levels;
};

}  // namespace

static tree_level *level_at(tree_walk *walk, size_t index)
{
    return static_cast<tree_level *>(walk->levels.base) + index;
}

static size_t level_count(const tree_walk *walk)
{
    return walk->levels.used / sizeof(tree_level);
}

// Opens a level with an empty nested vector; 0 when the stack cannot grow.
static int push_level(tree_walk *walk, uint64_t base_pc, function_info *owner, size_t target)
{
    tree_level *level = static_cast<tree_level *>(growbuf_reserve(
        walk->state, sizeof(tree_level), walk->error_fn, walk->data, &walk->levels));
    if (level == nullptr)
        return 0;
    *level = {base_pc, owner, {}, target};
    return 1;
}

// Closes the innermost level: a kept function gets its inlined calls,
// sorted, as its nested spans.
static int pop_level(tree_walk *walk)
{
    // LEVEL stays readable after the pop because only the byte counts move from used to spare, and
    // nothing is reserved before it is last used.
    tree_level *level = level_at(walk, level_count(walk) - 1);
    walk->levels.used -= sizeof(tree_level);
    walk->levels.spare += sizeof(tree_level);
    // A level without a kept owner, or whose owner had no inlined calls, has nothing to hand over.
    if (level->owner == nullptr || level->nested.used == 0)
        return 1;
    walkback_growbuf nested = level->nested;
    // When trimming fails, the nested buffer is freed here, so the owner never points at it.
    if (!growbuf_trim(walk->state, &nested, walk->error_fn, walk->data)) {
        walkback_put_memory(walk->state, nested.base, nested.used + nested.spare, walk->error_fn,
                            walk->data);
        return 0;
    }
    size_t count = nested.used / sizeof(function_span);
    // Sorted with function_span_order, the same order read_unit's callers get for top-level spans
    // from walkback_sort.
    walkback_sort(nested.base, count, sizeof(function_span), function_span_order);
    level->owner->nested = static_cast<function_span *>(nested.base);
    level->owner->nested_count = count;
    return 1;
}

// Reads one DIE's attributes. A function DIE that ends up with a name and
// ranges yields *KEPT; a compile-unit DIE with a low pc updates BASE_PC.
static int read_die(tree_walk *walk, debug_cursor *cursor, const abbreviation_entry *abbreviation,
                    size_t target, uint64_t *base_pc, function_info **kept)
{
    const debug_module *module = walk->module;
    cu_record *unit = walk->unit;
    // Tags 0x2e, 0x1d and 0x03 are read as functions; every other DIE is still decoded in full so
    // the cursor moves past it.
    int is_function =
        abbreviation->tag == 0x2e || abbreviation->tag == 0x1d || abbreviation->tag == 0x03;
    // Collected on the stack and copied into allocated memory only if the function is kept.
    function_info function = {};
    int have_linkage_name = 0;
    pc_range range = {};
    *kept = nullptr;
    for (size_t i = 0; i < abbreviation->attribute_count; i++) {
        const attribute_spec *spec = &abbreviation->attributes[i];
        decoded_attribute value;
        if (!decode_attribute(spec->form, spec->implicit_const, cursor, unit->is_dwarf64,
                              unit->version, unit->address_size, &module->sections,
                              module->alternate, &value))
            return 0;
        // The compile unit's low pc is either a direct address or an index into the address table;
        // it becomes the base for later ranges.
        if (abbreviation->tag == 0x11 && spec->name == 0x11) {
            if (value.kind == VALUE_ADDRESS)
                *base_pc = value.value;
            else if (value.kind == VALUE_ADDRESS_INDEX &&
                     !fetch_indexed_address(&module->sections, unit->addr_base, unit->address_size,
                                            module->big_endian, value.value, walk->error_fn,
                                            walk->data, base_pc))
                return 0;
        }
        if (!is_function)
            continue;
        switch (spec->name) {
        case 0x58:  // call_file
            if (value.kind == VALUE_UNSIGNED) {
                // The file number is read with the line header's numbering, which differs between
                // version 5 and earlier.
                function.call_file = line_header_file(walk->header, value.value);
                if (function.call_file == nullptr) {
                    cursor_error(cursor, "invalid file number in DW_AT_call_file attribute");
                    return 0;
                }
            }
            break;
        case 0x59:  // call_line
            if (value.kind == VALUE_UNSIGNED)
                function.call_line = static_cast<int>(value.value);
            break;
        case 0x6e:
        case 0x2007: {  // linkage names
            const char *text = attribute_text(module, unit, &value, walk->error_fn, walk->data);
            if (text != nullptr) {
                function.name = text;
                have_linkage_name = 1;
            }
            break;
        }
        case 0x31:
        case 0x47:  // abstract origin, declaration completed
            // Name priority is linkage name, then origin or declaration, then 0x03. An origin name
            // can replace an earlier 0x03 name, but never a linkage name.
            if (!have_linkage_name) {
                const char *origin = origin_name_of_attribute(module, unit, spec, &value, 0,
                                                              walk->error_fn, walk->data);
                if (origin != nullptr)
                    function.name = origin;
            }
            break;
        case 0x03:
            if (function.name == nullptr)
                function.name = attribute_text(module, unit, &value, walk->error_fn, walk->data);
            break;
        default:
            // Any other attribute goes to apply_pc_range_attribute, which can set low, high or a
            // range list in RANGE.
            apply_pc_range_attribute(spec, &value, &range);
            break;
        }
    }
    // A DIE is kept only if it is a function, has a name, and has either a range list or both low
    // and high.
    if (!is_function || function.name == nullptr ||
        !(range.have_ranges || (range.have_low && range.have_high)))
        return 1;

    function_info *info = static_cast<function_info *>(
        walkback_get_memory(walk->state, sizeof(function_info), walk->error_fn, walk->data));
    if (info == nullptr)
        return 0;
    *info = function;
    // An inlined call under a kept function is filed in that function's level; everything else
    // goes to the unit-wide SPANS.
    walkback_growbuf *vector =
        abbreviation->tag == 0x1d && target != 0 ? &level_at(walk, target)->nested : walk->spans;
    // note_function_span is called for each address range, and *BASE_PC resolves ranges given
    // relative to the unit base.
    if (!visit_range_list(walk->state, &module->sections, module->base_address, module->big_endian,
                          unit, *base_pc, &range, note_function_span, info, walk->error_fn,
                          walk->data, vector))
        return 0;
    *kept = info;
    return 1;
}

// Frees what the open levels hold after a failed read.
static void drop_levels(tree_walk *walk)
{
    // After a failure, open levels may still hold nested buffers, which are freed along with the
    // stack itself.
    for (size_t i = 0; i < level_count(walk); i++) {
        tree_level *level = level_at(walk, i);
        walkback_put_memory(walk->state, level->nested.base,
                            level->nested.used + level->nested.spare, walk->error_fn, walk->data);
    }
    walkback_put_memory(walk->state, walk->levels.base, walk->levels.used + walk->levels.spare,
                        walk->error_fn, walk->data);
}

// Walks the unit's DIEs with an explicit stack of open levels, so that deep
// nesting costs no machine stack. Level 0 is the unit's top level; a code 0
// there starts the walk over with base pc 0 while data is left.
int read_function_tree(walkback_state *state, debug_module *module,
                       const line_program_header *header, cu_record *unit,
                       walkback_error_fn error_fn, void *data, walkback_growbuf *spans)
{
    // The walk's cursor is bounded to this unit's DIE data.
    tree_walk walk = {state, module, header, unit, error_fn, data, spans, {}};
    debug_cursor cursor = cursor_over(".debug_info", module->sections.data[DEBUG_INFO],
                                      unit->low_offset + unit->unit_data_offset,
                                      unit->unit_data_length, module->big_endian, error_fn, data);
    // Level 0 has no owner and target 0, so inlined calls at the top level go to SPANS.
    if (!push_level(&walk, 0, nullptr, 0))
        return 0;
    while (cursor.left > 0) {
        uint64_t code = cursor_uleb(&cursor);
        if (cursor.failed)
            goto fail;
        if (code == 0) {
            if (level_count(&walk) == 1)
                level_at(&walk, 0)->base_pc = 0;
            else if (!pop_level(&walk))
                goto fail;
            continue;
        }
        {
            const abbreviation_entry *abbreviation =
                find_abbreviation(&unit->abbreviations, code, error_fn, data);
            if (abbreviation == nullptr)
                goto fail;
            // The level is found again by index after read_die, and base_pc is copied in and
            // written back, so a compile-unit low pc applies to later siblings and to children.
            size_t current = level_count(&walk) - 1;
            tree_level *level = level_at(&walk, current);
            uint64_t base_pc = level->base_pc;
            size_t target = level->target;
            function_info *kept;
            if (!read_die(&walk, &cursor, abbreviation, target, &base_pc, &kept))
                goto fail;
            level_at(&walk, current)->base_pc = base_pc;
            // A kept function makes the new level its own target (current + 1); otherwise the
            // child inherits the target. For example, a kept subprogram at level 1 gives level 2
            // target 2, and an inlined call inside an unkept block at level 3 is still filed in
            // level 2.
            if (abbreviation->has_children &&
                !push_level(&walk, base_pc, kept, kept != nullptr ? current + 1 : target))
                goto fail;
        }
    }
    // Levels still open when the data ends are closed, so their owners still get their nested
    // spans.
    while (level_count(&walk) > 1) {
        if (!pop_level(&walk))
            goto fail;
    }
    drop_levels(&walk);
    return 1;
fail:
    drop_levels(&walk);
    return 0;
}

}  // namespace orv
