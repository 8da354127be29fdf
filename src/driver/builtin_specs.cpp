// Implements driver/named_specs.h.
// The built-in named specs, the built-in link command, the option default
// specs and the driver's own self specs. Texts are exact: the tests check the
// length of the link command and the total length of the built-in texts.
#include "driver/named_specs.h"

#include <string>

namespace orv {

// The built-in spec variables, in list order. Null means "set at run time".
const char *spec_text_asm = "";
const char *spec_text_asm_debug =
    "%{%:debug-level-gt(0):%{gstabs*:--gstabs}%{!gstabs*:%{g*:--gdwarf2}}} "
    "%{fdebug-prefix-map=*:--debug-prefix-map %*}";
const char *spec_text_asm_final =
    "%{gsplit-dwarf: \n       objcopy --extract-dwo \t %{c:%{o*:%*}%{!o*:%b%O}}%{!c:%U%O} "
    "\t %{c:%{o*:%:replace-extension(%{o*:%*} .dwo)}%{!o*:%b.dwo}}%{!c:%b.dwo} "
    "\n       objcopy --strip-dwo \t %{c:%{o*:%*}%{!o*:%b%O}}%{!c:%U%O}     "
    "}";
const char *spec_text_asm_options =
    "%{-target-help:%:print-asm-header()} %{v} %{w:-W} %{I*}  %{gz|gz=zlib-quv:--compress-deb"
    "ug-sections} %{gz=none:--nocompress-debug-sections} %{gz=zlib:%e-gz=zlib "
    "is not supported in this configuration} %a %Y %{c:%W{o*}%{!o*:-o %w%b%O}}%{!c:-o "
    "%d%w%u%O}";
const char *spec_text_invoke_as =
    "%{!fwpa*:   %{fcompare-debug=*|fdump-final-insns=*:%:compare-debug-dump-opt()}   "
    "%{!S:-o %|.s |\n as %(asm_options) %m.s %A }  }";
const char *spec_text_cpp = "-remap %{posix:-D_POSIX_SOURCE}";
const char *spec_text_cpp_options =
    "%(cpp_unique_options) %1 %{m*} %{std*&ansi&trigraphs} %{W*&pedantic*} "
    "%{w} %{f*} %{g*:%{%:debug-level-gt(0):%{g*} %{!fno-working-directory:-fworking-directory"
    "}}} %{O*} %{undef} %{save-temps*:-fpch-preprocess}";
const char *spec_text_cpp_debug_options = "%{d*}";
const char *spec_text_cpp_unique_options =
    "%{!Q:-quiet} %{nostdinc*} %{C} %{CC} %{v} %@{I*&F*} %{P} %I %{MD:-MD %{!o:%b.d}%{o*:%.d%"
    "*}} %{MMD:-MMD %{!o:%b.d}%{o*:%.d%*}} %{M} %{MM} %{MF*} %{MG} %{MP} %{MQ*} "
    "%{MT*} %{!E:%{!M:%{!MM:%{!MT:%{!MQ:%{MD|MMD:%{o*:-MQ %*}}}}}}} %{remap} "
    "%{g3|gtrax3|gstabs3|gxcoff3|gvms3:-dD} %{!iplugindir*:%{fplugin*:%:find-plugindir()}} "
    "%{H} %C %{D*&U*&A*} %{i*} %Z %i %{E|M|MM:%W{o*}}";
const char *spec_text_trad_capable_cpp = "ckern -E %{traditional|traditional-cpp:-traditional-cpp}";
const char *spec_text_ckern = "%(ckern_cpu) ";
const char *spec_text_ckern_options =
    "%{pg:%{fomit-frame-pointer:%e-pg and -fomit-frame-pointer are incompatible}} "
    "%{!iplugindir*:%{fplugin*:%:find-plugindir()}} %1 %{!Q:-quiet} %{!dumpbase:-dumpbase "
    "%B} %{d*} %{m*} %{aux-info*} %{fcompare-debug-second:%:compare-debug-auxbase-opt(%b)}  "
    "%{!fcompare-debug-second:%{c|S:%{o*:-auxbase-strip %*}%{!o*:-auxbase %b}}}%{!c:%{!S:-aux"
    "base %b}}  %{g*} %{O*} %{W*&pedantic*} %{w} %{std*&ansi&trigraphs} %{v:-version} "
    "%{pg:-p} %{p} %{f*} %{undef} %{Qn:-fno-ident} %{Qy:} %{-help:--help} %{-target-help:--ta"
    "rget-help} %{-version:--version} %{-help=*:--help=%*} %{!fsyntax-only:%{S:%W{o*}%{!o*:-o"
    " %b.s}}} %{fsyntax-only:-o %j} %{-param*} %{coverage:-fprofile-arcs -ftest-coverage} "
    "%{fprofile-arcs|fprofile-generate*|coverage:   %{!fprofile-update=single:     "
    "%{pthread:-fprofile-update=prefer-atomic}}}";
const char *spec_text_ckernplus = "";
const char *spec_text_link_orv_c_sequence = "%G %{!nolibc:%L %G}";
const char *spec_text_link_ssp =
    "%{fstack-protector|fstack-protector-all|fstack-protector-strong|fstack-protector-explici"
    "t:-lssp_nonshared -lssp}";
const char *spec_text_endfile = "";
const char *spec_text_link = "";
const char *spec_text_lib = "-lc";
const char *spec_text_link_parx = "";
const char *spec_text_liborv = "-lorv";
const char *spec_text_startfile = "%{pg:gcrt0.o%s}%{!pg:crt0.o%s}";
const char *spec_text_cross_compile = "0";
const char *spec_text_version = nullptr;            // set at run time
const char *spec_text_multilib = nullptr;           // set at run time
const char *spec_text_multilib_defaults = nullptr;  // set at run time
const char *spec_text_multilib_extra = "";
const char *spec_text_multilib_matches = nullptr;     // set at run time
const char *spec_text_multilib_exclusions = nullptr;  // set at run time
const char *spec_text_multilib_options = "";
const char *spec_text_multilib_reuse = nullptr;  // set at run time
const char *spec_text_linker = "linkhub";
const char *spec_text_linker_plugin_file = "";
const char *spec_text_lto_relay = "";
const char *spec_text_lto_orv = "";
const char *spec_text_post_link = "exestub %{v} %{o*:%*} %{!o*:a.out}";
const char *spec_text_link_liborv = "%D";
const char *spec_text_md_exec_prefix = "/dev/env/MOXDIR/bin/";
const char *spec_text_md_startfile_prefix = "";
const char *spec_text_md_startfile_prefix_1 = "";
const char *spec_text_startfile_prefix_spec = "";
const char *spec_text_sysroot_spec = "--sysroot=%R";
const char *spec_text_sysroot_suffix_spec = "";
const char *spec_text_sysroot_hdrs_suffix_spec = "";
const char *spec_text_self_spec = "";

const char *const ckern_cpu_spec_text =
    "%{march=native:%>march=native %:local_cpu_detect(arch)   %{!mtune=*:%>mtune=native "
    "%:local_cpu_detect(tune)}} %{mtune=native:%>mtune=native %:local_cpu_detect(tune)}";

// The link command names several specs that no built-in record defines
// (mfwrap, mflib, link_itm, link_libasan, link_libtsan, link_libubsan,
// link_liblsan): they expand to nothing unless a specs file defines them.
// The newline before "%(post_link)" makes the post-link step a command of
// its own.
const char *const builtin_link_command =
    "%{!fsyntax-only:%{!c:%{!M:%{!MM:%{!E:%{!S:    %(linker) %{fuse-linker-plugin:    "
    "%e-fuse-linker-plugin is not supported in this configuration}%{flto|flto=*:%<fcompare-de"
    "bug*}     %{flto} %{fno-lto} %{flto=*} %l %{static|shared|r:;pie:-pie} "
    "%{fuse-ld=*:-fuse-ld=%*}  %{gz|gz=zlib:--compress-debug-sections=zlib} "
    "%{gz=none:--compress-debug-sections=none} %{gz=zlib-quv:--compress-debug-sections=zlib-q"
    "uv} %X %{o*} %{e*} %{N} %{n} %{r}    %{s} %{t} %{u*} %{z} %{Z} %{!nostdlib:%{!r:%{!nosta"
    "rtfiles:%S}}}     %{static|no-pie|static-pie:} %@{L*} %(mfwrap) %(link_liborv) "
    "%{fvtable-verify=none:} %{fvtable-verify=std:   %e-fvtable-verify=std "
    "is not supported in this configuration} %{fvtable-verify=preinit:   %e-fvtable-verify=pr"
    "einit is not supported in this configuration} %{!nostdlib:%{!r:%{!nodefaultlibs:%{%:sani"
    "tize(address):}     %{%:sanitize(thread):}     %{%:sanitize(leak):}}}} "
    "%o      %{fopenacc|fopenmp|%:gt(%{ftree-parallelize-loops=*:%*} 1):\t%:include(libparx.s"
    "pec)%(link_parx)}    %{fquv-tm:%:include(libitm.spec)%(link_itm)}    %(mflib)  "
    "%{fsplit-stack: --wrap=pthread_create}    %{fprofile-arcs|fprofile-generate*|coverage:-l"
    "kovr} %{!nostdlib:%{!r:%{!nodefaultlibs:%{%:sanitize(address):%{static-libasan:-Bstatic}"
    " -lasan %{static-libasan:-Bdynamic} %{static-libasan|static:%:include(libsanitizer.spec)"
    "%(link_libasan)}    %{static:%ecannot specify -static with -fsanitize=address}}    "
    "%{%:sanitize(thread):%{static-libtsan:-Bstatic} -ltsan %{static-libtsan:-Bdynamic} "
    "%{static-libtsan|static:%:include(libsanitizer.spec)%(link_libtsan)}    "
    "%{static:%ecannot specify -static with -fsanitize=thread}}    %{%:sanitize(undefined):%{"
    "static-libubsan:-Bstatic} -lubsan %{static-libubsan:-Bdynamic} %{static-libubsan|static:"
    "%:include(libsanitizer.spec)%(link_libubsan)}}    %{%:sanitize(leak):%{static-liblsan:-B"
    "static} -llsan %{static-liblsan:-Bdynamic} %{static-liblsan|static:%:include(libsanitize"
    "r.spec)%(link_liblsan)}}}}}     %{!nostdlib:%{!r:%{!nodefaultlibs:%(link_ssp) "
    "%(link_orv_c_sequence)}}}    %{!nostdlib:%{!r:%{!nostartfiles:%E}}} %{T*}  "
    "\n%(post_link) }}}}}}";

const char *link_command = builtin_link_command;

static constexpr named_spec builtin_spec_record(const char *name, const char **slot)
{
    int length = static_cast<int>(std::char_traits<char>::length(name));
    return named_spec{name, nullptr, slot, nullptr, length, false, false, nullptr};
}

named_spec builtin_specs[BUILTIN_SPEC_COUNT] = {
    builtin_spec_record("asm", &spec_text_asm),
    builtin_spec_record("asm_debug", &spec_text_asm_debug),
    builtin_spec_record("asm_final", &spec_text_asm_final),
    builtin_spec_record("asm_options", &spec_text_asm_options),
    builtin_spec_record("invoke_as", &spec_text_invoke_as),
    builtin_spec_record("cpp", &spec_text_cpp),
    builtin_spec_record("cpp_options", &spec_text_cpp_options),
    builtin_spec_record("cpp_debug_options", &spec_text_cpp_debug_options),
    builtin_spec_record("cpp_unique_options", &spec_text_cpp_unique_options),
    builtin_spec_record("trad_capable_cpp", &spec_text_trad_capable_cpp),
    builtin_spec_record("ckern", &spec_text_ckern),
    builtin_spec_record("ckern_options", &spec_text_ckern_options),
    builtin_spec_record("ckernplus", &spec_text_ckernplus),
    builtin_spec_record("link_orv_c_sequence", &spec_text_link_orv_c_sequence),
    builtin_spec_record("link_ssp", &spec_text_link_ssp),
    builtin_spec_record("endfile", &spec_text_endfile),
    builtin_spec_record("link", &spec_text_link),
    builtin_spec_record("lib", &spec_text_lib),
    builtin_spec_record("link_parx", &spec_text_link_parx),
    builtin_spec_record("liborv", &spec_text_liborv),
    builtin_spec_record("startfile", &spec_text_startfile),
    builtin_spec_record("cross_compile", &spec_text_cross_compile),
    builtin_spec_record("version", &spec_text_version),
    builtin_spec_record("multilib", &spec_text_multilib),
    builtin_spec_record("multilib_defaults", &spec_text_multilib_defaults),
    builtin_spec_record("multilib_extra", &spec_text_multilib_extra),
    builtin_spec_record("multilib_matches", &spec_text_multilib_matches),
    builtin_spec_record("multilib_exclusions", &spec_text_multilib_exclusions),
    builtin_spec_record("multilib_options", &spec_text_multilib_options),
    builtin_spec_record("multilib_reuse", &spec_text_multilib_reuse),
    builtin_spec_record("linker", &spec_text_linker),
    builtin_spec_record("linker_plugin_file", &spec_text_linker_plugin_file),
    builtin_spec_record("lto_relay", &spec_text_lto_relay),
    builtin_spec_record("lto_orv", &spec_text_lto_orv),
    builtin_spec_record("post_link", &spec_text_post_link),
    builtin_spec_record("link_liborv", &spec_text_link_liborv),
    builtin_spec_record("md_exec_prefix", &spec_text_md_exec_prefix),
    builtin_spec_record("md_startfile_prefix", &spec_text_md_startfile_prefix),
    builtin_spec_record("md_startfile_prefix_1", &spec_text_md_startfile_prefix_1),
    builtin_spec_record("startfile_prefix_spec", &spec_text_startfile_prefix_spec),
    builtin_spec_record("sysroot_spec", &spec_text_sysroot_spec),
    builtin_spec_record("sysroot_suffix_spec", &spec_text_sysroot_suffix_spec),
    builtin_spec_record("sysroot_hdrs_suffix_spec", &spec_text_sysroot_hdrs_suffix_spec),
    builtin_spec_record("self_spec", &spec_text_self_spec),
};

void init_static_spec_defaults(void)
{
    for (named_spec &spec : builtin_specs)
        spec.default_value = *spec.value_slot;
}

// The program's static initialisation records the built-in defaults.
[[maybe_unused]] static const bool static_spec_defaults_recorded =
    (init_static_spec_defaults(), true);

const option_default_spec option_default_specs[OPTION_DEFAULT_SPEC_COUNT] = {
    {"tune", "%{!mtune=*:%{!mcpu=*:%{!march=*:-mtune=%(VALUE)}}}"},
    {"tune_32", "%{m64|mx32:;:%{!mtune=*:%{!mcpu=*:%{!march=*:-mtune=%(VALUE)}}}}"},
    {"tune_64", "%{m64|mx32:%{!mtune=*:%{!mcpu=*:%{!march=*:-mtune=%(VALUE)}}}}"},
    {"cpu", "%{!mtune=*:%{!mcpu=*:%{!march=*:-mtune=%(VALUE)}}}"},
    {"cpu_32", "%{m64|mx32:;:%{!mtune=*:%{!mcpu=*:%{!march=*:-mtune=%(VALUE)}}}}"},
    {"cpu_64", "%{m64|mx32:%{!mtune=*:%{!mcpu=*:%{!march=*:-mtune=%(VALUE)}}}}"},
    {"arch", "%{!march=*:-march=%(VALUE)}"},
    {"arch_32", "%{m64|mx32:;:%{!march=*:-march=%(VALUE)}}"},
    {"arch_64", "%{m64|mx32:%{!march=*:-march=%(VALUE)}}"},
};

const char *const driver_self_specs[DRIVER_SELF_SPEC_COUNT] = {
    "%{fdump-final-insns:-fdump-final-insns=.} %<fdump-final-insns",
    "",
    "",
    "%{fopenacc|fopenmp|%:gt(%{ftree-parallelize-loops=*:%*} 1): -pthread}",
    "%{fquv-tm: -pthread}",
};

}  // namespace orv
