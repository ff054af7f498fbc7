# Cross-compiles the programs for 64-bit Windows with Debian's MinGW-w64 compiler (posix threads,
# which Qt's MinGW build and std::thread need). Used with a Qt built for MinGW-w64:
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DCMAKE_PREFIX_PATH=<Qt for MinGW>/qt5-mingw64
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TALMUR_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TALMUR_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TALMUR_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${TALMUR_MINGW_TRIPLET}-windres)

# Libraries and headers come from the cross compiler's own folder and from the Qt tree given in
# CMAKE_PREFIX_PATH; programs (moc, rcc, uic, which that Qt tree holds as Linux programs) from the
# host.
set(CMAKE_FIND_ROOT_PATH /usr/${TALMUR_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# The compiler's runtime DLLs that every program needs beside it; the install step copies them.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
                OUTPUT_VARIABLE TALMUR_MINGW_LIBSTDCXX OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(TALMUR_MINGW_GCC_DIR "${TALMUR_MINGW_LIBSTDCXX}" DIRECTORY)
set(TALMUR_MINGW_RUNTIME_DLLS
    ${TALMUR_MINGW_GCC_DIR}/libstdc++-6.dll
    ${TALMUR_MINGW_GCC_DIR}/libgcc_s_seh-1.dll
    /usr/${TALMUR_MINGW_TRIPLET}/lib/libwinpthread-1.dll)
