# The programs' icon on Windows, as Windows looks for it: an ICON resource in each executable,
# made at build time from the project's own picture (resources/talmur-motion.png) by ImageMagick.
# The resource is named IDI_ICON1, the name Qt's Windows platform takes for its windows' icon
# when the program sets none it can read (the cross-built Qt has no GIF reader for logo180.gif).
# Sets TALMUR_WINDOWS_ICON to the .ico file for the installer; empty when no converter is found.
set(TALMUR_WINDOWS_ICON "")
# On a Windows host "convert" is the system's file-system converter: only "magick" will do there.
if(CMAKE_HOST_WIN32)
    find_program(TALMUR_IMAGEMAGICK NAMES magick)
else()
    # Debian's own names first: a machine may put another program called "convert" earlier on
    # the PATH.
    find_program(TALMUR_IMAGEMAGICK NAMES magick convert-im6.q16 convert-im6 convert)
endif()
# Only ImageMagick itself: a program of that name that is something else would fail the build.
if(TALMUR_IMAGEMAGICK)
    execute_process(COMMAND "${TALMUR_IMAGEMAGICK}" -version OUTPUT_VARIABLE version
                    ERROR_QUIET RESULT_VARIABLE failed)
    if(failed OR NOT version MATCHES "ImageMagick")
        set(TALMUR_IMAGEMAGICK "")
    endif()
endif()
if(NOT TALMUR_IMAGEMAGICK)
    message(WARNING "ImageMagick (magick or convert) not found: the Windows programs and the "
                    "installer are built without their icon")
    return()
endif()

set(TALMUR_WINDOWS_ICON "${CMAKE_CURRENT_BINARY_DIR}/talmur-motion.ico")
set(picture "${CMAKE_CURRENT_SOURCE_DIR}/resources/talmur-motion.png")
# The sizes Explorer, the task bar and the title bar ask for; the picture is 180 pixels square, so
# none of them is blown up beyond it.
add_custom_command(
    OUTPUT "${TALMUR_WINDOWS_ICON}"
    COMMAND "${TALMUR_IMAGEMAGICK}" "${picture}" -background none
            -define icon:auto-resize=128,64,48,32,24,16 "${TALMUR_WINDOWS_ICON}"
    DEPENDS "${picture}"
    COMMENT "Making the Windows icon from resources/talmur-motion.png"
    VERBATIM)
add_custom_target(talmur_windows_icon DEPENDS "${TALMUR_WINDOWS_ICON}")

enable_language(RC)
set(resource_script "${CMAKE_CURRENT_BINARY_DIR}/talmur-motion-icon.rc")
file(WRITE "${resource_script}" "IDI_ICON1 ICON \"${TALMUR_WINDOWS_ICON}\"\n")
set_source_files_properties("${resource_script}" PROPERTIES OBJECT_DEPENDS
                                                            "${TALMUR_WINDOWS_ICON}")
foreach(program talmur-motion talmur-motion-cli)
    target_sources(${program} PRIVATE "${resource_script}")
    add_dependencies(${program} talmur_windows_icon)
endforeach()
