# The libFuzzer build (TOLVANE_FUZZ, the native-fuzz preset): clang only. Every
# library is built with coverage for the fuzzer and with AddressSanitizer and
# UBSan, so that a fault deep in a unit shows up where it happens; only the
# programs in fuzz/ link libFuzzer's driver.
option(TOLVANE_FUZZ "Build the libFuzzer targets in fuzz/ (clang only)" OFF)

if(TOLVANE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "TOLVANE_FUZZ needs clang++ (use the native-fuzz preset)")
  endif()
  if(TOLVANE_SANITIZE)
    message(FATAL_ERROR "TOLVANE_FUZZ brings its own sanitizers: leave TOLVANE_SANITIZE off")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
