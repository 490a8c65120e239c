# Install rules (cmake --install, GNUInstallDirs). Folders add their pieces with the
# helpers below; inkpopup_install_rules(), called at the end of the configuration, installs
# what every configuration has and whatever optional programs exist.
#
#   <bindir>                         inkpopup-host, inkpopup-websim, inkpopup-monitor
#   <libdir>                         libinkpopup.so.<major> (SONAME), the link name and
#                                    pkgconfig/inkpopup.pc, cmake/inkpopup/ (find_package)
#   <includedir>/inkpopup            inkpopup.h
#   <libdir>/inkpopup/<package>      a driver package's shared libraries and programs
#   <datadir>/inkpopup/<package>     a sample package's data files and resource modules
#   <datadir>/inkpopup/drivers/<package>  a driver package for CUPS queues (record, data
#                                    files, links to its libraries), where the spooler looks
#   <mandir>/man1                    manual pages, compressed
#   <sysconfdir>/xdg/autostart       autostart files; <prefix>/lib/systemd/user: user units
#
# Installed programs find the package folders from their own location
# (platform/program/install_layout.h).

include(CMakePackageConfigHelpers)

set(INKPOPUP_PACKAGE_LIBDIR ${CMAKE_INSTALL_LIBDIR}/inkpopup)
set(INKPOPUP_PACKAGE_DATADIR ${CMAKE_INSTALL_DATADIR}/inkpopup)

# A program for users, with its manual page when it has one.
#   inkpopup_install_program(TARGET [MAN page.1])
function(inkpopup_install_program target)
  cmake_parse_arguments(arg "" "MAN" "" ${ARGN})
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  if(arg_MAN)
    inkpopup_install_man(${arg_MAN})
  endif()
endfunction()

# A manual page from the source tree, gzip-compressed as Debian expects.
function(inkpopup_install_man page)
  get_filename_component(source ${page} ABSOLUTE)
  get_filename_component(name ${page} NAME)
  string(REGEX REPLACE ".*\\.([0-9])$" "\\1" section ${name})
  set(compressed ${PROJECT_BINARY_DIR}/man/${name}.gz)
  add_custom_command(OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND gzip -9 -n -c ${source} > ${compressed}
    DEPENDS ${source}
    COMMENT "Compressing the manual page ${name}"
    VERBATIM)
  add_custom_target(man_${name} ALL DEPENDS ${compressed})
  install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endfunction()

# The libraries and programs of a driver package, which the module and the programs load
# or start at run time (architecture-dependent, so below libdir).
#   inkpopup_install_package_binaries(PACKAGE TARGET...)
function(inkpopup_install_package_binaries package)
  install(TARGETS ${ARGN}
    LIBRARY DESTINATION ${INKPOPUP_PACKAGE_LIBDIR}/${package}
    RUNTIME DESTINATION ${INKPOPUP_PACKAGE_LIBDIR}/${package})
endfunction()

# Data files of a driver package (information files, resource modules, string files),
# in a subfolder of its data folder.
#   inkpopup_install_package_data(PACKAGE SUBFOLDER FILE...)
function(inkpopup_install_package_data package subfolder)
  install(FILES ${ARGN} DESTINATION ${INKPOPUP_PACKAGE_DATADIR}/${package}/${subfolder})
endfunction()

# An XDG autostart entry (<sysconfdir>/xdg/autostart, /etc/xdg/autostart for /usr).
function(inkpopup_install_autostart file)
  install(FILES ${file} DESTINATION ${CMAKE_INSTALL_FULL_SYSCONFDIR}/xdg/autostart)
endfunction()

# A systemd user unit, where systemd looks for units of packages (<prefix>/lib/systemd/user).
function(inkpopup_install_user_unit file)
  install(FILES ${file} DESTINATION lib/systemd/user)
endfunction()

# A driver package for CUPS queues: its record ("<name>.driver") and data files go to a
# folder of its own in the folder the spooler searches (<datadir>/inkpopup/drivers/<name>,
# found through XDG_DATA_DIRS);
# its shared libraries go below libdir, with a relative link of the same name beside the
# record, so the record's relative paths keep working and no binary lies below datadir.
#   inkpopup_install_driver_package(NAME FILES file... LIBRARIES target...)
function(inkpopup_install_driver_package name)
  cmake_parse_arguments(arg "" "" "FILES;LIBRARIES" ${ARGN})
  set(folder ${CMAKE_INSTALL_DATADIR}/inkpopup/drivers/${name})
  set(libraries ${INKPOPUP_PACKAGE_LIBDIR}/${name})
  install(FILES ${arg_FILES} DESTINATION ${folder})
  install(TARGETS ${arg_LIBRARIES} LIBRARY DESTINATION ${libraries})
  file(RELATIVE_PATH to_libraries ${CMAKE_INSTALL_FULL_DATADIR}/inkpopup/drivers/${name}
    ${CMAKE_INSTALL_FULL_LIBDIR}/inkpopup/${name})
  foreach(library IN LISTS arg_LIBRARIES)
    install(CODE "
      set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${folder}/$<TARGET_FILE_NAME:${library}>\")
      message(STATUS \"Installing: \${link}\")
      file(CREATE_LINK \"${to_libraries}/$<TARGET_FILE_NAME:${library}>\" \"\${link}\" SYMBOLIC)")
  endforeach()
endfunction()

# The generic package of printers on CUPS, as cups/generic_package assembles it.
function(inkpopup_install_generic_cups_package)
  get_property(package GLOBAL PROPERTY INKPOPUP_GENERIC_PACKAGE_DIR)
  set(files generic.driver GENERIC.DRV GENERIC.VIF GENERIC.DAT IPPPRN.INI INKGSTR.DLL INKGSTR1.DLL INKGBMP.DLL
    INKGSTR2.DLL INKGSTR3.DLL INKGSTR4.DLL INKGSTR5.DLL INKGSTR7.DLL INKGSTR8.DLL UT_English.ini UT_Hebrew.ini)
  list(TRANSFORM files PREPEND ${package}/)
  inkpopup_install_driver_package(generic FILES ${files} LIBRARIES ipp_printer_library)
endfunction()

# The module with its SONAME, its header, pkg-config file and CMake package.
function(inkpopup_install_module)
  install(TARGETS inkpopup EXPORT inkpopupTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/include/inkpopup/inkpopup.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/inkpopup)

  # Folders relative to the prefix where they can be, so a staged tree is found with
  # PKG_CONFIG_SYSROOT_DIR or a changed prefix.
  foreach(dir LIBDIR INCLUDEDIR)
    if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
      set(PC_${dir} "${CMAKE_INSTALL_${dir}}")
    else()
      set(PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
    endif()
  endforeach()
  configure_file(${PROJECT_SOURCE_DIR}/cmake/install/inkpopup.pc.in ${PROJECT_BINARY_DIR}/inkpopup.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/inkpopup.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

  set(cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/inkpopup)
  install(EXPORT inkpopupTargets NAMESPACE inkpopup:: DESTINATION ${cmake_dir})
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/install/inkpopupConfig.cmake.in
    ${PROJECT_BINARY_DIR}/inkpopupConfig.cmake INSTALL_DESTINATION ${cmake_dir})
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/inkpopupConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
  install(FILES ${PROJECT_BINARY_DIR}/inkpopupConfig.cmake ${PROJECT_BINARY_DIR}/inkpopupConfigVersion.cmake
    DESTINATION ${cmake_dir})
endfunction()

# The sample driver package: what inkpopup-host's sandbox and demo install into a sandbox.
function(inkpopup_install_sample_package)
  inkpopup_install_package_binaries(sample printer_library driverdata_library sim_log_library sim_eregistration)
  file(GLOB driver_files ${PROJECT_SOURCE_DIR}/simulator/driver_package/files/*)
  inkpopup_install_package_data(sample driver ${driver_files})
  set(built ${PROJECT_BINARY_DIR}/simulator/resource_modules)
  inkpopup_install_package_data(sample resources ${built}/VKPOPSTR.DLL ${built}/VKPOPSTR1.DLL ${built}/VKPOPBMP.DLL
    ${built}/UT_English.ini ${built}/UT_Hebrew.ini)
  inkpopup_install_package_data(sample resources/images ${built}/images/Corporate_Logo.png)
endfunction()

function(inkpopup_install_rules)
  inkpopup_install_module()
  inkpopup_install_program(inkpopup-host MAN ${PROJECT_SOURCE_DIR}/docs/man/inkpopup-host.1)
  inkpopup_install_program(inkpopup-websim MAN ${PROJECT_SOURCE_DIR}/docs/man/inkpopup-websim.1)
  inkpopup_install_sample_package()
  if(TARGET generic_cups_package)
    inkpopup_install_generic_cups_package()
  endif()
  if(TARGET inkpopup-monitor)
    inkpopup_install_program(inkpopup-monitor MAN ${PROJECT_SOURCE_DIR}/docs/man/inkpopup-monitor.1)
    set(monitor ${PROJECT_SOURCE_DIR}/monitor)
    if(EXISTS ${monitor}/inkpopup-monitor.desktop)
      inkpopup_install_autostart(${monitor}/inkpopup-monitor.desktop)
    endif()
    if(EXISTS ${monitor}/inkpopup-monitor.service)
      inkpopup_install_user_unit(${monitor}/inkpopup-monitor.service)
    endif()
  endif()
endfunction()
