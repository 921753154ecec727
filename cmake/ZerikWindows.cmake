# What every shipped Windows binary carries besides its code:
#   zerik_windows_binary(TARGET DESCRIPTION [DEF FILE])
# gives TARGET a version resource (product Zerik, the project's version,
# DESCRIPTION), and for a DLL with DEF, an MSVC import library made from the
# .def file (lib/NAME.lib, beside MinGW's lib/libNAME.dll.a), installed and
# checked by the tests against the DLL's export table.
# Elsewhere than on Windows it does nothing.
set(ZERIK_WINDOWS_DIR ${CMAKE_CURRENT_LIST_DIR}/../packaging/windows)
if(MINGW AND ZERIK_MSVC_IMPORT_LIBRARIES)
  # MSVC's own import library format, which MinGW's dlltool does not write.
  find_program(ZERIK_DLLTOOL NAMES llvm-dlltool-14 llvm-dlltool REQUIRED)
endif()

function(zerik_windows_binary target description)
  if(NOT WIN32)
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "DEF" "")
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "SHARED_LIBRARY")
    set(zerik_rc_file_type VFT_DLL)
  else()
    set(zerik_rc_file_type VFT_APP)
  endif()
  set(zerik_rc_description "${description}")
  set(zerik_rc_target ${target})
  set(rc_dir ${PROJECT_BINARY_DIR}/resources)
  configure_file(${ZERIK_WINDOWS_DIR}/version.rc.in ${rc_dir}/${target}.rc.in @ONLY)
  file(GENERATE OUTPUT ${rc_dir}/${target}.rc INPUT ${rc_dir}/${target}.rc.in)
  target_sources(${target} PRIVATE ${rc_dir}/${target}.rc)

  if(arg_DEF)
    set_property(GLOBAL APPEND PROPERTY ZERIK_DEF_FILES "${target}=${arg_DEF}")
    if(MINGW AND ZERIK_MSVC_IMPORT_LIBRARIES)
      # MSVC builds write NAME.lib themselves.
      set(import_library ${CMAKE_ARCHIVE_OUTPUT_DIRECTORY}/${target}.lib)
      add_custom_command(OUTPUT ${import_library}
                         COMMAND ${ZERIK_DLLTOOL} -m i386:x86-64 -d ${arg_DEF} -l ${import_library}
                         DEPENDS ${arg_DEF}
                         COMMENT "MSVC import library ${target}.lib")
      add_custom_target(${target}_msvc_import_library ALL DEPENDS ${import_library})
      install(FILES ${import_library} DESTINATION ${CMAKE_INSTALL_LIBDIR})
    endif()
  endif()
endfunction()
