# Writes OUTPUT, a C++ source that holds the files of the list FILES (none
# when it is empty) as the table of fuzz_embedded_files.h, each under its
# file name.
#   cmake -DOUTPUT=FILE "-DFILES=FILE;..." -P embed_files.cmake
set(arrays "")
set(rows "")
set(count 0)
foreach(file IN LISTS FILES)
  file(READ "${file}" hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  get_filename_component(name "${file}" NAME)
  string(APPEND arrays "static const unsigned char file_${count}[] = {${bytes}};\n")
  string(APPEND rows "    {\"${name}\", file_${count}, ${size}},\n")
  math(EXPR count "${count} + 1")
endforeach()
if(count EQUAL 0)
  set(rows "    {nullptr, nullptr, 0},\n")
endif()
file(WRITE "${OUTPUT}.new"
"// Written by embed_files.cmake from the build's files; not to be edited.
#include \"fuzz_embedded_files.h\"

namespace orv::test {

${arrays}
const fuzz_embedded_file fuzz_embedded_files[] = {
${rows}};
const size_t fuzz_embedded_file_count = ${count};

}  // namespace orv::test
")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
