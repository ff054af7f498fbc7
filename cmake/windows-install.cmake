# The installed Windows programs load Qt's DLLs, Qt's plugins and the compiler's runtime from
# their own folder: the install step copies them there (and so into the installer CPack makes of
# it). windeployqt would work them out, but it is a Windows program; the list is short and fixed.

# Qt's DLLs lie in the bin folder beside its qmake, its plugins in the plugins folder beside that.
get_target_property(TALMUR_QT_CORE_DLL Qt5::Core IMPORTED_LOCATION_RELEASE)
if(NOT TALMUR_QT_CORE_DLL)
    get_target_property(TALMUR_QT_CORE_DLL Qt5::Core LOCATION)
endif()
get_filename_component(TALMUR_QT_BIN "${TALMUR_QT_CORE_DLL}" DIRECTORY)
get_filename_component(TALMUR_QT_PLUGINS "${TALMUR_QT_BIN}/../plugins" ABSOLUTE)

set(TALMUR_INSTALL_DLLS)
foreach(module Core Gui Widgets SerialPort Sql Charts)
    get_target_property(dll Qt5::${module} IMPORTED_LOCATION_RELEASE)
    if(NOT dll)
        get_target_property(dll Qt5::${module} LOCATION)
    endif()
    list(APPEND TALMUR_INSTALL_DLLS "${dll}")
endforeach()
# Given by the toolchain file; a native MinGW build finds them beside its compiler.
if(NOT TALMUR_MINGW_RUNTIME_DLLS)
    get_filename_component(compiler_dir "${CMAKE_CXX_COMPILER}" DIRECTORY)
    file(GLOB TALMUR_MINGW_RUNTIME_DLLS "${compiler_dir}/libstdc++-6.dll"
         "${compiler_dir}/libgcc_s_seh-1.dll" "${compiler_dir}/libwinpthread-1.dll")
endif()
foreach(dll ${TALMUR_MINGW_RUNTIME_DLLS})
    if(NOT EXISTS "${dll}")
        message(FATAL_ERROR "The compiler's runtime DLL ${dll} is missing")
    endif()
endforeach()
install(FILES ${TALMUR_INSTALL_DLLS} ${TALMUR_MINGW_RUNTIME_DLLS}
        DESTINATION ${CMAKE_INSTALL_BINDIR})

# The window's platform and style, and the history's SQLite driver. PostgreSQL's driver is not in
# this Qt: a lab that keeps its history on a server adds qsqlpsql.dll and libpq's DLLs itself
# (see the README).
foreach(plugin platforms/qwindows.dll styles/qwindowsvistastyle.dll sqldrivers/qsqlite.dll)
    if(NOT EXISTS "${TALMUR_QT_PLUGINS}/${plugin}")
        message(FATAL_ERROR "Qt's plugin ${TALMUR_QT_PLUGINS}/${plugin} is missing")
    endif()
    get_filename_component(folder "${plugin}" DIRECTORY)
    install(FILES "${TALMUR_QT_PLUGINS}/${plugin}" DESTINATION ${CMAKE_INSTALL_BINDIR}/${folder})
endforeach()
foreach(plugin imageformats/qgif.dll sqldrivers/qsqlpsql.dll)
    if(EXISTS "${TALMUR_QT_PLUGINS}/${plugin}")
        get_filename_component(folder "${plugin}" DIRECTORY)
        install(FILES "${TALMUR_QT_PLUGINS}/${plugin}" DESTINATION ${CMAKE_INSTALL_BINDIR}/${folder})
    endif()
endforeach()

# The installer: cpack -G NSIS in the build folder makes talmur-motion-<version>-win64.exe, with
# the window and the command line's folder in the Start menu.
set(CPACK_GENERATOR NSIS)
# A 64-bit installer for 64-bit programs: it installs into the 64-bit Program Files and needs no
# 32-bit layer (which Wine, too, runs only when installed for it).
set(CPACK_NSIS_DEFINES "Target amd64-unicode")
set(CPACK_PACKAGE_FILE_NAME "talmur-motion-${PROJECT_VERSION}-win64")
set(CPACK_NSIS_DISPLAY_NAME "Talmur Motion")
set(CPACK_NSIS_PACKAGE_NAME "Talmur Motion ${PROJECT_VERSION}")
set(CPACK_NSIS_INSTALLED_ICON_NAME "bin\\\\talmur-motion.exe")
# The installer and the uninstaller wear the programs' icon (made by cmake/windows-icon.cmake).
if(TALMUR_WINDOWS_ICON)
    set(CPACK_NSIS_MUI_ICON "${TALMUR_WINDOWS_ICON}")
    set(CPACK_NSIS_MUI_UNIICON "${TALMUR_WINDOWS_ICON}")
endif()
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
# The command line needs a console: its Start-menu entry opens one in the program's folder (a
# shortcut starts in the folder the installer is writing to when it is made).
set(CPACK_NSIS_CREATE_ICONS_EXTRA "SetOutPath '$INSTDIR\\bin'
  CreateShortCut '$SMPROGRAMS\\$STARTMENU_FOLDER\\Talmur Motion command line.lnk' '$SYSDIR\\cmd.exe' '/K talmur-motion-cli.exe --help'")
set(CPACK_NSIS_DELETE_ICONS_EXTRA
    "Delete '$SMPROGRAMS\\\\$START_MENU\\\\Talmur Motion command line.lnk'")
