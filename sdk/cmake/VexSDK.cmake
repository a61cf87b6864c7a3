# Building application images.
#
#   include(VexSDK)      (in a project configured with toolchain-vex.cmake)
#   add_vex_app(NAME SOURCES... [THUMB] [SPLIT] [COMPRESS zlib|gzip|lzma] [CONFIG file.kvf])
#
# makes the executable target NAME: the ELF NAME.elf, which vexlink turns into
# NAME.vex in the same directory as soon as it is linked. NAME is an ordinary
# executable target, so the usual commands apply to it:
#
#   add_library(util STATIC util.c)
#   add_vex_app(game main.c)
#   target_link_libraries(game PRIVATE util)
#
# Any library compiles for images, as the toolchain file's flags are every
# target's defaults; one that uses the SDK's headers (vex/vex.h) links
# vex::sdk, which carries the image flags and the include directories. The
# start-up code and the C library come last on every image's link line, after
# the application's own libraries and everything they depend on, so the C
# library serves them all.
#
# Inputs:
#   VEX_SDK_DIR        the SDK's source directory (vex.ld, crt/, include/)
#   VEX_SDK_INCLUDE    the generated include directory (vex/exports.h, Khronos headers)
#   VEX_LINK           the vexlink program
#   VEX_NEWLIB_DIR     the newlib built with word relocations (include/, lib/)

if(NOT DEFINED VEX_SDK_DIR)
  get_filename_component(VEX_SDK_DIR "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
endif()
foreach(var VEX_SDK_INCLUDE VEX_LINK VEX_NEWLIB_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "VexSDK: set ${var}")
  endif()
endforeach()

# The same flags as toolchain-vex.cmake gives every target (see there why).
set(VEX_APP_CFLAGS
  -march=armv7-a -mfloat-abi=softfp -mfpu=vfpv3-d16
  -fno-pic -fno-common -mword-relocations -fno-optimize-sibling-calls
  -ffunction-sections -fdata-sections)
# Relocations stay in the output (-q) for vexlink; linker stubs must be
# position-independent; unresolved names become imports that vexlink checks.
set(VEX_APP_LDFLAGS
  -nostdlib -nostartfiles -T "${VEX_SDK_DIR}/vex.ld"
  -Wl,-q -Wl,--pic-veneer -Wl,--gc-sections -Wl,--unresolved-symbols=ignore-all)

# A build tree configured before the toolchain file gave the image flags, or
# with CMAKE_C_FLAGS set by hand, compiles plain libraries without them.
if(NOT CMAKE_C_FLAGS MATCHES "-mword-relocations")
  message(WARNING "VexSDK: CMAKE_C_FLAGS lacks the image flags of toolchain-vex.cmake (a build tree from before "
    "they were there?): libraries that do not link vex::sdk will not be fit for images. Configure afresh "
    "(cmake --fresh) or add them.")
endif()

# Compile flags and headers for images, for any target: the application's
# own libraries link it to use the SDK's headers.
if(NOT TARGET vex::sdk)
  add_library(vex_sdk INTERFACE)
  add_library(vex::sdk ALIAS vex_sdk)
  target_compile_options(vex_sdk INTERFACE ${VEX_APP_CFLAGS})
  target_include_directories(vex_sdk SYSTEM INTERFACE "${VEX_SDK_INCLUDE}" "${VEX_SDK_DIR}/include"
    "${VEX_NEWLIB_DIR}/include")
endif()

function(_vex_sdk_flags target thumb)
  if(thumb)
    target_compile_options(${target} PRIVATE ${VEX_APP_CFLAGS} -mthumb)
  else()
    target_compile_options(${target} PRIVATE ${VEX_APP_CFLAGS} -marm)
  endif()
  target_include_directories(${target} SYSTEM PRIVATE "${VEX_SDK_INCLUDE}" "${VEX_SDK_DIR}/include"
    "${VEX_NEWLIB_DIR}/include")
endfunction()

# Start-up code and the C library's system calls, shared by every image of the
# project. They are Thumb code like the C library; ARM images reach them
# through the linker's interworking calls.
if(NOT TARGET vexsdk_crt)
  add_library(vexsdk_crt STATIC "${VEX_SDK_DIR}/crt/start.c" "${VEX_SDK_DIR}/crt/syscalls.c"
    "${VEX_SDK_DIR}/crt/console.c" "${VEX_SDK_DIR}/crt/open_flags.c" "${VEX_SDK_DIR}/crt/launch.c"
    "${VEX_SDK_DIR}/crt/descriptors.c" "${VEX_SDK_DIR}/crt/files.c" "${VEX_SDK_DIR}/crt/time.c"
    "${VEX_SDK_DIR}/crt/tmp.c" "${VEX_SDK_DIR}/crt/unsupported.c")
  _vex_sdk_flags(vexsdk_crt TRUE)
  target_compile_options(vexsdk_crt PRIVATE -O2 -Wall -Wextra)
endif()

# The start-up code and the C library close every image's link line as the
# platform's standard libraries, in one group since each needs the others.
# CMake puts these after all of a target's libraries, the ones they depend on
# included, which a target_link_libraries() of add_vex_app's own could not.
set_target_properties(vexsdk_crt PROPERTIES ARCHIVE_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}")
set(VEX_CRT_FILE "${CMAKE_BINARY_DIR}/${CMAKE_STATIC_LIBRARY_PREFIX}vexsdk_crt${CMAKE_STATIC_LIBRARY_SUFFIX}")
set(VEX_C_LIBRARY "\"${VEX_NEWLIB_DIR}/lib/libc.a\"" "\"${VEX_NEWLIB_DIR}/lib/libm.a\"")
list(JOIN VEX_C_LIBRARY " " VEX_C_LIBRARY)
set(CMAKE_C_STANDARD_LIBRARIES "-Wl,--start-group \"${VEX_CRT_FILE}\" ${VEX_C_LIBRARY} -lgcc -Wl,--end-group")
set(CMAKE_CXX_STANDARD_LIBRARIES "${CMAKE_C_STANDARD_LIBRARIES}")

function(add_vex_app name)
  cmake_parse_arguments(PARSE_ARGV 1 VA "THUMB;SPLIT" "COMPRESS;CONFIG" "")
  set(sources ${VA_UNPARSED_ARGUMENTS})
  if(NOT sources)
    message(FATAL_ERROR "add_vex_app(${name}): no sources")
  endif()

  add_executable(${name} ${sources})
  set_target_properties(${name} PROPERTIES SUFFIX ".elf")
  _vex_sdk_flags(${name} "${VA_THUMB}")
  # The allocator glue must win over the C library's own allocator even when
  # only the library's insides call it (printf, fopen): ask for it up front.
  target_link_options(${name} PRIVATE ${VEX_APP_CFLAGS} ${VEX_APP_LDFLAGS} -Wl,--undefined=_malloc_r)
  add_dependencies(${name} vexsdk_crt)

  set(args --strict-imports)
  # What the C library defines, so that vexlink can tell a function of it that
  # the link order left out from a name that nothing defines.
  foreach(lib libc.a libm.a)
    list(APPEND args --c-library "${VEX_NEWLIB_DIR}/lib/${lib}")
  endforeach()
  # Relinked (and so converted again) when any of these change.
  set(deps "${VEX_SDK_DIR}/vex.ld" "${VEX_CRT_FILE}" "${VEX_LINK}")
  if(VA_SPLIT)
    list(APPEND args --split)
  endif()
  if(VA_COMPRESS)
    if(NOT VA_COMPRESS MATCHES "^(zlib|gzip|lzma)$")
      message(FATAL_ERROR "add_vex_app(${name}): COMPRESS takes zlib, gzip or lzma")
    endif()
    list(APPEND args --compress ${VA_COMPRESS})
  endif()
  if(VA_CONFIG)
    get_filename_component(config "${VA_CONFIG}" ABSOLUTE)
    list(APPEND args --config "${config}")
    list(APPEND deps "${config}")
  endif()
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${deps})

  set(out "${CMAKE_CURRENT_BINARY_DIR}/${name}.vex")
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND "${VEX_LINK}" ${args} "$<TARGET_FILE:${name}>" -o "${out}"
    BYPRODUCTS "${out}"
    COMMENT "vexlink ${name}.vex"
    VERBATIM)
endfunction()
