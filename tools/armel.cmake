# CMake toolchain file for the handheld: ARMv5TE, soft-float Linux (Debian's
# armel), with Debian's cross compiler and the sysroot made by
# tools/arm_setup.sh. Programs built with it run here through qemu-arm.
#
#   cmake -S . -B build-arm -DCMAKE_TOOLCHAIN_FILE=tools/armel.cmake -DCPC_HANDHELD=ON \
#         [-DCPC_ARM_SYSROOT=/path/to/sysroot]
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-linux-gnueabi-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabi-g++)

if(NOT CPC_ARM_SYSROOT)
  get_filename_component(CPC_ARM_SYSROOT "${CMAKE_CURRENT_LIST_DIR}/../build-arm-sysroot" ABSOLUTE)
endif()
set(CPC_ARM_SYSROOT "${CPC_ARM_SYSROOT}" CACHE PATH "armel sysroot made by tools/arm_setup.sh")
# try_compile projects see the same sysroot.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CPC_ARM_SYSROOT)

# The C library, libstdc++ and libgcc come from the cross compiler itself
# (/usr/arm-linux-gnueabi); the sysroot adds the other libraries' headers and
# shared objects. It is not the compiler's --sysroot, which would need the
# whole C development tree inside it.
set(_multiarch arm-linux-gnueabi)
set(_arch_flags "-march=armv5te -mfloat-abi=soft")
set(CMAKE_C_FLAGS_INIT "${_arch_flags}")
set(CMAKE_CXX_FLAGS_INIT "${_arch_flags}")
set(_link_flags "-L${CPC_ARM_SYSROOT}/usr/lib/${_multiarch} -L${CPC_ARM_SYSROOT}/lib/${_multiarch} \
-Wl,-rpath-link,${CPC_ARM_SYSROOT}/usr/lib/${_multiarch} -Wl,-rpath-link,${CPC_ARM_SYSROOT}/lib/${_multiarch} \
-Wl,-rpath-link,${CPC_ARM_SYSROOT}/usr/lib/${_multiarch}/pulseaudio")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${_link_flags}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${_link_flags}")

# Packages (GTest, benchmark) and libraries are looked up in the sysroot only;
# programs (bash, zip) on the host.
set(CMAKE_FIND_ROOT_PATH "${CPC_ARM_SYSROOT}")
set(CMAKE_LIBRARY_ARCHITECTURE ${_multiarch})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads the sysroot's .pc files and prefixes their paths with it.
set(ENV{PKG_CONFIG_LIBDIR} "${CPC_ARM_SYSROOT}/usr/lib/${_multiarch}/pkgconfig:${CPC_ARM_SYSROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${CPC_ARM_SYSROOT}")
set(ENV{PKG_CONFIG_PATH} "")

# Test discovery, CTest and the tests that start the program run ARM binaries
# through user-mode qemu with the sysroot as the dynamic loader's root, or
# through CPC_ARM_RUNNER (a list: command and options) when it is set, such as
# tools/old_kernel_run.c, which answers as the console's old kernel would.
set(CPC_ARM_RUNNER "" CACHE STRING "Runs the ARM programs here (default: qemu-arm -L CPC_ARM_SYSROOT)")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CPC_ARM_RUNNER)
if(CPC_ARM_RUNNER)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CPC_ARM_RUNNER})
else()
  set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -L "${CPC_ARM_SYSROOT}")
endif()
