# The handheld's static build (CPC_HANDHELD_STATIC, on by default in a cross
# build for the handheld): every program is one static ARMv5TE executable
# without a dynamic section, linked against the static archives of the
# sysroot's Debian packages (libSDL.a, libSDL_image.a, libpng16.a, libz.a,
# libminizip.a) and of the cross compiler (glibc, libstdc++, libgcc), so that
# the console needs none of Debian's libraries. The benchmarks, which need
# Google Benchmark (shared only in Debian), link the same archives but stay
# dynamically linked against the C library.
#
# What it adds to every executable of the project:
# - host/handheld/sdl_stand_ins.cpp, ahead of the archives, so that the link
#   keeps SDL's frame-buffer, OSS, joystick and dummy drivers and SDL_image's
#   PNG loader and leaves out the X11, DGA, libcaca, ALSA and PulseAudio
#   drivers and the JPEG, TIFF and WebP loaders (their libraries have no
#   static archives here, and the console has none of them);
# - host/handheld/old_kernel_waits.cpp with -Wl,--wrap for sem_wait,
#   sem_timedwait, pthread_join and select: glibc 2.36 makes these waits
#   with futex operations and a system call that the console's Linux 2.6.24
#   lacks;
# - -fno-pie and -no-pie: the console loads a fixed-address program, and
#   position-independent code reaches every global through the GOT.
#
# Included at the end of the root CMakeLists.txt, once every target exists.
# tools/handheld_elf_check.sh checks the result.
include_guard(GLOBAL)

set(cpc_handheld_static_default OFF)
if(CPC_HANDHELD AND CMAKE_CROSSCOMPILING)
  set(cpc_handheld_static_default ON)
endif()
option(CPC_HANDHELD_STATIC "Link the handheld's programs statically, without desktop libraries"
       ${cpc_handheld_static_default})
if(NOT CPC_HANDHELD_STATIC)
  return()
endif()

# The static archives in place of the shared libraries pkg-config named.
set(cpc_static_archives "")
foreach(name SDL_image SDL png16 minizip z)
  find_library(CPC_STATIC_${name} NAMES lib${name}.a)
  if(NOT CPC_STATIC_${name})
    message(FATAL_ERROR "CPC_HANDHELD_STATIC: lib${name}.a not found (bash tools/arm_setup.sh makes the sysroot)")
  endif()
  list(APPEND cpc_static_archives ${CPC_STATIC_${name}})
endforeach()
find_package(Threads REQUIRED)
# One list, in dependency order (SDL_image needs SDL and libpng, minizip
# needs zlib), behind the SDL target; the other targets then add nothing.
set_property(TARGET PkgConfig::SDL PROPERTY INTERFACE_LINK_LIBRARIES ${cpc_static_archives} Threads::Threads m)
foreach(target PkgConfig::PNG PkgConfig::ZLIB PkgConfig::MINIZIP)
  set_property(TARGET ${target} PROPERTY INTERFACE_LINK_LIBRARIES "")
endforeach()

add_library(cpc_handheld_static OBJECT ${CMAKE_CURRENT_LIST_DIR}/../host/handheld/sdl_stand_ins.cpp
                                       ${CMAKE_CURRENT_LIST_DIR}/../host/handheld/old_kernel_waits.cpp)
target_include_directories(cpc_handheld_static PRIVATE $<TARGET_PROPERTY:PkgConfig::SDL,INTERFACE_INCLUDE_DIRECTORIES>)
target_compile_options(cpc_handheld_static PRIVATE $<TARGET_PROPERTY:PkgConfig::SDL,INTERFACE_COMPILE_OPTIONS>)

set(cpc_wrapped_waits sem_wait sem_timedwait pthread_join select)
list(TRANSFORM cpc_wrapped_waits PREPEND "LINKER:--wrap=")

# Every target of the project, from every directory.
function(cpc_handheld_targets directory result)
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory ${subdirectories})
    cpc_handheld_targets(${subdirectory} more)
    list(APPEND targets ${more})
  endforeach()
  set(${result} ${targets} PARENT_SCOPE)
endfunction()

cpc_handheld_targets(${CMAKE_SOURCE_DIR} cpc_all_targets)
foreach(target ${cpc_all_targets})
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "STATIC_LIBRARY" OR type STREQUAL "OBJECT_LIBRARY" OR type STREQUAL "EXECUTABLE")
    set_property(TARGET ${target} APPEND PROPERTY COMPILE_OPTIONS -fno-pie)
  endif()
  if(type STREQUAL "EXECUTABLE")
    target_link_libraries(${target} PRIVATE cpc_handheld_static)
    target_link_options(${target} PRIVATE -no-pie ${cpc_wrapped_waits})
    get_target_property(libraries ${target} LINK_LIBRARIES)
    if(NOT "benchmark::benchmark" IN_LIST libraries)
      target_link_options(${target} PRIVATE -static)
    endif()
  endif()
endforeach()
