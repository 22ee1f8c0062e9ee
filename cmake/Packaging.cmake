# Install rules and the Debian package: the programs, manual pages, desktop entry, icons, AppStream
# metainfo, bash completion, firewall definitions and the postinst that grants the port-67 right.
include(GNUInstallDirs)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                                WORLD_READ WORLD_EXECUTE)
set(ROAMDOCK_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(ROAMDOCK_IMAGES_DIR ${PROJECT_SOURCE_DIR}/resources/images)

# Everything the package carries, plus the demo and the tools: ./run builds this target, so that
# `cpack -G DEB` in the build folder works right after it.
add_custom_target(roamdock-programs)
foreach(program roamdock roamdock-scan roamdock-port67 roamdock-demo roamdock-devsim roamdock-skin-images)
    if(TARGET ${program})
        add_dependencies(roamdock-programs ${program})
    endif()
endforeach()

# Manual pages and the changelog, compressed as Debian wants them (gzip -9n: no name, no time).
set(compressed "")
foreach(doc roamdock.1 roamdock-scan.1 changelog)
    add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/${doc}.gz
                       COMMAND sh -c "gzip -9n -c '${ROAMDOCK_PACKAGING_DIR}/${doc}' >'${doc}.gz'"
                       DEPENDS ${ROAMDOCK_PACKAGING_DIR}/${doc}
                       WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/packaging
                       COMMENT "Compressing ${doc}")
    list(APPEND compressed ${CMAKE_BINARY_DIR}/packaging/${doc}.gz)
endforeach()
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/packaging)
add_custom_target(roamdock-package-docs ALL DEPENDS ${compressed})
add_dependencies(roamdock-programs roamdock-package-docs)

set(docdir ${CMAKE_INSTALL_DATADIR}/doc/roamdock)
install(FILES ${ROAMDOCK_PACKAGING_DIR}/copyright DESTINATION ${docdir})
install(FILES ${CMAKE_BINARY_DIR}/packaging/changelog.gz DESTINATION ${docdir})

if(TARGET roamdock)
    install(TARGETS roamdock RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(FILES ${CMAKE_BINARY_DIR}/packaging/roamdock.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES ${ROAMDOCK_PACKAGING_DIR}/roamdock.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    install(FILES ${ROAMDOCK_PACKAGING_DIR}/com.vantro.roamdock.metainfo.xml
            DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
    set(icondir ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
    install(FILES ${ROAMDOCK_IMAGES_DIR}/roamdock.png DESTINATION ${icondir}/32x32/apps)
    foreach(size 48 64 128 256)
        install(FILES ${ROAMDOCK_IMAGES_DIR}/roamdock-${size}.png DESTINATION ${icondir}/${size}x${size}/apps
                RENAME roamdock.png)
    endforeach()
    install(FILES ${ROAMDOCK_IMAGES_DIR}/roamdock.svg DESTINATION ${icondir}/scalable/apps)
endif()
if(TARGET roamdock-scan)
    install(TARGETS roamdock-scan RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(FILES ${CMAKE_BINARY_DIR}/packaging/roamdock-scan.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES ${ROAMDOCK_PACKAGING_DIR}/roamdock-scan.bash-completion
            DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME roamdock-scan)
endif()
if(TARGET roamdock-port67)
    install(TARGETS roamdock-port67 RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/roamdock)
endif()

# Firewall definitions for the replies: firewalld's service below the prefix, ufw's profile in the
# system's configuration folder (/etc under the /usr prefix, <prefix>/etc under any other).
install(FILES ${ROAMDOCK_PACKAGING_DIR}/firewalld-roamdock.xml DESTINATION lib/firewalld/services
        RENAME roamdock.xml)
install(CODE "
    string(REGEX REPLACE \"/usr/?$\" \"\" etc_root \"\${CMAKE_INSTALL_PREFIX}\")
    if(etc_root STREQUAL CMAKE_INSTALL_PREFIX)
        set(etc_root \"\${CMAKE_INSTALL_PREFIX}\")
    endif()
    file(INSTALL DESTINATION \"\${etc_root}/etc/ufw/applications.d\" TYPE FILE
         RENAME roamdock FILES \"${ROAMDOCK_PACKAGING_DIR}/ufw-roamdock\")
")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME roamdock)
set(CPACK_PACKAGE_VENDOR "Vantro")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# A package is built for the release it was built on (its libraries' versions differ between
# releases), and says so in its version and file name: roamdock_1.0.0~deb13_amd64.deb.
set(ROAMDOCK_RELEASE_TAG "")
if(EXISTS /etc/os-release)
    file(STRINGS /etc/os-release os_id REGEX "^ID=")
    file(STRINGS /etc/os-release os_version REGEX "^VERSION_ID=")
    string(REGEX REPLACE "^ID=\"?([a-z]+)\"?$" "\\1" os_id "${os_id}")
    string(REGEX REPLACE "^VERSION_ID=\"?([0-9.]+)\"?$" "\\1" os_version "${os_version}")
    if(os_id STREQUAL "debian" AND os_version MATCHES "^[0-9]+$")
        set(ROAMDOCK_RELEASE_TAG "~deb${os_version}")
    elseif(os_id STREQUAL "ubuntu" AND os_version MATCHES "^[0-9.]+$")
        set(ROAMDOCK_RELEASE_TAG "~ubuntu${os_version}")
    endif()
endif()
set(CPACK_DEBIAN_PACKAGE_VERSION ${PROJECT_VERSION}${ROAMDOCK_RELEASE_TAG})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "finds Vantro portable storage devices on the local network")
# The extended description under the summary; Debian wraps nothing itself, so lines stay under 80.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Roamdock lists the Vantro, Orbit5 and Nexla pocket routers with a storage port
that answer on the local network and opens their web administration page or
their shared storage. The roamdock-scan command runs the same search from a
terminal.")
set(CPACK_PACKAGE_CONTACT "Vantro Roamdock maintainers <roamdock@vantro.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_STRIP_FILES ON)
# setcap for the install step; the libraries from dpkg-shlibdeps (dpkg-dev), as this release names them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcap2-bin")
# xdg-open and gio for Log In and My Storage, which fail silently without them.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, libglib2.0-bin")

# The one program that may bind port 67 without root; the window and the scanner never get the right.
set(ROAMDOCK_INSTALLED_PORT67 ${CPACK_PACKAGING_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBEXECDIR}/roamdock/roamdock-port67)
configure_file(${ROAMDOCK_PACKAGING_DIR}/postinst.in ${CMAKE_BINARY_DIR}/packaging/postinst
               @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
               WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/packaging/postinst ${ROAMDOCK_PACKAGING_DIR}/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)

include(CPack)
