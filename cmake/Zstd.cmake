# tolvane_zstd: zstd for the frame decoder (update/zstd/) and the publisher's
# compressor. Natively it is Debian's libzstd-dev, found through pkg-config, for
# the tests, the benches and tolvane-publish. The Windows builds decode only, with
# their own build of zstd's decompression sources; without it they do not
# configure, so a shipped program never lacks the decoder.
if(NOT CMAKE_CROSSCOMPILING)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(TOLVANE_LIBZSTD REQUIRED IMPORTED_TARGET libzstd>=1.5)
  add_library(tolvane_zstd INTERFACE)
  target_link_libraries(tolvane_zstd INTERFACE PkgConfig::TOLVANE_LIBZSTD)
else()
  # The Windows presets: zstd's decompression sources, cross-built decode only.
  # scripts/build-zstd-mingw makes them from Debian's zstd source package, one
  # static library per target under build/deps/zstd/<triplet>.
  if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
    set(_zstd_triplet x86_64-w64-mingw32)
  else()
    set(_zstd_triplet i686-w64-mingw32)
  endif()
  set(TOLVANE_ZSTD_MINGW_DIR "${PROJECT_SOURCE_DIR}/build/deps/zstd/${_zstd_triplet}" CACHE PATH
      "zstd's decoder built for this Windows target (include/, lib/libzstd.a)")
  if(NOT EXISTS "${TOLVANE_ZSTD_MINGW_DIR}/include/zstd.h" OR
     NOT EXISTS "${TOLVANE_ZSTD_MINGW_DIR}/lib/libzstd.a")
    message(FATAL_ERROR "zstd's decoder for ${_zstd_triplet} is not built: run scripts/install-deps")
  endif()
  add_library(tolvane_zstd STATIC IMPORTED GLOBAL)
  set_target_properties(tolvane_zstd PROPERTIES
    IMPORTED_LOCATION "${TOLVANE_ZSTD_MINGW_DIR}/lib/libzstd.a"
    INTERFACE_INCLUDE_DIRECTORIES "${TOLVANE_ZSTD_MINGW_DIR}/include"
    INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${TOLVANE_ZSTD_MINGW_DIR}/include")
endif()
