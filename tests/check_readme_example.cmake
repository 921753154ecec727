# The README shows the example program exactly as it is built and tested.
#   cmake -DREADME=README.md -DEXAMPLE=tests/decode_quietly.c -P check_readme_example.cmake
file(READ ${README} readme)
file(READ ${EXAMPLE} example)
string(FIND "${readme}" "```c\n${example}```\n" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${README} does not show ${EXAMPLE} as it stands, in a ```c block")
endif()
