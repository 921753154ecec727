# Installation, the same on every platform:
#   bin/Quenby and bin/zerik; lib/libZerik.so.6.2.0 and lib/libZerikCore.so.7.0.0 (SONAMEs
#   libZerik.so.6, libZerikCore.so.7), or bin/Zerik.dll and bin/ZerikCore.dll
#   with MinGW's lib/libNAME.dll.a and MSVC's lib/NAME.lib; include/zerik.h and
#   include/zerik_core.h; lib/cmake/Zerik (find_package(Zerik) -> Zerik::Zerik,
#   Zerik::ZerikCore); lib/pkgconfig/zerik.pc and zerik-core.pc; the manual
#   page, README.md and LICENSE; where it is built, the HDF5 szip plugin
#   lib/hdf5/plugins/libzerik_h5z_szip.so.
# The Windows SDK zip is CPack's; the Debian packages are debian/'s.
include(CMakePackageConfigHelpers)
include(cmake/ZerikWindows.cmake)

zerik_windows_binary(Zerik "Zerik: CCSDS 121.0 lossless decoder library, narrating interface"
                     DEF ${ZERIK_WINDOWS_DIR}/Zerik.def)
zerik_windows_binary(ZerikCore "ZerikCore: CCSDS 121.0 lossless decoder library, quiet interface"
                     DEF ${ZERIK_WINDOWS_DIR}/ZerikCore.def)
zerik_windows_binary(Quenby "Quenby: decodes a CCSDS 121.0 coded packet into 16-bit samples")
zerik_windows_binary(zerik "zerik: decodes and diagnoses CCSDS 121.0 coded packets in batches")

install(TARGETS Zerik ZerikCore EXPORT ZerikTargets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS Quenby zerik RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The HDF5 szip plugin, where it is built, in a folder of its own, the one to
# name in HDF5_PLUGIN_PATH: LIBDIR/hdf5/plugins, ZerikCore two folders up.
if(TARGET zerik_h5z_szip)
  install(TARGETS zerik_h5z_szip LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/hdf5/plugins)
  if(ZERIK_INSTALL_RPATH)
    set_target_properties(zerik_h5z_szip PROPERTIES INSTALL_RPATH "$ORIGIN/../..")
  endif()
endif()
install(FILES decoder/include/zerik.h decoder/include/zerik_core.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(ZERIK_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Zerik)
install(EXPORT ZerikTargets NAMESPACE Zerik:: DESTINATION ${ZERIK_CMAKE_DIR})
configure_package_config_file(cmake/ZerikConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/ZerikConfig.cmake
                              INSTALL_DESTINATION ${ZERIK_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/ZerikConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/ZerikConfig.cmake
              ${PROJECT_BINARY_DIR}/ZerikConfigVersion.cmake
        DESTINATION ${ZERIK_CMAKE_DIR})

# The .pc files find their prefix from where they lie.
file(RELATIVE_PATH ZERIK_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(cmake/zerik.pc.in ${PROJECT_BINARY_DIR}/zerik.pc @ONLY)
configure_file(cmake/zerik-core.pc.in ${PROJECT_BINARY_DIR}/zerik-core.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/zerik.pc ${PROJECT_BINARY_DIR}/zerik-core.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

if(WIN32)
  # Text files as Windows editors expect them, at the top of the unzipped folder.
  foreach(text IN ITEMS LICENSE packaging/windows/INSTALL-Windows.txt)
    get_filename_component(name ${text} NAME)
    configure_file(${text} ${PROJECT_BINARY_DIR}/windows-text/${name} @ONLY NEWLINE_STYLE CRLF)
    install(FILES ${PROJECT_BINARY_DIR}/windows-text/${name} DESTINATION .)
  endforeach()
  install(FILES README.md DESTINATION .)
else()
  install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES tool/Quenby.1 tool/zerik.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES tool/zerik.bash-completion RENAME zerik
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
endif()

if(WIN32 AND PROJECT_IS_TOP_LEVEL)
  set(CPACK_PACKAGE_NAME Zerik)
  set(CPACK_PACKAGE_VENDOR "Zerik developers")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
      "CCSDS 121.0 lossless decoder: the Zerik libraries and the Quenby program")
  set(CPACK_PACKAGE_FILE_NAME Zerik-${PROJECT_VERSION}-win64)
  set(CPACK_GENERATOR ZIP)
  include(CPack)
endif()
