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

if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE RelWithDebInfo)
endif()

option(QRZ_TSAN "Build with ThreadSanitizer instead of AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

if(QRZ_TSAN)
  # The thread sanitizer cannot run beside the address sanitizer.
  add_compile_options(-O1 -g -fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(QRZ_SANITIZE)
  add_compile_options(-O1 -g -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(QRZ_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
