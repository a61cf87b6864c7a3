# Application images: bare ARMv7-A code with the base procedure-call standard
# (softfp), linked against the SDK's newlib and converted by vexlink.
#
# Every target of a project configured with this file compiles for images
# by default, so a plain add_library() gives objects an image can link. The
# C library's headers are the SDK's newlib (VEX_NEWLIB_DIR), ahead of any
# newlib that came with the compiler.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-none-eabi-gcc)
set(CMAKE_CXX_COMPILER arm-none-eabi-g++)
set(CMAKE_ASM_COMPILER arm-none-eabi-gcc)
# There is no C library to link a test program against until the SDK's own
# start-up code is in place.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

# Images relocate only 32-bit words and branches: addresses are taken from
# literal words (no MOVW/MOVT pairs), never through a GOT, and Thumb code makes
# no tail calls (a Thumb B.W to an import has no relocation kind). Code is in
# ARM state unless a target asks for Thumb (add_vex_app's THUMB adds -mthumb,
# which comes later on the command line and wins). VexSDK.cmake keeps the
# same list for vex::sdk.
set(VEX_IMAGE_FLAGS
  "-march=armv7-a -mfloat-abi=softfp -mfpu=vfpv3-d16 -marm -fno-pic -fno-common -mword-relocations")
set(VEX_IMAGE_FLAGS
  "${VEX_IMAGE_FLAGS} -fno-optimize-sibling-calls -ffunction-sections -fdata-sections")
set(CMAKE_C_FLAGS_INIT "${VEX_IMAGE_FLAGS}")
# The link has no C++ runtime library (no exception handling, no type
# information, no operator new): C++ code is the part of the language that
# needs none of it.
set(CMAKE_CXX_FLAGS_INIT "${VEX_IMAGE_FLAGS} -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-use-cxa-atexit")
set(CMAKE_ASM_FLAGS_INIT "-march=armv7-a -mfloat-abi=softfp -mfpu=vfpv3-d16")

if(DEFINED VEX_NEWLIB_DIR)
  set(CMAKE_C_STANDARD_INCLUDE_DIRECTORIES "${VEX_NEWLIB_DIR}/include")
  set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES "${VEX_NEWLIB_DIR}/include")
  set(CMAKE_ASM_STANDARD_INCLUDE_DIRECTORIES "${VEX_NEWLIB_DIR}/include")
endif()
