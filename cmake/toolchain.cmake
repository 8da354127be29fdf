# clang with libc++, libc++abi, libunwind and the compiler-rt runtime, linked
# statically into every program of the project (production code, tests,
# benchmarks, fuzz targets and the stand-in stages alike).
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "orv is built with clang++ and libc++; "
                      "${CMAKE_CXX_COMPILER} is ${CMAKE_CXX_COMPILER_ID}")
endif()

add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-stdlib=libc++>)
# Shared libraries are recorded only when a program uses them. No C++ library
# of the compiler's choosing at link time: the three archives
# below close every link line instead, so static libraries before them resolve.
add_link_options(-stdlib=libc++ -rtlib=compiler-rt -unwindlib=none -nostdlib++ -Wl,--as-needed)
set(CMAKE_CXX_STANDARD_LIBRARIES
    "-Wl,-Bstatic -lc++ -lc++abi -lunwind -Wl,-Bdynamic ${CMAKE_CXX_STANDARD_LIBRARIES}")
