# Checks the Windows deliverables' tables: Zerik.dll exports exactly
# uncompress_data and Zerik_decoder, undecorated; Quenby.exe imports
# uncompress_data from Zerik.dll by name and loads nothing but system DLLs
# besides it.
#   cmake -DLIBRARY=<dll> -DPROGRAM=<exe> -DOBJDUMP=<objdump> -P check_windows_binaries.cmake
include(${CMAKE_CURRENT_LIST_DIR}/dll_exports.cmake)
dll_exports(${LIBRARY} ${OBJDUMP} exported)
if(NOT exported STREQUAL "Zerik_decoder;uncompress_data")
  message(FATAL_ERROR "${LIBRARY} exports [${exported}], expected [Zerik_decoder;uncompress_data]")
endif()
message(STATUS "Zerik.dll exports: ${exported}")

foreach(binary IN ITEMS ${LIBRARY} ${PROGRAM})
  execute_process(COMMAND ${OBJDUMP} -p ${binary} OUTPUT_VARIABLE table)
  string(REGEX MATCHALL "DLL Name: [^\n]+" dlls "${table}")
  foreach(dll IN LISTS dlls)
    string(REGEX REPLACE "DLL Name: " "" dll "${dll}")
    string(TOLOWER "${dll}" dll)
    if(NOT dll MATCHES "^(kernel32|msvcrt|user32|advapi32|ntdll|zerik)\\.dll$")
      message(FATAL_ERROR "${binary} loads ${dll}, which a bare Windows machine lacks")
    endif()
  endforeach()
  message(STATUS "${binary} loads: ${dlls}")
  if(binary STREQUAL PROGRAM)
    string(REGEX MATCH "DLL Name: Zerik\\.dll\n[^D]*" zerik_imports "${table}")
    if(NOT zerik_imports MATCHES "[0-9]+ +uncompress_data\n")
      message(FATAL_ERROR "${PROGRAM} does not import uncompress_data from Zerik.dll by name:\n${zerik_imports}")
    endif()
    message(STATUS "Quenby.exe imports from Zerik.dll: uncompress_data")
  endif()
endforeach()
