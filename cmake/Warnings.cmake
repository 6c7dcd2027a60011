# Warnings for every target of ours. The Windows builds must stay warning-clean,
# so there warnings are errors.
add_library(tolvane_warnings INTERFACE)
target_compile_options(tolvane_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)
# A switch over an enum that misses a value stops every build: the list's keywords
# (update/UpgradeList.h) rely on it to name each place a new keyword must reach.
target_compile_options(tolvane_warnings INTERFACE -Werror=switch)
if(WIN32)
  target_compile_options(tolvane_warnings INTERFACE -Werror)
  # Windows headers: ANSI calls, no min/max macros, Windows 7 API level.
  target_compile_definitions(tolvane_warnings INTERFACE NOMINMAX WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0601 WINVER=0x0601)
endif()

if(TOLVANE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(WIN32)
  # Runs on a bare Windows: the C and C++ runtimes and winpthread linked in.
  add_link_options(-static -static-libgcc -static-libstdc++)
endif()

# tolvane_library(NAME [LIBS ...]): a static library of every .cpp in the calling
# folder; a header-only INTERFACE library while the folder has none.
function(tolvane_library name)
  cmake_parse_arguments(L "" "" "LIBS" ${ARGN})
  file(GLOB _sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(_sources)
    add_library(${name} STATIC ${_sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${L_LIBS} PRIVATE tolvane_warnings)
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${L_LIBS})
  endif()
endfunction()
