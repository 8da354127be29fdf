// Named specs: the texts of the spec language that the driver refers to by
// name (the 44 built-in texts, `ckern_cpu`, whatever specs files define) and
// the link command. The spec list is formed lazily: install_builtin_specs
// links the 44 built-in records and appends `ckern_cpu`; the first
// define_spec on an empty list links the 44 records alone. Every read and
// write of a spec's text goes through its value_slot, so the spec_text_*
// members of the built-in specs always hold their current text. The list and
// its texts live for the whole run.
#pragma once

#include <cstdio>

namespace orv {

struct named_spec {
    const char *name;           // without the '*' of the specs-file syntax
    const char *value;          // text of a spec made at run time; null in the built-in records
    const char **value_slot;    // where the current text lives
    named_spec *next;           // next node of the spec list
    int name_length;            // compared before the names themselves
    bool user_defined;          // last defined by a -specs= file (or one that it includes)
    bool value_owned;           // the current text is released when replaced
    const char *default_value;  // the text before any specs file changed it
};

constexpr int BUILTIN_SPEC_COUNT = 44;

// The built-in records, the spec list, the link command and the spec_text_*
// members (the current texts of the 44 built-in specs) are the run state's
// member named_specs (driver/run_state.h), which every function here takes.
struct named_specs_state;

// The built-in link command, the link command until a specs file replaces it
// by an entry "*link_command" or an entry with an empty name.
extern const char builtin_link_command[];
// Makes TEXT (a heap text it now owns) the link command, freeing the one it
// replaces unless that is the built-in one.
void replace_link_command(named_specs_state &specs, char *text);

// Text of the extra spec `ckern_cpu` that install_builtin_specs appends.
extern const char *const ckern_cpu_spec_text;

// The built-in texts of the specs, the initial values of their spec_text_*
// members; the six specs set at run time (version, multilib,
// multilib_defaults, multilib_matches, multilib_exclusions, multilib_reuse)
// have none.
extern const char spec_default_asm[];
extern const char spec_default_asm_debug[];
extern const char spec_default_asm_final[];
extern const char spec_default_asm_options[];
extern const char spec_default_invoke_as[];
extern const char spec_default_cpp[];
extern const char spec_default_cpp_options[];
extern const char spec_default_cpp_debug_options[];
extern const char spec_default_cpp_unique_options[];
extern const char spec_default_trad_capable_cpp[];
extern const char spec_default_ckern[];
extern const char spec_default_ckern_options[];
extern const char spec_default_ckernplus[];
extern const char spec_default_link_orv_c_sequence[];
extern const char spec_default_link_ssp[];
extern const char spec_default_endfile[];
extern const char spec_default_link[];
extern const char spec_default_lib[];
extern const char spec_default_link_parx[];
extern const char spec_default_liborv[];
extern const char spec_default_startfile[];
extern const char spec_default_cross_compile[];
extern const char spec_default_multilib_extra[];
extern const char spec_default_multilib_options[];
extern const char spec_default_linker[];
extern const char spec_default_linker_plugin_file[];
extern const char spec_default_lto_relay[];
extern const char spec_default_lto_orv[];
extern const char spec_default_post_link[];
extern const char spec_default_link_liborv[];
extern const char spec_default_md_exec_prefix[];
extern const char spec_default_md_startfile_prefix[];
extern const char spec_default_md_startfile_prefix_1[];
extern const char spec_default_startfile_prefix_spec[];
extern const char spec_default_sysroot_spec[];
extern const char spec_default_sysroot_suffix_spec[];
extern const char spec_default_sysroot_hdrs_suffix_spec[];
extern const char spec_default_self_spec[];

// The option default specs, applied in table order; each text holds the
// placeholder "%(VALUE)".
struct option_default_spec {
    const char *name;
    const char *spec;
};
constexpr int OPTION_DEFAULT_SPEC_COUNT = 9;
extern const option_default_spec option_default_specs[OPTION_DEFAULT_SPEC_COUNT];

// The driver's own self specs, applied after the option default specs.
constexpr int DRIVER_SELF_SPEC_COUNT = 5;
extern const char *const driver_self_specs[DRIVER_SELF_SPEC_COUNT];

// Forms the list from the 44 built-in records and `ckern_cpu`; under -v first
// writes "Using built-in specs.\n" to the standard error stream.
void install_builtin_specs(named_specs_state &specs);

// Creates or replaces the spec NAME. A VALUE of '+' and white space appends
// the rest (white space included) to the old text; any other VALUE replaces
// it with a copy. USER_DEFINED records where the definition came from.
void define_spec(named_specs_state &specs, const char *name, const char *value, bool user_defined);

// Makes TEXT (a heap text it now owns) the text of the spec NAME, created
// as define_spec does; where the spec was last defined stays as it was.
void replace_spec_text(named_specs_state &specs, const char *name, char *text);

// The first spec of the list with this name, or null.
named_spec *find_named_spec(const named_specs_state &specs, const char *name, int length);

// The current text of SPEC; "" for a spec that has no text (yet).
const char *named_spec_text(const named_spec *spec);

// The -dumpspecs form: "*NAME:\nTEXT\n\n" for every spec in list order, then
// "*link_command:\nTEXT\n\n" when there is a link command. load_specs_file
// reads it back as the same set of specs.
void print_specs_dump(const named_specs_state &specs, std::FILE *stream);

// Returns every spec to its built-in text, frees the records and texts that
// the run made, empties the list and restores the built-in link command.
void reset_named_specs(named_specs_state &specs);

}  // namespace orv
