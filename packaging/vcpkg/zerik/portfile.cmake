# Builds Zerik from the source tree this port lies in, not from a download:
#   vcpkg install zerik --overlay-ports=TREE/packaging/vcpkg
get_filename_component(SOURCE_PATH "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)

# The libraries are shared only: one copy of the decoder per process.
vcpkg_check_linkage(ONLY_DYNAMIC_LIBRARY)

# vcpkg sets the programs' RUNPATH itself when it moves them to tools/; MinGW
# triplets need no MSVC import libraries.
vcpkg_cmake_configure(
    SOURCE_PATH "${SOURCE_PATH}"
    OPTIONS
        -DZERIK_BUILD_TESTS=OFF
        -DZERIK_BUILD_BENCHMARKS=OFF
        -DZERIK_INSTALL_RPATH=OFF
        -DZERIK_MSVC_IMPORT_LIBRARIES=OFF
    MAYBE_UNUSED_VARIABLES
        ZERIK_MSVC_IMPORT_LIBRARIES
)
vcpkg_cmake_install()
vcpkg_cmake_config_fixup(PACKAGE_NAME zerik CONFIG_PATH lib/cmake/Zerik)
vcpkg_fixup_pkgconfig()
vcpkg_copy_tools(TOOL_NAMES Quenby zerik AUTO_CLEAN)

# The README, the licence and the manual page go where vcpkg wants them.
file(REMOVE_RECURSE
    "${CURRENT_PACKAGES_DIR}/debug/include"
    "${CURRENT_PACKAGES_DIR}/debug/share"
    "${CURRENT_PACKAGES_DIR}/share/doc"
    "${CURRENT_PACKAGES_DIR}/share/man"
    "${CURRENT_PACKAGES_DIR}/README.md"
    "${CURRENT_PACKAGES_DIR}/debug/README.md"
    "${CURRENT_PACKAGES_DIR}/LICENSE"
    "${CURRENT_PACKAGES_DIR}/debug/LICENSE"
    "${CURRENT_PACKAGES_DIR}/INSTALL-Windows.txt"
    "${CURRENT_PACKAGES_DIR}/debug/INSTALL-Windows.txt")
file(INSTALL "${CMAKE_CURRENT_LIST_DIR}/usage" DESTINATION "${CURRENT_PACKAGES_DIR}/share/${PORT}")
vcpkg_install_copyright(FILE_LIST "${SOURCE_PATH}/LICENSE")
