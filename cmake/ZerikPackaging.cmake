# Installation and packages:
#   bin/Quenby, bin/zerik, lib/libZerik.so.6.1.0 (SONAME libZerik.so.6), lib/libZerikCore.so.6.1.0
#   (SONAME libZerikCore.so.6), include/zerik.h, include/zerik_core.h, lib/cmake/Zerik
#   (find_package(Zerik) -> Zerik::Zerik, Zerik::ZerikCore), lib/pkgconfig/zerik.pc and
#   zerik-core.pc,
#   share/man/man1/Quenby.1 and zerik.1, share/doc/zerik/README.md.
# CPack: a Debian package on Linux, a zip on Windows.
include(CMakePackageConfigHelpers)

install(TARGETS Zerik ZerikCore EXPORT ZerikTargets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS Quenby zerik RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES decoder/include/zerik.h decoder/include/zerik_core.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

if(WIN32)
  install(FILES README.md DESTINATION .)
else()
  install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES tool/Quenby.1 tool/zerik.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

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

  # The .pc file finds its prefix from where it lies.
  file(RELATIVE_PATH ZERIK_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
  configure_file(cmake/zerik.pc.in ${PROJECT_BINARY_DIR}/zerik.pc @ONLY)
  configure_file(cmake/zerik-core.pc.in ${PROJECT_BINARY_DIR}/zerik-core.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/zerik.pc ${PROJECT_BINARY_DIR}/zerik-core.pc
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endif()

set(CPACK_PACKAGE_NAME zerik)
set(CPACK_PACKAGE_VENDOR "Zerik developers")
set(CPACK_PACKAGE_CONTACT "Zerik developers <zerik@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "CCSDS 121.0 lossless decoder: the Zerik library and the Quenby program")
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
if(WIN32)
  set(CPACK_PACKAGE_FILE_NAME Zerik-${PROJECT_VERSION}-win64)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION science)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
include(CPack)
