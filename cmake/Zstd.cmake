# tolvane_zstd: zstd for the frame decoder (update/zstd/) and the publisher's
# compressor. Natively it is Debian's libzstd-dev, found through pkg-config, for
# the tests, the benches and tolvane-publish. The Windows builds decode only and
# define the target from their own build of zstd's decompression sources; where
# they do not (yet), the target stays undefined and update/CMakeLists.txt builds
# the stand-in decoder that refuses every frame, so those builds fetch whole files.
if(NOT CMAKE_CROSSCOMPILING)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(TOLVANE_LIBZSTD REQUIRED IMPORTED_TARGET libzstd>=1.5)
  add_library(tolvane_zstd INTERFACE)
  target_link_libraries(tolvane_zstd INTERFACE PkgConfig::TOLVANE_LIBZSTD)
else()
  # The Windows presets: zstd's decompression sources, cross-built decode only.
endif()
