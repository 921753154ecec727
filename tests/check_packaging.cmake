# What can be checked of the packaging without Debian's or vcpkg's tools:
# debian/changelog's newest entry is the project's version; the vcpkg
# overlay port's vcpkg.json is JSON naming the port and that version, and
# its portfile is CMake that runs, with each vcpkg function it calls standing
# in as a recorder, builds from this tree and hands it the options a user's
# build needs.
#   cmake -DSOURCE_DIR=<tree> -DVERSION=<version> -DWORK_DIR=<dir> -P check_packaging.cmake
file(STRINGS ${SOURCE_DIR}/debian/changelog newest LIMIT_COUNT 1)
if(NOT newest MATCHES "^zerik \\(${VERSION}-[0-9]+\\) ")
  message(FATAL_ERROR "debian/changelog's newest entry is not version ${VERSION}: ${newest}")
endif()

set(PORT_DIR ${SOURCE_DIR}/packaging/vcpkg/zerik)
file(READ ${PORT_DIR}/vcpkg.json manifest)
string(JSON name ERROR_VARIABLE json_error GET "${manifest}" name)
if(json_error)
  message(FATAL_ERROR "vcpkg.json: ${json_error}")
endif()
string(JSON port_version GET "${manifest}" version)
get_filename_component(port_dir_name ${PORT_DIR} NAME)
if(NOT name STREQUAL port_dir_name OR NOT port_version STREQUAL VERSION)
  message(FATAL_ERROR "vcpkg.json names ${name} ${port_version}, expected ${port_dir_name} ${VERSION}")
endif()

set(calls "")
foreach(function IN ITEMS vcpkg_check_linkage vcpkg_cmake_configure vcpkg_cmake_install
                          vcpkg_cmake_config_fixup vcpkg_fixup_pkgconfig vcpkg_copy_tools
                          vcpkg_install_copyright)
  cmake_language(EVAL CODE "
    function(${function})
      set(calls \"\${calls}${function}(\${ARGN})\\n\" PARENT_SCOPE)
    endfunction()")
endforeach()
set(PORT ${name})
set(CURRENT_PACKAGES_DIR ${WORK_DIR}/packages)
file(REMOVE_RECURSE ${CURRENT_PACKAGES_DIR})
set(CMAKE_CURRENT_LIST_DIR ${PORT_DIR})
include(${PORT_DIR}/portfile.cmake)

if(NOT EXISTS "${SOURCE_PATH}/CMakeLists.txt" OR NOT EXISTS "${SOURCE_PATH}/LICENSE")
  message(FATAL_ERROR "the portfile's SOURCE_PATH ${SOURCE_PATH} is not the source tree")
endif()
file(READ "${SOURCE_PATH}/CMakeLists.txt" top)
if(NOT top MATCHES "project\\(Zerik VERSION ${VERSION} ")
  message(FATAL_ERROR "the portfile's SOURCE_PATH ${SOURCE_PATH} holds another project")
endif()
foreach(expected IN ITEMS "vcpkg_check_linkage(ONLY_DYNAMIC_LIBRARY)"
                          "-DZERIK_BUILD_TESTS=OFF" "-DZERIK_INSTALL_RPATH=OFF"
                          "vcpkg_cmake_config_fixup(PACKAGE_NAME;zerik;CONFIG_PATH;lib/cmake/Zerik)"
                          "vcpkg_copy_tools(TOOL_NAMES;Quenby;zerik;AUTO_CLEAN)" "vcpkg_install_copyright(FILE_LIST;${SOURCE_PATH}/LICENSE)")
  string(FIND "${calls}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the portfile does not call ${expected}:\n${calls}")
  endif()
endforeach()
if(NOT EXISTS ${CURRENT_PACKAGES_DIR}/share/${name}/usage)
  message(FATAL_ERROR "the portfile does not install the usage file")
endif()
message(STATUS "vcpkg port ${name} ${port_version}:\n${calls}")
