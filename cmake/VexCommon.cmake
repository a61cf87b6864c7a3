# Flags every target of the product shares.
add_compile_options(-Wall -Wextra -Werror -Wno-psabi)
# GCC 12's flow warnings misfire on inlined standard-library code at -O3; they
# stay visible but do not fail a Release build.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(-Wno-error=restrict -Wno-error=array-bounds -Wno-error=stringop-overflow)
endif()
# The product carries its own C++ runtime: loading the shared one costs most of
# a run's start-up under the dynamic linker. The tests and benchmarks link the
# same way, so they measure what ships.
if(VEX_ARM AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_link_options(-static-libstdc++ -static-libgcc)
endif()
# Sizes and positions are 64-bit inside the runtime whatever the target.
add_compile_definitions(_FILE_OFFSET_BITS=64 EGL_NO_X11)
include_directories(${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/sdk/include)

if(VEX_SANITIZE)
  if(VEX_ARM)
    message(FATAL_ERROR "Sanitizers are for host builds only")
  endif()
  string(REPLACE ";" "," vex_san "${VEX_SANITIZE}")
  # A sanitizer report fails the test that caused it.
  add_compile_options(-fsanitize=${vex_san} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${vex_san})
endif()

# Fuzz targets see coverage of everything they reach, not only their own file.
if(VEX_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# Tests that start ARM programs as processes need the emulator in front of
# them on a build machine that is not ARM (there is no binfmt registration).
if(VEX_ARM AND CMAKE_CROSSCOMPILING_EMULATOR)
  set(VEX_TEST_EMULATOR "${CMAKE_CROSSCOMPILING_EMULATOR}")
else()
  set(VEX_TEST_EMULATOR "")
endif()
