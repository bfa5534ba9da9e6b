# Cross-build for 64-bit Windows with MinGW-w64 (posix threads); tests run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TOOLCHAIN_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TOOLCHAIN_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TOOLCHAIN_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TOOLCHAIN_PREFIX}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${TOOLCHAIN_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# A Qt built for MinGW (-DFW_QT_PREFIX=<prefix>); its tools come from the native Qt.
if(FW_QT_PREFIX)
  list(APPEND CMAKE_FIND_ROOT_PATH ${FW_QT_PREFIX})
  list(APPEND CMAKE_PREFIX_PATH ${FW_QT_PREFIX})
  set(QT_HOST_PATH /usr CACHE PATH "native Qt with moc/uic/rcc")
  set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "")
else()
  # Without Qt everything is linked statically, so Wine needs no MinGW runtime DLLs.
  set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
endif()

# The 64-bit loader itself: /usr/bin/wine is a wrapper that prints a hint about wine32.
find_program(FW_WINE_EXECUTABLE NAMES wine64 wine PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(FW_WINE_EXECUTABLE NAMES wine64 wine)
if(FW_WINE_EXECUTABLE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${FW_WINE_EXECUTABLE})
endif()
