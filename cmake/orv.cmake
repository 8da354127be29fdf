# Helpers shared by every subsystem's build file.

# Production code: warnings on, no exceptions, no run-time type information.
set(ORV_PRODUCTION_FLAGS -Wall -Wextra -fno-exceptions -fno-rtti)

# orv_add_library(NAME DEPENDS lib...): one static library per subsystem made of
# every source file of its directory, found again whenever a file is added.
function(orv_add_library name)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  add_library(orv_${name} STATIC ${sources})
  target_include_directories(orv_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src
                                                ${PROJECT_BINARY_DIR}/src)
  target_compile_options(orv_${name} PRIVATE ${ORV_PRODUCTION_FLAGS})
  target_link_libraries(orv_${name} PUBLIC ${ARG_DEPENDS})
endfunction()

# orv_fuzz_no_comparison_hints(TARGET [file...]): in the fuzz build, libFuzzer
# records the two operands of every comparison and offers them back as bytes
# to put into an input. Code that compares only values of its own making
# (locations, token pointers, counts, hash codes), never a byte of the input,
# gains nothing from those records and pays a call for each comparison; this
# leaves them out of TARGET, or of the files of TARGET named. Its edges are
# still counted.
function(orv_fuzz_no_comparison_hints target)
  if(NOT ORV_FUZZ)
    return()
  endif()
  foreach(file ${ARGN})
    # A name that no longer names a file would leave the records in unseen.
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${file})
      message(FATAL_ERROR "orv_fuzz_no_comparison_hints: no file ${file} in ${CMAKE_CURRENT_SOURCE_DIR}")
    endif()
  endforeach()
  if(ARGN)
    set_source_files_properties(${ARGN} TARGET_DIRECTORY ${target}
                                PROPERTIES COMPILE_OPTIONS -fno-sanitize-coverage=trace-cmp)
  else()
    target_compile_options(${target} PRIVATE -fno-sanitize-coverage=trace-cmp)
  endif()
endfunction()
