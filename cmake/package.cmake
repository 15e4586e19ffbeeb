# The Debian binary package, made by CPack's DEB generator from the install rules of a build
# configured for /usr:
#   cmake -S . -B build-deb -DCMAKE_INSTALL_PREFIX=/usr -DBUILD_TESTING=OFF &&
#   cmake --build build-deb --target package   ->  build-deb/kestavornilex_VERSION_ARCH.deb
# Its run-time dependencies are computed by dpkg-shlibdeps (dpkg-dev, and file to find the
# programs); the readers of disk containers, loaded only for a container drive, are
# recommended. The copyright file and the changelog go where Debian keeps them. The package
# has no maintainer scripts: the timer is enabled by the administrator, after naming the
# collection in /etc/default/kx-guard.
include(GNUInstallDirs)
find_program(KX_GZIP gzip REQUIRED)
set(kx_doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/kestavornilex)

add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND ${KX_GZIP} -9n -c ${CMAKE_SOURCE_DIR}/packaging/changelog
          > ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog
  COMMENT "Compressing the changelog")
add_custom_target(kx_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  DESTINATION ${kx_doc_dir})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestavornilex)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "KESTAVORNILEX maintainers <maintainers@kestavornilex.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "guard an MS-DOS drive C: against boot-sector and system-file viruses")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "KESTAVORNILEX records the boot sector, the two DOS system files and\n"
  "COMMAND.COM of an MS-DOS drive C: and, on every later run, compares them byte\n"
  "by byte with that record, showing each object's progress on a PC text screen\n"
  "and warning of every change. Drive C: is a directory, a FAT disk image or\n"
  "device, or a VHD, VMDK or qcow2 container.\n"
  "\n"
  "kx-guard keeps a collection of such drives, one guard each, and checks them\n"
  "all in one command, daily from its systemd timer if enabled.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libvhdi1, libvmdk1, libqcow1, libbfio1")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The environment file of the units lies in /etc, outside the prefix: installed by its full
# path into the package's tree, and kept as a conffile.
set(CPACK_SET_DESTDIR ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/packaging/conffiles)
configure_file(${CMAKE_SOURCE_DIR}/packaging/package_checks.cmake.in
  ${CMAKE_BINARY_DIR}/packaging/package_checks.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/packaging/package_checks.cmake)
# Directories 0755 and control files as Debian's own tools make them, whatever the umask.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
