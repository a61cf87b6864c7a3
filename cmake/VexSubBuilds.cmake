# Two builds that every preset shares: the build-machine tools (vexgen,
# vexlink, the SDK's generated headers), compiled natively, and the
# application images, compiled with the SDK.
include(ExternalProject)

set(VEX_HOSTTOOLS_DIR "${CMAKE_SOURCE_DIR}/build/hosttools" CACHE PATH "Build tree of the build-machine tools")
set(VEX_APPS_DIR "${CMAKE_SOURCE_DIR}/build/apps" CACHE PATH "Build tree of the application images")

set(VEXGEN "${VEX_HOSTTOOLS_DIR}/vexgen")
set(VEXLINK "${VEX_HOSTTOOLS_DIR}/vexlink/vexlink")

# The tools are built for the build machine whatever this tree targets, so
# none of this tree's compilers or flags reach them.
ExternalProject_Add(vex_hosttools
  SOURCE_DIR "${CMAKE_SOURCE_DIR}/tools"
  BINARY_DIR "${VEX_HOSTTOOLS_DIR}"
  CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=cc -DCMAKE_CXX_COMPILER=c++
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS "${VEXGEN}" "${VEXLINK}"
  USES_TERMINAL_BUILD ON)

find_program(VEX_APP_CC arm-none-eabi-gcc)
execute_process(COMMAND "${CMAKE_SOURCE_DIR}/scripts/build-newlib" --print-dir
  OUTPUT_VARIABLE VEX_NEWLIB_DIR OUTPUT_STRIP_TRAILING_WHITESPACE)
if(VEX_APP_CC AND EXISTS "${VEX_NEWLIB_DIR}/lib/libc.a")
  set(VEX_HAVE_APPS ON)
  ExternalProject_Add(vex_apps
    SOURCE_DIR "${CMAKE_SOURCE_DIR}/apps"
    BINARY_DIR "${VEX_APPS_DIR}"
    CMAKE_ARGS
      -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/sdk/cmake/toolchain-vex.cmake
      -DCMAKE_BUILD_TYPE=MinSizeRel
      -DVEX_SDK_INCLUDE=${VEX_HOSTTOOLS_DIR}/sdk/include
      -DVEX_LINK=${VEXLINK}
      -DVEX_NEWLIB_DIR=${VEX_NEWLIB_DIR}
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    DEPENDS vex_hosttools
    USES_TERMINAL_BUILD ON)
else()
  set(VEX_HAVE_APPS OFF)
  message(WARNING "No arm-none-eabi-gcc or SDK newlib: application images are not built (run scripts/setup)")
endif()
