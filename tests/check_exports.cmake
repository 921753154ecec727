# Checks that a shared library exports exactly uncompress_data and
# Zerik_decoder, by name and undecorated.
#   cmake -DLIBRARY=<file> -DNM=<nm> -P check_exports.cmake
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
                OUTPUT_VARIABLE table RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[0-9a-fA-F]+ [TtDdBbRrVvWwi] [^\n]+" entries "${table}")
set(exported "")
foreach(entry IN LISTS entries)
  string(REGEX REPLACE "^[0-9a-fA-F]+ [A-Za-z] " "" name "${entry}")
  list(APPEND exported "${name}")
endforeach()
list(SORT exported)
if(NOT exported STREQUAL "Zerik_decoder;uncompress_data")
  message(FATAL_ERROR "${LIBRARY} exports [${exported}], expected [Zerik_decoder;uncompress_data]\n${table}")
endif()
message(STATUS "${LIBRARY} exports exactly: ${exported}")
