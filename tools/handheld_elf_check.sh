#!/usr/bin/env bash
# Checks that an ARM program is what the handheld can start: a static
# ARMv5TE soft-float executable of a fixed address without a dynamic section
# (so no NEEDED entries and no program interpreter), without code of the
# desktop libraries (X11, PulseAudio, ALSA, libcaca, JPEG, TIFF, WebP), with
# SDL's frame-buffer, OSS and joystick drivers and SDL_image's PNG loader, and
# with the C library's waits that the console's old kernel cannot serve
# replaced (host/handheld/old_kernel_waits.cpp).
#
#   tools/handheld_elf_check.sh [PROGRAM...]     (default: build-arm/cpc)
#
# Reads the symbols of the unstripped program (the package strips its copy).
# Prints one line per failed check and exits 1 if any failed.
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -gt 0 ] || set -- build-arm/cpc
readelf=arm-linux-gnueabi-readelf
nm=arm-linux-gnueabi-nm

# Symbols of code that must not be there: the desktop libraries themselves
# and SDL's drivers for them. The drivers' table entries (X11_bootstrap and
# the like) are the build's read-only stand-ins, checked below.
desktop_symbols='^(X[A-Z][A-Za-z0-9]*|_X[A-Za-z0-9_]+|xcb_[a-z0-9_]+|SDL_X11_[A-Za-z0-9_]+|X11_[A-Za-z0-9_]+|DGA_[A-Za-z0-9_]+|XF86[A-Za-z0-9_]+|pa_(simple|context|stream|mainloop|threaded_mainloop|operation|proplist)_[a-z0-9_]+|PULSE_[A-Za-z0-9_]+|snd_(pcm|ctl|config|mixer|async|card|lib)_[a-z0-9_]+|ALSA_[A-Za-z0-9_]+|(caca|cucul)_[a-z0-9_]+|CACA_[A-Za-z0-9_]+|jpeg_[a-z0-9_]+|TIFF[A-Za-z0-9_]+|WebP[A-Za-z0-9_]+)$'
stand_ins=(X11_bootstrap DGA_bootstrap CACA_bootstrap ALSA_bootstrap PULSE_bootstrap)
# What the console needs: the frame buffer, OSS (/dev/dsp), the Linux
# joystick, PNG pictures, and the dummy drivers of headless runs.
needed=(FBCON_bootstrap FB_Available DSP_bootstrap DMA_bootstrap SDL_SYS_JoystickInit IMG_LoadPNG_RW
        DUMMY_bootstrap DUMMYAUD_bootstrap __wrap_sem_wait __wrap_sem_timedwait __wrap_pthread_join __wrap_select)
# The C library's own blocking waits, on futex operations newer than 2.6.24,
# and its select, on pselect6 (ARM: 2.6.32): present only if something still
# calls them past the wraps. (sem_wait itself comes with sem_trywait, which
# the wrap calls.)
new_kernel_waits=(sem_timedwait sem_clockwait pthread_join pthread_timedjoin_np pthread_clockjoin_np
                  pthread_mutex_timedlock pthread_mutex_clocklock select __select __select64 pselect)
# libgcc's 64-bit atomics need the __kuser_cmpxchg64 helper of Linux 3.1 and
# abort at start-up without it.
new_kernel_helpers=(__check_for_sync8_kernelhelper __kernel_cmpxchg64)

status=0
fail() { echo "handheld_elf_check: $program: $*"; status=1; bad=1; }

for program in "$@"; do
  bad=0
  if [ ! -f "$program" ]; then fail "not found"; continue; fi
  header=$($readelf -h "$program")
  grep -q 'Class:[[:space:]]*ELF32' <<<"$header" && grep -q 'Machine:[[:space:]]*ARM' <<<"$header" ||
    fail "not a 32-bit ARM program"
  grep -q 'Type:[[:space:]]*EXEC' <<<"$header" || fail "not a fixed-address executable (PIE or shared object)"
  grep -q 'Version5 EABI' <<<"$header" || fail "not EABI version 5"
  grep -q 'soft-float ABI' <<<"$header" || fail "not the soft-float ABI"
  dynamic=$($readelf -d "$program")
  grep -q 'There is no dynamic section' <<<"$dynamic" || fail "has a dynamic section"
  grep -q 'NEEDED' <<<"$dynamic" && fail "needs shared libraries: $(grep NEEDED <<<"$dynamic" | tr -s ' ' | tr '\n' ' ')"
  $readelf -l "$program" | grep -qE '^[[:space:]]*(INTERP|DYNAMIC)[[:space:]]' && fail "has a program interpreter or a dynamic segment"
  attributes=$($readelf -A "$program")
  grep -q 'Tag_CPU_arch: v5TE$' <<<"$attributes" || fail "CPU architecture is not ARMv5TE: $(grep Tag_CPU_arch: <<<"$attributes")"
  grep -qE 'Tag_(FP_arch|VFP_arch|Advanced_SIMD_arch|ABI_VFP_args)' <<<"$attributes" && fail "uses floating-point hardware"

  symbols=$($nm "$program" 2>/dev/null) || { fail "has no symbols (check the unstripped program)"; continue; }
  desktop=$(awk 'NF >= 2 {print $NF}' <<<"$symbols" | grep -E "$desktop_symbols" |
            grep -vxF -f <(printf '%s\n' "${stand_ins[@]}") | head -5 || true)
  [ -z "$desktop" ] || fail "has desktop-library code: $(echo $desktop) ..."
  for s in "${stand_ins[@]}"; do
    grep -qE "^[0-9a-f]+ R $s\$" <<<"$symbols" || fail "$s is not the build's stand-in"
  done
  for s in "${needed[@]}"; do
    grep -qE "^[0-9a-f]+ [TtDdRr] $s\$" <<<"$symbols" || fail "lacks $s"
  done
  for s in "${new_kernel_waits[@]}" "${new_kernel_helpers[@]}"; do
    grep -qE "^[0-9a-f]+ [TtWw] $s\$" <<<"$symbols" && fail "has $s (needs a newer kernel than 2.6.24)"
  done
  [ $bad -eq 0 ] && echo "handheld_elf_check: $program: static ARMv5TE soft-float, no dynamic section, no desktop libraries," \
                           "frame buffer, OSS and joystick drivers kept ($(stat -c %s "$program") bytes)"
done
exit $status
