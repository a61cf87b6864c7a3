# The product: 32-bit ARM Linux (Debian armhf). On an x86_64 build machine the
# cross compiler builds it and every test runs under plain qemu-arm (no -L: the
# armhf C library comes from multiarch, and mixing two builds of it crashes).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)

find_program(VEX_ARM_CXX arm-linux-gnueabihf-g++)
if(VEX_ARM_CXX)
  set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
  set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
  set(PKG_CONFIG_EXECUTABLE arm-linux-gnueabihf-pkg-config CACHE FILEPATH "")
endif()

set(CMAKE_C_FLAGS_INIT "-march=armv7-a -mfpu=vfpv3-d16 -mfloat-abi=hard")
set(CMAKE_CXX_FLAGS_INIT "-march=armv7-a -mfpu=vfpv3-d16 -mfloat-abi=hard")
set(CMAKE_ASM_FLAGS_INIT "-march=armv7-a -mfpu=vfpv3-d16 -mfloat-abi=hard")

# An ARM board runs the binaries itself; anything else needs the emulator.
if(CMAKE_HOST_SYSTEM_PROCESSOR MATCHES "^(arm|aarch64)")
  set(VEX_QEMU_ARM "" CACHE FILEPATH "Emulator for ARM binaries (empty on ARM hosts)")
else()
  find_program(VEX_QEMU_ARM qemu-arm REQUIRED)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VEX_QEMU_ARM})
endif()

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
