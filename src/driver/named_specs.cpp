// The spec list: forming it, defining and looking up specs, and the
// -dumpspecs listing.
#include "driver/named_specs.h"

#include <cstdlib>
#include <cstring>

#include "diagnostics/report.h"
#include "driver/run_state_named_specs.h"
#include "driver/run_state_process.h"
#include "support/chartab.h"
#include "support/strbuild.h"
#include "support/xalloc.h"

namespace orv {

// Links the 44 built-in records in array order; the last one ends the list.
static void link_builtin_specs(named_specs_state &specs)
{
    // Each built-in record points to the next, and spec_list starts at the first one.
    for (int i = 0; i < BUILTIN_SPEC_COUNT - 1; i++)
        specs.builtin_specs[i].next = &specs.builtin_specs[i + 1];
    specs.builtin_specs[BUILTIN_SPEC_COUNT - 1].next = nullptr;
    specs.spec_list = &specs.builtin_specs[0];
}

void install_builtin_specs(named_specs_state &specs)
{
    if (verbose_flag)
        notice_to_stream(stderr, "Using built-in specs.\n");

    auto *cpu = static_cast<named_spec *>(malloc_or_exit(sizeof(named_spec)));
    *cpu = named_spec{
        strdup_or_exit("ckern_cpu"), ckern_cpu_spec_text, nullptr, nullptr, 9, false, false,
        ckern_cpu_spec_text};
    // Every read and write of a spec's text goes through value_slot, so a heap record must point
    // it at its own value.
    cpu->value_slot = &cpu->value;
    link_builtin_specs(specs);
    // ckern_cpu is linked after the last built-in and ends the list. It lies outside
    // builtin_specs, so reset_named_specs frees it.
    specs.builtin_specs[BUILTIN_SPEC_COUNT - 1].next = cpu;
}

named_spec *find_named_spec(const named_specs_state &specs, const char *name, int length)
{
    // Lengths are compared first, so memcmp never reads past the end of a shorter name.
    for (named_spec *spec = specs.spec_list; spec != nullptr; spec = spec->next)
        if (spec->name_length == length && std::memcmp(spec->name, name, length) == 0)
            return spec;
    return nullptr;
}

const char *named_spec_text(const named_spec *spec)
{
    const char *text = *spec->value_slot;
    // A spec with a null text reads as "".
    return text != nullptr ? text : "";
}

// The spec NAME, made with an empty text at the head of the list when there
// is none.
static named_spec *spec_to_define(named_specs_state &specs, const char *name)
{
    // A definition made before install_builtin_specs links the built-in records first, so they can
    // still be found.
    if (specs.spec_list == nullptr)
        link_builtin_specs(specs);

    int length = static_cast<int>(std::strlen(name));
    named_spec *spec = find_named_spec(specs, name, length);
    // A new spec is put at the head of the list. It is therefore listed before the built-ins by
    // print_specs_dump.
    if (spec == nullptr) {
        spec = static_cast<named_spec *>(malloc_or_exit(sizeof(named_spec)));
        *spec = named_spec{
            strdup_or_exit(name), "", nullptr, specs.spec_list, length, false, false, nullptr};
        spec->value_slot = &spec->value;
        specs.spec_list = spec;
    }
    return spec;
}

// Makes TEXT the text of SPEC, freeing the old text when SPEC owned it.
static void give_spec_text(named_spec *spec, char *text)
{
    const char *old = *spec->value_slot;
    *spec->value_slot = text;
    // Only text the spec owns is freed. Built-in default texts are never freed here, and from now
    // on the spec owns TEXT.
    if (old != nullptr && spec->value_owned)
        free(const_cast<char *>(old));
    spec->value_owned = true;
}

void define_spec(named_specs_state &specs, const char *name, const char *value, bool user_defined)
{
    named_spec *spec = spec_to_define(specs, name);
    const char *old = *spec->value_slot;
    char *text;
    // A value starting with '+' and whitespace is appended to the old text. Example: the old text
    // "-lc" and the value "+ -lm" give "-lc -lm", since value+1 keeps the space.
    if (value[0] == '+' && char_is_whitespace(static_cast<unsigned char>(value[1])))
        text = join_strings(old != nullptr ? old : "", value + 1, nullptr);
    else
        text = strdup_or_exit(value);
    give_spec_text(spec, text);
    // Every definition resets user_defined to the caller's value.
    spec->user_defined = user_defined;
}

void replace_spec_text(named_specs_state &specs, const char *name, char *text)
{
    // TEXT is taken over without copying, and user_defined is left as it was.
    give_spec_text(spec_to_define(specs, name), text);
}

void print_specs_dump(const named_specs_state &specs, std::FILE *stream)
{
    for (const named_spec *spec = specs.spec_list; spec != nullptr; spec = spec->next)
        std::fprintf(stream, "*%s:\n%s\n\n", spec->name, named_spec_text(spec));
    // link_command is not a member of the list, so it is printed separately, after every listed
    // spec.
    if (specs.link_command != nullptr)
        std::fprintf(stream, "*link_command:\n%s\n\n", specs.link_command);
}

void reset_named_specs(named_specs_state &specs)
{
    named_spec *spec = specs.spec_list;
    while (spec != nullptr) {
        named_spec *next = spec->next;
        if (spec->value_owned)
            free(const_cast<char *>(*spec->value_slot));
        // Only records outside the builtin_specs array came from malloc_or_exit, so only they and
        // their names are freed.
        if (spec < specs.builtin_specs || spec >= specs.builtin_specs + BUILTIN_SPEC_COUNT) {
            free(const_cast<char *>(spec->name));
            free(spec);
        }
        spec = next;
    }
    // The built-ins end up unlinked as well; the next install_builtin_specs or define_spec links
    // them again.
    specs.spec_list = nullptr;
    // Every built-in text goes back to its default, listed or not.
    for (named_spec &builtin : specs.builtin_specs) {
        *builtin.value_slot = builtin.default_value;
        builtin.next = nullptr;
        builtin.user_defined = false;
        builtin.value_owned = false;
    }
    // The built-in link command is not freed; any other one is owned and is freed.
    if (specs.link_command != builtin_link_command)
        free(const_cast<char *>(specs.link_command));
    specs.link_command = builtin_link_command;
}

void replace_link_command(named_specs_state &specs, char *text)
{
    // TEXT is taken over; it is freed by a later replacement or by reset_named_specs.
    if (specs.link_command != builtin_link_command)
        free(const_cast<char *>(specs.link_command));
    specs.link_command = text;
}

}  // namespace orv
