# tolvane_ship_stripped(TARGET): the Release Windows build of TARGET leaves the
# linker without its symbol table and debug sections (about half the file),
# which every installation downloads; they go to TARGET's file name plus ".debug"
# beside it, which the program names by a debug link (file name and CRC) so that
# gdb or a crash tool finds them. It runs as the link's last step, so that whatever
# later reads or signs the program (osslsigncode, the version check, the tests)
# sees the stripped file: stripping after signing would break the signature.
function(tolvane_ship_stripped target)
  if(NOT WIN32 OR NOT CMAKE_BUILD_TYPE STREQUAL "Release")
    return()
  endif()
  if(NOT CMAKE_OBJCOPY)
    message(FATAL_ERROR "objcopy of the mingw binutils not found (install binutils-mingw-w64)")
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE_NAME:${target}>
            $<TARGET_FILE_NAME:${target}>.debug
    COMMAND ${CMAKE_OBJCOPY} --strip-all
            --add-gnu-debuglink=$<TARGET_FILE_NAME:${target}>.debug $<TARGET_FILE_NAME:${target}>
    WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>
    COMMENT "Stripping ${target}; its symbols go to $<TARGET_FILE_NAME:${target}>.debug"
    VERBATIM)
endfunction()
