# Sanitizer and fuzzing builds, each in a build folder of its own:
#   VELMORA_SANITIZE  AddressSanitizer and UndefinedBehaviorSanitizer (GCC or Clang); .ci/run builds the
#                     logic library and its tests this way (build-asan).
#   VELMORA_FUZZ      the fuzz harnesses as libFuzzer binaries (Clang only; implies VELMORA_SANITIZE);
#                     scripts/fuzz configures it with clang-14 (build-fuzz).
option(VELMORA_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(VELMORA_FUZZ "Build the fuzz harnesses as libFuzzer binaries (Clang)" OFF)

if(VELMORA_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "VELMORA_FUZZ needs Clang (libFuzzer); configure with CXX=clang++-14")
  endif()
  set(VELMORA_SANITIZE ON)
endif()

if(VELMORA_SANITIZE)
  # Any finding ends the process, so a test cannot pass over one.
  set(VELMORA_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    # Clang 14 cannot emit the function-type check's prologue for the split parts of a coroutine ("Cannot
    # represent a difference across sections"); every other check of -fsanitize=undefined stays on.
    list(APPEND VELMORA_SANITIZER_FLAGS -fno-sanitize=function)
  endif()
  if(VELMORA_FUZZ)
    # Coverage feedback for libFuzzer; only the harnesses link the fuzzer's own main.
    list(PREPEND VELMORA_SANITIZER_FLAGS -fsanitize=fuzzer-no-link)
  endif()
  # The widgets, the module's entry point and the clinic server simulator are compiled as in the normal
  # build (their objects then come from the compiler cache); their memory still comes from the
  # sanitizer's allocator. The logic library, the tests and the harnesses are instrumented.
  set(uninstrumented "$<OR:$<STREQUAL:$<TARGET_PROPERTY:NAME>,velmora_ui>,$<STREQUAL:$<TARGET_PROPERTY:NAME>,app>,$<STREQUAL:$<TARGET_PROPERTY:NAME>,velmora-devserver>>")
  foreach(flag IN LISTS VELMORA_SANITIZER_FLAGS)
    target_compile_options(velmora_common INTERFACE "$<$<NOT:${uninstrumented}>:${flag}>")
  endforeach()
  target_link_options(velmora_common INTERFACE -fsanitize=address,undefined)
endif()
