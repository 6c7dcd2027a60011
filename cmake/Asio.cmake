# Standalone Asio is header-only. For the mingw builds only its own headers may be
# seen, never the host's system include folder, so they are linked into a folder
# of the build and that folder alone is put on the include path.
set(_asio_src "/usr/include")
if(NOT EXISTS "${_asio_src}/asio.hpp")
  message(FATAL_ERROR "Standalone Asio not found (install libasio-dev)")
endif()
set(_asio_dir "${CMAKE_BINARY_DIR}/asio-include")
file(MAKE_DIRECTORY "${_asio_dir}")
file(CREATE_LINK "${_asio_src}/asio.hpp" "${_asio_dir}/asio.hpp" SYMBOLIC)
file(CREATE_LINK "${_asio_src}/asio" "${_asio_dir}/asio" SYMBOLIC)

add_library(tolvane_asio INTERFACE)
target_include_directories(tolvane_asio SYSTEM INTERFACE "${_asio_dir}")
target_compile_definitions(tolvane_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)
if(WIN32)
  target_link_libraries(tolvane_asio INTERFACE ws2_32 mswsock)
else()
  find_package(Threads REQUIRED)
  target_link_libraries(tolvane_asio INTERFACE Threads::Threads)
endif()
