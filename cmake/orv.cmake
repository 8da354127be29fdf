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
