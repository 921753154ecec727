# Cross-builds the Windows deliverables (Zerik.dll, Quenby.exe) with Debian's
# mingw-w64:  cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZERIK_MINGW_PREFIX x86_64-w64-mingw32)
# Prefer the POSIX-threads variant of the compiler where both are installed.
find_program(CMAKE_C_COMPILER NAMES ${ZERIK_MINGW_PREFIX}-gcc-posix ${ZERIK_MINGW_PREFIX}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${ZERIK_MINGW_PREFIX}-g++-posix ${ZERIK_MINGW_PREFIX}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${ZERIK_MINGW_PREFIX}-windres)
set(CMAKE_OBJDUMP ${ZERIK_MINGW_PREFIX}-objdump CACHE FILEPATH "")

# A consumer adds the folders of its own Windows dependencies, e.g. an
# unzipped Zerik SDK: -DCMAKE_FIND_ROOT_PATH=DIR -DCMAKE_PREFIX_PATH=DIR
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${ZERIK_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# A bare Windows machine has no libstdc++, libgcc or libwinpthread DLLs:
# link them in, so that only system DLLs and Zerik.dll are loaded.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")

# Tests run the Windows programs under Wine.
find_program(ZERIK_WINE NAMES wine64 wine PATHS /usr/lib/wine)
if(ZERIK_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZERIK_WINE})
endif()
