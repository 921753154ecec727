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

# The library and the program throw nothing and catch nothing: without
# exception tables they need neither libstdc++ nor libgcc_s at run time, and
# load faster. Their imports are bound when they start (-z now), in one pass
# rather than a trampoline at each function's first call, which is quicker
# for a run that calls nearly all of them; their tables are then read-only.
function(zerik_lean_runtime target)
  if(NOT MSVC)
    target_compile_options(${target} PRIVATE -fno-exceptions -fno-rtti)
    if(NOT WIN32 AND NOT APPLE)
      target_link_options(${target} PRIVATE -Wl,--as-needed -Wl,-z,now)
    endif()
  endif()
endfunction()
