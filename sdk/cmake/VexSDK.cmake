# Building application images.
#
#   include(VexSDK)      (in a project configured with toolchain-vex.cmake)
#   add_vex_app(NAME SOURCES... [THUMB] [SPLIT] [COMPRESS zlib|gzip|lzma] [CONFIG file.kvf])
#
# produces NAME.vex in the current binary directory (target NAME), from an ELF
# NAME.elf (target NAME_elf). Inputs:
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

# Images relocate only 32-bit words and branches: addresses are taken from
# literal words (no MOVW/MOVT pairs), never through a GOT, and Thumb code makes
# no tail calls (a Thumb B.W to an import has no relocation kind).
set(VEX_APP_CFLAGS
  -march=armv7-a -mfloat-abi=softfp -mfpu=vfpv3-d16
  -ffreestanding -fno-pic -fno-common -mword-relocations -fno-optimize-sibling-calls
  -ffunction-sections -fdata-sections)
# Relocations stay in the output (-q) for vexlink; linker stubs must be
# position-independent; unresolved names become imports that vexlink checks.
set(VEX_APP_LDFLAGS
  -nostdlib -nostartfiles -T "${VEX_SDK_DIR}/vex.ld"
  -Wl,-q -Wl,--pic-veneer -Wl,--gc-sections -Wl,--unresolved-symbols=ignore-all)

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
    "${VEX_SDK_DIR}/crt/console.c" "${VEX_SDK_DIR}/crt/open_flags.c" "${VEX_SDK_DIR}/crt/descriptors.c"
    "${VEX_SDK_DIR}/crt/files.c" "${VEX_SDK_DIR}/crt/time.c" "${VEX_SDK_DIR}/crt/tmp.c"
    "${VEX_SDK_DIR}/crt/unsupported.c")
  _vex_sdk_flags(vexsdk_crt TRUE)
  target_compile_options(vexsdk_crt PRIVATE -O2 -Wall -Wextra)
endif()

function(add_vex_app name)
  cmake_parse_arguments(PARSE_ARGV 1 VA "THUMB;SPLIT" "COMPRESS;CONFIG" "")
  set(sources ${VA_UNPARSED_ARGUMENTS})
  if(NOT sources)
    message(FATAL_ERROR "add_vex_app(${name}): no sources")
  endif()

  set(elf ${name}_elf)
  add_executable(${elf} ${sources})
  set_target_properties(${elf} PROPERTIES OUTPUT_NAME ${name} SUFFIX ".elf")
  _vex_sdk_flags(${elf} "${VA_THUMB}")
  target_link_options(${elf} PRIVATE ${VEX_APP_CFLAGS} ${VEX_APP_LDFLAGS})
  # The allocator glue must win over the C library's own allocator even when
  # only the library's insides call it (printf, fopen): ask for it up front.
  target_link_libraries(${elf} PRIVATE -Wl,--undefined=_malloc_r
    -Wl,--start-group vexsdk_crt "${VEX_NEWLIB_DIR}/lib/libc.a" "${VEX_NEWLIB_DIR}/lib/libm.a" -lgcc -Wl,--end-group)
  set_property(TARGET ${elf} APPEND PROPERTY LINK_DEPENDS "${VEX_SDK_DIR}/vex.ld")

  set(args --strict-imports)
  set(deps ${elf} "${VEX_LINK}")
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

  set(out "${CMAKE_CURRENT_BINARY_DIR}/${name}.vex")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND "${VEX_LINK}" ${args} "$<TARGET_FILE:${elf}>" -o "${out}"
    DEPENDS ${deps}
    COMMENT "vexlink ${name}.vex"
    VERBATIM)
  add_custom_target(${name} ALL DEPENDS "${out}")
endfunction()
