# Shared compile and link flags.
# Replays compare floats tick by tick: no fast-math, no contraction, SSE2 math.
add_compile_options(-Wall -Wextra -Wformat=2 -ffp-contract=off -fno-fast-math -msse2)
# The game's records hold 32-bit addresses: code and statics must load low.
add_compile_options(-fno-pie)
add_link_options(-no-pie)

option(QRZ_WERROR "Treat warnings as errors (the test builds)" OFF)
if(QRZ_WERROR)
  add_compile_options(-Werror)
endif()

# lld links the many test programs several times faster than the default
# linker (tools/deps.sh installs it); without it the default one links.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld QRZ_HAVE_LLD)
if(QRZ_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# Debug sections compressed: three builds of every test program must fit the
# small disk of a CI machine.
add_compile_options(-gz)
add_link_options(-Wl,--compress-debug-sections=zlib)

if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE RelWithDebInfo)
endif()

# Sanitizer reports need file and line only; full debug information made those
# builds several times larger.
set(QRZ_SANITIZER_DEBUG $<IF:$<CXX_COMPILER_ID:Clang>,-gline-tables-only,-g1>)

option(QRZ_TSAN "Build with ThreadSanitizer instead of AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

if(QRZ_TSAN)
  # The thread sanitizer cannot run beside the address sanitizer.
  add_compile_options(-O1 ${QRZ_SANITIZER_DEBUG} -fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(QRZ_SANITIZE)
  add_compile_options(-O1 ${QRZ_SANITIZER_DEBUG} -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(QRZ_FUZZ)
  # The fuzzers' coverage (counters, and a hook called at every comparison)
  # goes into the code they run. A target whose QRZ_NO_COVERAGE property is
  # set, the test programs' own files, which no fuzzer runs, goes without it:
  # they compile a quarter faster, and their checks call no hook.
  add_compile_options($<$<NOT:$<BOOL:$<TARGET_PROPERTY:QRZ_NO_COVERAGE>>>:-fsanitize=fuzzer-no-link>)
endif()
