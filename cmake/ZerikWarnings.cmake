# Warning and sanitizer flags shared by every target of the project.
function(zerik_set_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 $<$<BOOL:${ZERIK_WERROR}>:/WX>)
  else()
    target_compile_options(${target} PRIVATE
      -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wformat=2 -Wshadow
      $<$<BOOL:${ZERIK_WERROR}>:-Werror>)
  endif()
  if(ZERIK_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=${ZERIK_SANITIZE} -fno-omit-frame-pointer
                                             -fno-sanitize-recover=all)
    target_link_options(${target} PRIVATE -fsanitize=${ZERIK_SANITIZE})
  endif()
endfunction()
