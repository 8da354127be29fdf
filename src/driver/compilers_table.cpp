// The built-in compilers table and the run's copy of it.
//
// Rows 1-36 name languages whose compilers are not part of this installation;
// later rows override them for every suffix they share. The language rows for
// Ada, Fortran, Objective-C and Objective-C++ (marked below) are written to
// the pattern of the C, C++ and preprocessed-output rows, with the compilers
// proper zada1, fkern, ckernobj and ckernobjplus; they mention no switch that
// the other rows do not already mention.
#include "driver/compilers_table.h"

#include <cstdlib>
#include <cstring>

#include "driver/run_state_specs.h"
#include "support/vec.h"
#include "support/xalloc.h"

namespace orv {

// Each row pairs a suffix or an @-prefixed language key with a spec; the all-null last row ends
// the table, which is why it holds BUILTIN_COMPILER_COUNT + 1 rows. A spec starting with '#' makes
// compile_input report the text after '#' as a compiler not installed, so ".r" gives "Ratfor
// compiler not installed". The "-" row, for standard input, ends in an error unless -E is given;
// under save-temps*, traditional-cpp or no-integrated-cpp the @c row preprocesses into a separate
// file and runs ckern on it with -fpreprocessed.
const compiler_entry builtin_compilers[BUILTIN_COMPILER_COUNT + 1] = {
    {".m", "#Objective-C", nullptr, 0, 0},
    {".mi", "#Objective-C", nullptr, 0, 0},
    {".mm", "#Objective-C++", nullptr, 0, 0},
    {".M", "#Objective-C++", nullptr, 0, 0},
    {".mii", "#Objective-C++", nullptr, 0, 0},
    {".cc", "#C++", nullptr, 0, 0},
    {".cxx", "#C++", nullptr, 0, 0},
    {".cpp", "#C++", nullptr, 0, 0},
    {".cp", "#C++", nullptr, 0, 0},
    {".c++", "#C++", nullptr, 0, 0},
    {".C", "#C++", nullptr, 0, 0},
    {".CPP", "#C++", nullptr, 0, 0},
    {".ii", "#C++", nullptr, 0, 0},
    {".ads", "#Ada", nullptr, 0, 0},
    {".adb", "#Ada", nullptr, 0, 0},
    {".f", "#Fortran", nullptr, 0, 0},
    {".F", "#Fortran", nullptr, 0, 0},
    {".for", "#Fortran", nullptr, 0, 0},
    {".FOR", "#Fortran", nullptr, 0, 0},
    {".ftn", "#Fortran", nullptr, 0, 0},
    {".FTN", "#Fortran", nullptr, 0, 0},
    {".fpp", "#Fortran", nullptr, 0, 0},
    {".FPP", "#Fortran", nullptr, 0, 0},
    {".f90", "#Fortran", nullptr, 0, 0},
    {".F90", "#Fortran", nullptr, 0, 0},
    {".f95", "#Fortran", nullptr, 0, 0},
    {".F95", "#Fortran", nullptr, 0, 0},
    {".f03", "#Fortran", nullptr, 0, 0},
    {".F03", "#Fortran", nullptr, 0, 0},
    {".f08", "#Fortran", nullptr, 0, 0},
    {".F08", "#Fortran", nullptr, 0, 0},
    {".r", "#Ratfor", nullptr, 0, 0},
    {".go", "#Go", nullptr, 1, 0},
    {".d", "#D", nullptr, 1, 0},
    {".dd", "#D", nullptr, 1, 0},
    {".di", "#D", nullptr, 1, 0},

    // Rows 37-106.
    {".c", "@c", nullptr, 0, 1},
    {"@c",
     "%{E|M|MM:%(trad_capable_cpp) %(cpp_options) %(cpp_debug_options)}      "
     "%{!E:%{!M:%{!MM:          %{traditional:%eQUV C no longer supports -traditional "
     "without -E}      %{save-temps*|traditional-cpp|no-integrated-cpp:%(trad_capable_cpp) "
     "\t  %(cpp_options) -o %{save-temps*:%b.i} %{!save-temps*:%g.i} \n\t    "
     "ckern -fpreprocessed %{save-temps*:%b.i} %{!save-temps*:%g.i} \t  %(ckern_options)}     "
     " %{!save-temps*:%{!traditional-cpp:%{!no-integrated-cpp:\t  ckern %(cpp_unique_options) "
     "%(ckern_options)}}}      %{!fsyntax-only:%(invoke_as)}}}}",
     nullptr, 0, 1},
    {"-",
     "%{!E:%e-E or -x required when input is from standard input}    %(trad_capable_cpp) "
     "%(cpp_options) %(cpp_debug_options)",
     nullptr, 0, 0},
    {".h", "@c-header", nullptr, 0, 0},
    {"@c-header",
     "%{E|M|MM:%(trad_capable_cpp) %(cpp_options) %(cpp_debug_options)}      "
     "%{!E:%{!M:%{!MM:\t  %{save-temps*|traditional-cpp|no-integrated-cpp:%(trad_capable_cpp) "
     "\t\t%(cpp_options) -o %{save-temps*:%b.i} %{!save-temps*:%g.i} \n\t\t    "
     "ckern -fpreprocessed %{save-temps*:%b.i} %{!save-temps*:%g.i} \t\t\t%(ckern_options)\t\t"
     "\t%{!fsyntax-only:%{!S:-o %g.s} \t\t\t    %{!fdump-ada-spec*:%{!o*:--output-pch=%i.orh}\t"
     "\t\t\t\t       %W{o*:--output-pch=%*}}%V}}\t  %{!save-temps*:%{!traditional-cpp:%{!no-in"
     "tegrated-cpp:\t\tckern %(cpp_unique_options) %(ckern_options)\t\t    %{!fsyntax-only:%{!"
     "S:-o %g.s} \t\t        %{!fdump-ada-spec*:%{!o*:--output-pch=%i.orh}\t\t\t\t\t   "
     "%W{o*:--output-pch=%*}}%V}}}}}}}",
     nullptr, 0, 0},
    {".i", "@cpp-output", nullptr, 0, 0},
    {"@cpp-output",
     "%{!M:%{!MM:%{!E:ckern -fpreprocessed %i %(ckern_options) %{!fsyntax-only:%(invoke_as)}}}"
     "}",
     nullptr, 0, 0},
    {".s", "@assembler", nullptr, 0, 0},
    {"@assembler", "%{!M:%{!MM:%{!E:%{!S:as %(asm_debug) %(asm_options) %i %A }}}}", nullptr, 0, 0},
    {".sx", "@assembler-with-cpp", nullptr, 0, 0},
    {".S", "@assembler-with-cpp", nullptr, 0, 0},
    {"@assembler-with-cpp",
     "%(trad_capable_cpp) -lang-asm %(cpp_options) -fno-directives-only      "
     "%{E|M|MM:%(cpp_debug_options)}      %{!M:%{!MM:%{!E:%{!S:-o %|.s |\n       "
     "as %(asm_debug) %(asm_options) %m.s %A }}}}",
     nullptr, 0, 0},
    {".ads", "@ada", nullptr, 0, 0},
    {".adb", "@ada", nullptr, 0, 0},
    {"@ada",  // written to the pattern of the given rows
     "%{!M:%{!MM:%{!E:zada1 %i %(ckern_options) %{!fsyntax-only:%(invoke_as)}}}}", nullptr, 0, 0},
    // The two Ada analysis modes run the compiler proper without assembling.
    {"@adawhy", "%{!M:%{!MM:%{!E:zada1 %i %(ckern_options)}}}", nullptr, 0, 0},
    {"@adascil", "%{!M:%{!MM:%{!E:zada1 %i %(ckern_options)}}}", nullptr, 0, 0},
    {".cc", "@c++", nullptr, 0, 0},
    {".cp", "@c++", nullptr, 0, 0},
    {".cxx", "@c++", nullptr, 0, 0},
    {".cpp", "@c++", nullptr, 0, 0},
    {".c++", "@c++", nullptr, 0, 0},
    {".C", "@c++", nullptr, 0, 0},
    {".CPP", "@c++", nullptr, 0, 0},
    {".H", "@c++-header", nullptr, 0, 0},
    {".hpp", "@c++-header", nullptr, 0, 0},
    {".hp", "@c++-header", nullptr, 0, 0},
    {".hxx", "@c++-header", nullptr, 0, 0},
    {".h++", "@c++-header", nullptr, 0, 0},
    {".HPP", "@c++-header", nullptr, 0, 0},
    {".tcc", "@c++-header", nullptr, 0, 0},
    {".hh", "@c++-header", nullptr, 0, 0},
    {"@c++-header",
     "%{E|M|MM:ckernplus -E %(cpp_options) %2 %(cpp_debug_options)}%{!E:%{!M:%{!MM:  "
     "%{save-temps*|no-integrated-cpp:ckernplus -E\t   %(cpp_options) %2 -o "
     "%{save-temps*:%b.ii} %{!save-temps*:%g.ii} \n}  ckernplus %{save-temps*|no-integrated-cp"
     "p:-fpreprocessed \t   %{save-temps*:%b.ii} %{!save-temps*:%g.ii}}  %{!save-temps*:%{!no-"
     "integrated-cpp:%(cpp_unique_options)}}  %(ckern_options) %2  %{!fsyntax-only:%{!S:-o "
     "%g.s}    %{!fdump-ada-spec*:%{!o*:--output-pch=%i.orh}      %W{o*:--output-pch=%*}}%V}}}"
     "}",
     "-remap %{posix:-D_POSIX_SOURCE}", 0, 0},
    {"@c++",
     "%{E|M|MM:ckernplus -E %(cpp_options) %2 %(cpp_debug_options)}%{!E:%{!M:%{!MM:  "
     "%{save-temps*|no-integrated-cpp:ckernplus -E\t   %(cpp_options) %2 -o "
     "%{save-temps*:%b.ii} %{!save-temps*:%g.ii} \n}  ckernplus %{save-temps*|no-integrated-cp"
     "p:-fpreprocessed \t   %{save-temps*:%b.ii} %{!save-temps*:%g.ii}}  %{!save-temps*:%{!no-"
     "integrated-cpp:%(cpp_unique_options)}}\t %(ckern_options) %2  %{!fsyntax-only:%(invoke_a"
     "s)}}}}",
     "-remap %{posix:-D_POSIX_SOURCE}", 0, 0},
    {".ii", "@c++-cpp-output", nullptr, 0, 0},
    {"@c++-cpp-output",
     "%{!E:%{!M:%{!MM:  ckernplus -fpreprocessed %i %(ckern_options) %2  %{!fsyntax-only:%(inv"
     "oke_as)}}}}",
     nullptr, 0, 0},
    {".F", "@f77-cpp-input", nullptr, 0, 0},
    {".FOR", "@f77-cpp-input", nullptr, 0, 0},
    {".FTN", "@f77-cpp-input", nullptr, 0, 0},
    {".fpp", "@f77-cpp-input", nullptr, 0, 0},
    {".FPP", "@f77-cpp-input", nullptr, 0, 0},
    {"@f77-cpp-input",  // written to the pattern of the given rows
     "%{E|M|MM:fkern -E -cpp %(cpp_options) %(cpp_debug_options)}%{!E:%{!M:%{!MM:  "
     "fkern -cpp %(cpp_unique_options) %(ckern_options)  %{!fsyntax-only:%(invoke_as)}}}}",
     nullptr, 0, 0},
    {".f", "@f77", nullptr, 0, 0},
    {".for", "@f77", nullptr, 0, 0},
    {".ftn", "@f77", nullptr, 0, 0},
    {"@f77",  // written to the pattern of the given rows
     "%{!M:%{!MM:%{!E:fkern %i %(ckern_options) %{!fsyntax-only:%(invoke_as)}}}}", nullptr, 0, 0},
    {".F90", "@f95-cpp-input", nullptr, 0, 0},
    {".F95", "@f95-cpp-input", nullptr, 0, 0},
    {".F03", "@f95-cpp-input", nullptr, 0, 0},
    {".F08", "@f95-cpp-input", nullptr, 0, 0},
    {"@f95-cpp-input",  // written to the pattern of the given rows
     "%{E|M|MM:fkern -E -cpp %(cpp_options) %(cpp_debug_options)}%{!E:%{!M:%{!MM:  "
     "fkern -cpp %(cpp_unique_options) %(ckern_options)  %{!fsyntax-only:%(invoke_as)}}}}",
     nullptr, 0, 0},
    {".f90", "@f95", nullptr, 0, 0},
    {".f95", "@f95", nullptr, 0, 0},
    {".f03", "@f95", nullptr, 0, 0},
    {".f08", "@f95", nullptr, 0, 0},
    {"@f95",  // written to the pattern of the given rows
     "%{!M:%{!MM:%{!E:fkern %i %(ckern_options) %{!fsyntax-only:%(invoke_as)}}}}", nullptr, 0, 0},
    {"@lto", "ltokern %(ckern_options) %i %{!fsyntax-only:%(invoke_as)}", nullptr, 1, 0},
    {".m", "@objective-c", nullptr, 0, 0},
    {"@objective-c",  // written to the pattern of the given rows
     "%{E|M|MM:%(trad_capable_cpp) %(cpp_options) %(cpp_debug_options)}      "
     "%{!E:%{!M:%{!MM:          %{save-temps*|traditional-cpp|no-integrated-cpp:%(trad_capable"
     "_cpp) \t  %(cpp_options) -o %{save-temps*:%b.mi} %{!save-temps*:%g.mi} "
     "\n\t    ckernobj -fpreprocessed %{save-temps*:%b.mi} %{!save-temps*:%g.mi} "
     "\t  %(ckern_options)}      %{!save-temps*:%{!traditional-cpp:%{!no-integrated-cpp:\t  "
     "ckernobj %(cpp_unique_options) %(ckern_options)}}}      %{!fsyntax-only:%(invoke_as)}}}}",
     nullptr, 0, 0},
    {"@objective-c-header",  // written to the pattern of the given rows
     "%{E|M|MM:%(trad_capable_cpp) %(cpp_options) %(cpp_debug_options)}      "
     "%{!E:%{!M:%{!MM:\t  %{save-temps*|traditional-cpp|no-integrated-cpp:%(trad_capable_cpp) "
     "\t\t%(cpp_options) -o %{save-temps*:%b.mi} %{!save-temps*:%g.mi} \n\t\t    "
     "ckernobj -fpreprocessed %{save-temps*:%b.mi} %{!save-temps*:%g.mi} \t\t\t%(ckern_options"
     ")\t\t\t%{!fsyntax-only:%{!S:-o %g.s} \t\t\t    %{!fdump-ada-spec*:%{!o*:--output-pch=%i."
     "orh}\t\t\t\t\t       %W{o*:--output-pch=%*}}%V}}\t  %{!save-temps*:%{!traditional-cpp:%{"
     "!no-integrated-cpp:\t\tckernobj %(cpp_unique_options) %(ckern_options)\t\t    "
     "%{!fsyntax-only:%{!S:-o %g.s} \t\t        %{!fdump-ada-spec*:%{!o*:--output-pch=%i.orh}\t"
     "\t\t\t\t   %W{o*:--output-pch=%*}}%V}}}}}}}",
     nullptr, 0, 0},
    {".mi", "@objective-c-cpp-output", nullptr, 0, 0},
    {"@objective-c-cpp-output",  // written to the pattern of the given rows
     "%{!M:%{!MM:%{!E:ckernobj -fpreprocessed %i %(ckern_options) %{!fsyntax-only:%(invoke_as)"
     "}}}}",
     nullptr, 0, 0},
    {"@objc-cpp-output",  // written to the pattern of the given rows
     "%nobjc-cpp-output is deprecated; please use objective-c-cpp-output instead\n"
     "%{!M:%{!MM:%{!E:ckernobj -fpreprocessed %i %(ckern_options) %{!fsyntax-only:%(invoke_as)"
     "}}}}",
     nullptr, 0, 0},
    {".mm", "@objective-c++", nullptr, 0, 0},
    {".M", "@objective-c++", nullptr, 0, 0},
    {"@objective-c++-header",  // written to the pattern of the given rows
     "%{E|M|MM:ckernobjplus -E %(cpp_options) %2 %(cpp_debug_options)}%{!E:%{!M:%{!MM:  "
     "%{save-temps*|no-integrated-cpp:ckernobjplus -E\t   %(cpp_options) %2 "
     "-o %{save-temps*:%b.mii} %{!save-temps*:%g.mii} \n}  ckernobjplus %{save-temps*|no-integ"
     "rated-cpp:-fpreprocessed \t   %{save-temps*:%b.mii} %{!save-temps*:%g.mii}}  "
     "%{!save-temps*:%{!no-integrated-cpp:%(cpp_unique_options)}}  %(ckern_options) "
     "%2  %{!fsyntax-only:%{!S:-o %g.s}    %{!fdump-ada-spec*:%{!o*:--output-pch=%i.orh}      "
     "%W{o*:--output-pch=%*}}%V}}}}",
     nullptr, 0, 0},
    {"@objective-c++",  // written to the pattern of the given rows
     "%{E|M|MM:ckernobjplus -E %(cpp_options) %2 %(cpp_debug_options)}%{!E:%{!M:%{!MM:  "
     "%{save-temps*|no-integrated-cpp:ckernobjplus -E\t   %(cpp_options) %2 "
     "-o %{save-temps*:%b.mii} %{!save-temps*:%g.mii} \n}  ckernobjplus %{save-temps*|no-integ"
     "rated-cpp:-fpreprocessed \t   %{save-temps*:%b.mii} %{!save-temps*:%g.mii}}  "
     "%{!save-temps*:%{!no-integrated-cpp:%(cpp_unique_options)}}\t %(ckern_options) "
     "%2  %{!fsyntax-only:%(invoke_as)}}}}",
     nullptr, 0, 0},
    {".mii", "@objective-c++-cpp-output", nullptr, 0, 0},
    {"@objective-c++-cpp-output",  // written to the pattern of the given rows
     "%{!E:%{!M:%{!MM:  ckernobjplus -fpreprocessed %i %(ckern_options) %2  "
     "%{!fsyntax-only:%(invoke_as)}}}}",
     nullptr, 0, 0},
    {"@objc++-cpp-output",  // written to the pattern of the given rows
     "%nobjc++-cpp-output is deprecated; please use objective-c++-cpp-output "
     "instead\n%{!E:%{!M:%{!MM:  ckernobjplus -fpreprocessed %i %(ckern_options) "
     "%2  %{!fsyntax-only:%(invoke_as)}}}}",
     nullptr, 0, 0},

    {nullptr, nullptr, nullptr, 0, 0},
};

// Gives the run its own heap copy so append_compiler_entry can add rows and grow the block; the
// built-in array itself is const and stays unchanged. The copy's strings still point at the
// literals above, which is why release_compilers_table frees strings only from
// BUILTIN_COMPILER_COUNT on.
void copy_builtin_compilers(specs_state &specs)
{
    // sizeof of the array counts all BUILTIN_COMPILER_COUNT + 1 rows, so the copy ends in the
    // all-null row and needs no terminator written.
    size_t size = sizeof builtin_compilers;
    // The block is exactly the size of the array, so any append must grow it first.
    specs.compilers = static_cast<compiler_entry *>(memdup_or_exit(builtin_compilers, size, size));
    // The count leaves the terminator out: the first appended row lands on the terminator's index
    // and a new terminator is written one row further.
    specs.compiler_count = BUILTIN_COMPILER_COUNT;
    // Capacity counts the terminator, so the copy starts full.
    specs.compiler_capacity = BUILTIN_COMPILER_COUNT + 1;
}

// Adds a row after the last one and keeps the table ending in an all-null row. The table takes
// ownership of both strings: release_compilers_table frees the suffix and spec of every row at or
// past BUILTIN_COMPILER_COUNT, so both must be heap blocks not shared with another row. The three
// remaining fields of the new row are zero.
void append_compiler_entry(specs_state &specs, const char *suffix, const char *spec)
{
    // Room is needed for the new row and the terminator after it. Worked case: straight after the
    // copy, count is BUILTIN_COMPILER_COUNT and capacity one more, so count + 2 exceeds capacity
    // and the first append doubles it to 2 * BUILTIN_COMPILER_COUNT + 2.
    if (specs.compiler_count + 2 > specs.compiler_capacity) {
        // With capacity 2 * BUILTIN_COMPILER_COUNT + 2, the next growth comes only when count
        // reaches 2 * BUILTIN_COMPILER_COUNT + 1.
        specs.compiler_capacity *= 2;
        size_t size = static_cast<size_t>(specs.compiler_capacity) * sizeof *specs.compilers;
        // Only the rows in use are copied; the old terminator at index count is not, since the new
        // row is written over that index anyway.
        size_t used = static_cast<size_t>(specs.compiler_count) * sizeof *specs.compilers;
        // The outgrown block is kept, not freed, until release_compilers_table, so a pointer to
        // one of its rows taken before the growth still points at live memory.
        vec_push(specs.outgrown_compiler_tables, specs.compilers);
        specs.compilers =
            static_cast<compiler_entry *>(memdup_or_exit(specs.compilers, used, size));
    }
    // Replaces the terminator, or the uncopied slot after growth, with the new row.
    specs.compilers[specs.compiler_count] = compiler_entry{suffix, spec, nullptr, 0, 0};
    // Counting before the terminator is written places it right after the new row.
    specs.compiler_count++;
    // Restores the all-null last row, so the table again ends the way the built-in array does.
    specs.compilers[specs.compiler_count] = compiler_entry{nullptr, nullptr, nullptr, 0, 0};
}

// Frees the run's table and every block it outgrew, then leaves the state empty so that
// copy_builtin_compilers can start it again.
void release_compilers_table(specs_state &specs)
{
    // Rows below BUILTIN_COMPILER_COUNT hold the literal strings of the built-in table and are
    // skipped; rows appended later own their strings.
    for (int i = BUILTIN_COMPILER_COUNT; i < specs.compiler_count; i++) {
        free(const_cast<char *>(specs.compilers[i].suffix));
        free(const_cast<char *>(specs.compilers[i].spec));
    }
    free(specs.compilers);
    // The outgrown blocks share string pointers with the current block, so only the blocks
    // themselves are freed here, not their strings a second time.
    for (uint32_t i = 0; i < vec_length(specs.outgrown_compiler_tables); i++)
        free((*specs.outgrown_compiler_tables)[i]);
    vec_free(specs.outgrown_compiler_tables);
    // Zeroing the pointer and both counts means a second release walks no rows and frees a null
    // table.
    specs.compilers = nullptr;
    specs.compiler_count = 0;
    specs.compiler_capacity = 0;
}

}  // namespace orv
