# The Linux programs as a Debian package, made by CPack:
#   cmake --build --preset release --target package   ->  build/release/foldwatch_2.0_amd64.deb
#
#   /usr/bin/foldwatch, /usr/bin/foldwatch-cli
#   /usr/share/foldwatch/Languages, license.txt        (found through ProgramDataFolder)
#   /usr/share/applications, metainfo, icons/hicolor   (menu entry, software centres, icons)
#   /usr/share/man/man1                                 (made from the scdoc sources)
#   /usr/lib/systemd/user/foldwatch-cli@.service
#   /usr/share/bash-completion/completions, zsh/vendor-completions  (foldwatch-cli's options)
#   /usr/share/doc/foldwatch/copyright, changelog.gz
#
# The package's dependencies come from dpkg-shlibdeps; the icon and desktop caches are
# refreshed by the triggers of the packages that own them, so there are no maintainer scripts.

set(FW_APP_ID example.halvern.Foldwatch)
set(FW_LINUX_RESOURCES ${PROJECT_SOURCE_DIR}/resources/linux)
set(FW_LINUX_GENERATED ${CMAKE_BINARY_DIR}/linux)
set(FW_ICON_SIZES 16 22 24 32 48 64 128 256)

# Manual pages: troff from the scdoc sources, compressed without a time stamp.
find_program(FW_SCDOC scdoc)
set(FW_MAN_PAGES)
foreach(page foldwatch.1 foldwatch-cli.1)
  set(source ${FW_LINUX_RESOURCES}/${page}.scd)
  set(troff ${FW_LINUX_GENERATED}/${page})
  if(FW_SCDOC)
    add_custom_command(OUTPUT ${troff}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${FW_LINUX_GENERATED}
      COMMAND sh -c "\"$0\" < \"$1\" > \"$2\"" ${FW_SCDOC} ${source} ${troff}
      COMMAND gzip -9nf ${troff}
      DEPENDS ${source}
      COMMENT "Manual page ${page}"
      VERBATIM)
  else()
    add_custom_command(OUTPUT ${troff}.gz
      COMMAND ${CMAKE_COMMAND} -E echo "The manual pages need scdoc (scripts/install-deps.sh)."
      COMMAND ${CMAKE_COMMAND} -E false
      VERBATIM)
  endif()
  list(APPEND FW_MAN_PAGES ${troff}.gz)
endforeach()

add_custom_command(OUTPUT ${FW_LINUX_GENERATED}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${FW_LINUX_GENERATED}
  COMMAND sh -c "gzip -9nc < \"$0\" > \"$1\"" ${FW_LINUX_RESOURCES}/changelog
          ${FW_LINUX_GENERATED}/changelog.gz
  DEPENDS ${FW_LINUX_RESOURCES}/changelog
  VERBATIM)

# The icon at the theme's fixed sizes, drawn by the program's own picture code, so that the
# menu shows what the window shows.
add_executable(fw_render_program_icon ${PROJECT_SOURCE_DIR}/tools/render_program_icon.cpp)
target_link_libraries(fw_render_program_icon PRIVATE fw_gui fw_warnings)
set(FW_ICON_PNGS)
foreach(size ${FW_ICON_SIZES})
  list(APPEND FW_ICON_PNGS ${FW_LINUX_GENERATED}/icons/${size}x${size}/apps/${FW_APP_ID}.png)
endforeach()
add_custom_command(OUTPUT ${FW_ICON_PNGS}
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0
          $<TARGET_FILE:fw_render_program_icon> ${FW_LINUX_GENERATED}/icons ${FW_APP_ID}
          ${FW_ICON_SIZES}
  DEPENDS fw_render_program_icon
  COMMENT "Program icon at ${FW_ICON_SIZES} pixels"
  VERBATIM)

add_custom_target(fw_linux_desktop_files ALL
  DEPENDS ${FW_MAN_PAGES} ${FW_LINUX_GENERATED}/changelog.gz ${FW_ICON_PNGS})

install(TARGETS foldwatch foldwatch-cli RUNTIME DESTINATION bin)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/Languages DESTINATION share/foldwatch)
install(FILES ${PROJECT_SOURCE_DIR}/resources/license.txt DESTINATION share/foldwatch)
install(FILES ${FW_LINUX_RESOURCES}/${FW_APP_ID}.desktop DESTINATION share/applications)
install(FILES ${FW_LINUX_RESOURCES}/${FW_APP_ID}.metainfo.xml DESTINATION share/metainfo)
install(FILES ${FW_LINUX_RESOURCES}/${FW_APP_ID}.svg DESTINATION share/icons/hicolor/scalable/apps)
foreach(size ${FW_ICON_SIZES})
  install(FILES ${FW_LINUX_GENERATED}/icons/${size}x${size}/apps/${FW_APP_ID}.png
          DESTINATION share/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${FW_MAN_PAGES} DESTINATION share/man/man1)
install(FILES ${FW_LINUX_RESOURCES}/foldwatch-cli@.service DESTINATION lib/systemd/user)
# Shell completion, loaded on demand by bash-completion and found by zsh's compinit.
install(FILES ${FW_LINUX_RESOURCES}/foldwatch-cli.bash-completion
        DESTINATION share/bash-completion/completions RENAME foldwatch-cli)
install(FILES ${FW_LINUX_RESOURCES}/_foldwatch-cli DESTINATION share/zsh/vendor-completions)
install(FILES ${FW_LINUX_RESOURCES}/copyright ${FW_LINUX_GENERATED}/changelog.gz
        DESTINATION share/doc/foldwatch)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME foldwatch)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})
set(CPACK_PACKAGE_VENDOR ${FW_COMPANY})
set(CPACK_PACKAGE_CONTACT "HALVERN <support@halvern.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.halvern.example/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Actions, documents and web pages are opened with xdg-open.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS xdg-utils)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "watch a folder and list every change as it happens
Foldwatch watches one folder, and optionally every folder below it, and
lists each change the moment it happens: when, what (added, modified,
removed, renamed) and the full path. Include and exclude patterns choose
what is listed; listed changes can be appended to a CSV log and can start
programs.
.
The package holds the window (foldwatch) and the headless monitor
(foldwatch-cli), whose one line per change suits scripts and the journal;
a systemd user service runs it in the background for a folder.")
include(CPack)
