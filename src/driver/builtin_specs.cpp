// Implements driver/named_specs.h.
// The built-in named specs, the built-in link command, the option default
// specs and the driver's own self specs. Texts are exact: the tests check the
// length of the link command and the total length of the built-in texts.
#include "driver/named_specs.h"

#include <type_traits>

#include "driver/run_state_named_specs.h"

namespace orv {

// The built-in texts of the specs, in list order; the six specs set at run
// time have none.
const char spec_default_asm[] = "";
// Passes a stabs or DWARF flag to the assembler only when the debug-level-gt(0) test holds, and
// maps each -fdebug-prefix-map value to --debug-prefix-map.
const char spec_default_asm_debug[] =
    "%{%:debug-level-gt(0):%{gstabs*:--gstabs}%{!gstabs*:%{g*:--gdwarf2}}} "
    "%{fdebug-prefix-map=*:--debug-prefix-map %*}";
// The embedded newlines and tabs are part of the spec text. The newlines put each objcopy step on
// a line of its own, as the newline before %(post_link) does in the link command.
const char spec_default_asm_final[] =
    "%{gsplit-dwarf: \n       objcopy --extract-dwo \t %{c:%{o*:%*}%{!o*:%b%O}}%{!c:%U%O} "
    "\t %{c:%{o*:%:replace-extension(%{o*:%*} .dwo)}%{!o*:%b.dwo}}%{!c:%b.dwo} "
    "\n       objcopy --strip-dwo \t %{c:%{o*:%*}%{!o*:%b%O}}%{!c:%U%O}     "
    "}";
// Adjacent literals join with nothing between them, so splits such as "--compress-deb"
// "ug-sections" form one word. Rewrapping these strings must not add or drop any character.
const char spec_default_asm_options[] =
    "%{-target-help:%:print-asm-header()} %{v} %{w:-W} %{I*}  %{gz|gz=zlib-quv:--compress-deb"
    "ug-sections} %{gz=none:--nocompress-debug-sections} %{gz=zlib:%e-gz=zlib "
    "is not supported in this configuration} %a %Y %{c:%W{o*}%{!o*:-o %w%b%O}}%{!c:-o "
    "%d%w%u%O}";
// Includes the asm_options text through %(asm_options). The assembler step runs only when -fwpa is
// absent.
const char spec_default_invoke_as[] =
    "%{!fwpa*:   %{fcompare-debug=*|fdump-final-insns=*:%:compare-debug-dump-opt()}   "
    "%{!S:-o %|.s |\n as %(asm_options) %m.s %A }  }";
const char spec_default_cpp[] = "-remap %{posix:-D_POSIX_SOURCE}";
// Opens with %(cpp_unique_options), so the text at the next spec but one is part of every use of
// this one.
const char spec_default_cpp_options[] =
    "%(cpp_unique_options) %1 %{m*} %{std*&ansi&trigraphs} %{W*&pedantic*} "
    "%{w} %{f*} %{g*:%{%:debug-level-gt(0):%{g*} %{!fno-working-directory:-fworking-directory"
    "}}} %{O*} %{undef} %{save-temps*:-fpch-preprocess}";
const char spec_default_cpp_debug_options[] = "%{d*}";
const char spec_default_cpp_unique_options[] =
    "%{!Q:-quiet} %{nostdinc*} %{C} %{CC} %{v} %@{I*&F*} %{P} %I %{MD:-MD %{!o:%b.d}%{o*:%.d%"
    "*}} %{MMD:-MMD %{!o:%b.d}%{o*:%.d%*}} %{M} %{MM} %{MF*} %{MG} %{MP} %{MQ*} "
    "%{MT*} %{!E:%{!M:%{!MM:%{!MT:%{!MQ:%{MD|MMD:%{o*:-MQ %*}}}}}}} %{remap} "
    "%{g3|gtrax3|gstabs3|gxcoff3|gvms3:-dD} %{!iplugindir*:%{fplugin*:%:find-plugindir()}} "
    "%{H} %C %{D*&U*&A*} %{i*} %Z %i %{E|M|MM:%W{o*}}";
// The traditional-preprocessor flag is forwarded only for -traditional or -traditional-cpp.
const char spec_default_trad_capable_cpp[] =
    "ckern -E %{traditional|traditional-cpp:-traditional-cpp}";
const char spec_default_ckern[] = "%(ckern_cpu) ";
// Contains an %e error that rejects -pg together with -fomit-frame-pointer. The auxbase choice
// depends on -fcompare-debug-second, -c, -S and -o.
const char spec_default_ckern_options[] =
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
const char spec_default_ckernplus[] = "";
// The link command includes this through %(link_orv_c_sequence). With -nolibc only the first %G
// remains.
const char spec_default_link_orv_c_sequence[] = "%G %{!nolibc:%L %G}";
// Any of the four stack-protector options adds -lssp_nonshared -lssp. The link command uses
// %(link_ssp) only without -nostdlib, -r and -nodefaultlibs.
const char spec_default_link_ssp[] =
    "%{fstack-protector|fstack-protector-all|fstack-protector-strong|fstack-protector-explici"
    "t:-lssp_nonshared -lssp}";
const char spec_default_endfile[] = "";
const char spec_default_link[] = "";
const char spec_default_lib[] = "-lc";
const char spec_default_link_parx[] = "";
const char spec_default_liborv[] = "-lorv";
const char spec_default_startfile[] = "%{pg:gcrt0.o%s}%{!pg:crt0.o%s}";
const char spec_default_cross_compile[] = "0";
const char spec_default_multilib_extra[] = "";
const char spec_default_multilib_options[] = "";
const char spec_default_linker[] = "linkhub";
const char spec_default_linker_plugin_file[] = "";
const char spec_default_lto_relay[] = "";
const char spec_default_lto_orv[] = "";
// Runs exestub on the -o operand, or on a.out when no -o is given, and forwards -v.
const char spec_default_post_link[] = "exestub %{v} %{o*:%*} %{!o*:a.out}";
const char spec_default_link_liborv[] = "%D";
// The bin directory under the same prefix that build_configure_command passes as --prefix.
const char spec_default_md_exec_prefix[] = "/dev/env/MOXDIR/bin/";
const char spec_default_md_startfile_prefix[] = "";
const char spec_default_md_startfile_prefix_1[] = "";
const char spec_default_startfile_prefix_spec[] = "";
const char spec_default_sysroot_spec[] = "--sysroot=%R";
const char spec_default_sysroot_suffix_spec[] = "";
const char spec_default_sysroot_hdrs_suffix_spec[] = "";
const char spec_default_self_spec[] = "";

// For -march=native or -mtune=native, the option is removed with %> and replaced by the result of
// local_cpu_detect. -march=native also supplies a native tune when no -mtune is given.
const char *const ckern_cpu_spec_text =
    "%{march=native:%>march=native %:local_cpu_detect(arch)   %{!mtune=*:%>mtune=native "
    "%:local_cpu_detect(tune)}} %{mtune=native:%>mtune=native %:local_cpu_detect(tune)}";

// The link command names several specs that no built-in record defines
// (mfwrap, mflib, link_itm, link_libasan, link_libtsan, link_libubsan,
// link_liblsan): they expand to nothing unless a specs file defines them.
// The newline before "%(post_link)" makes the post-link step a command of
// its own.
const char builtin_link_command[] =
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

// Adding a spec to the list without updating BUILTIN_SPEC_COUNT, or the reverse, fails to compile
// here.
static_assert(std::extent_v<decltype(named_specs_state::builtin_specs)> == BUILTIN_SPEC_COUNT);

// Each entry pairs a name with a text that uses %(VALUE), and each applies only when no -mtune,
// -mcpu or -march is given (the arch entries check -march alone). The _32 forms apply without -m64
// and -mx32, the _64 forms only with one of them. The cpu entries also produce -mtune.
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

// The first entry rewrites a bare -fdump-final-insns to -fdump-final-insns=. and removes the
// original with %<. Entries four and five add -pthread for OpenACC, OpenMP or more than one
// parallelized-loop thread, and for -fquv-tm. The two empty entries keep the count at
// DRIVER_SELF_SPEC_COUNT.
const char *const driver_self_specs[DRIVER_SELF_SPEC_COUNT] = {
    "%{fdump-final-insns:-fdump-final-insns=.} %<fdump-final-insns",
    "",
    "",
    "%{fopenacc|fopenmp|%:gt(%{ftree-parallelize-loops=*:%*} 1): -pthread}",
    "%{fquv-tm: -pthread}",
};

}  // namespace orv
