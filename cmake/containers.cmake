# The readers of disk containers (VHD, VMDK, qcow2) in src/disk, through Debian's libvhdi,
# libvmdk and libqcow (with libbfio). The program loads those libraries at run time (dlopen)
# only for a drive that is such a container, so it does not link them: the build takes their
# headers alone. KX_CONTAINERS=AUTO builds the readers where pkg-config finds the headers, ON
# insists on them, OFF leaves them out. Without them the disk layer still knows a container by
# its signature, and such a drive cannot be read, as when its library is not installed.
set(KX_CONTAINERS AUTO CACHE STRING "Build the readers of disk containers: AUTO, ON or OFF")
set_property(CACHE KX_CONTAINERS PROPERTY STRINGS AUTO ON OFF)
string(TOUPPER "${KX_CONTAINERS}" kx_containers)
if(NOT kx_containers MATCHES "^(AUTO|ON|OFF)$")
  message(FATAL_ERROR "KX_CONTAINERS is AUTO, ON or OFF, not \"${KX_CONTAINERS}\"")
endif()

set(kx_container_modules libvhdi libvmdk libqcow libbfio)
set(kx_readers_found OFF)
if(kx_containers STREQUAL "ON")
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(KX_CONTAINER_HEADERS REQUIRED ${kx_container_modules})
  set(kx_readers_found ON)
elseif(kx_containers STREQUAL "AUTO")
  find_package(PkgConfig QUIET)
  if(PkgConfig_FOUND)
    pkg_check_modules(KX_CONTAINER_HEADERS QUIET ${kx_container_modules})
    set(kx_readers_found ${KX_CONTAINER_HEADERS_FOUND})
  endif()
endif()

set(kx_container_readers
  ${CMAKE_SOURCE_DIR}/src/disk/shared_library.cpp
  ${CMAKE_SOURCE_DIR}/src/disk/vhd_disk.cpp
  ${CMAKE_SOURCE_DIR}/src/disk/vmdk_disk.cpp
  ${CMAKE_SOURCE_DIR}/src/disk/qcow_disk.cpp)
set(kx_containers_absent ${CMAKE_SOURCE_DIR}/src/disk/containers_absent.cpp)
if(kx_readers_found)
  set(KX_CONTAINERS_BUILT ON)
  set_source_files_properties(${kx_containers_absent} PROPERTIES HEADER_FILE_ONLY ON)
  target_link_libraries(kx_disk PUBLIC ${CMAKE_DL_LIBS})
  target_include_directories(kx_disk SYSTEM PRIVATE ${KX_CONTAINER_HEADERS_INCLUDE_DIRS})
  target_compile_options(kx_disk PRIVATE ${KX_CONTAINER_HEADERS_CFLAGS_OTHER})
  return()
endif()
set(KX_CONTAINERS_BUILT OFF)
set_source_files_properties(${kx_container_readers} PROPERTIES HEADER_FILE_ONLY ON)
if(kx_containers STREQUAL "OFF")
  set(kx_containers_why "KX_CONTAINERS is OFF")
else()
  string(CONCAT kx_containers_why "their headers were not found: pkg-config, libvhdi-dev, "
                                 "libvmdk-dev, libqcow-dev and libbfio-dev bring them")
endif()
message(NOTICE "Disk containers (VHD, VMDK, qcow2): not built (${kx_containers_why}); a "
               "container drive cannot be read.")
