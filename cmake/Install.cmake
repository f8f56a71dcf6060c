# The installed layout: the commands in bin/, the window program and the browser
# libraries together in lib/corvane/ (the folder that stands for "beside the program"),
# the files shipped with the program in share/corvane/ (platform/base/Paths.h finds all
# three from either executable). Included after every module, so it can name their
# targets.
install(TARGETS corvane RUNTIME DESTINATION bin)
install(TARGETS corvane-gui RUNTIME DESTINATION ${CORVANE_INSTALL_LIBDIR})
install(TARGETS Webgrip Nethelm npcorvane LIBRARY DESTINATION ${CORVANE_INSTALL_LIBDIR})
if(TARGET corvane-native-host)
  install(TARGETS corvane-native-host RUNTIME DESTINATION bin)
endif()
# Both programs find the library folder first when they resolve a library.
set_target_properties(corvane PROPERTIES INSTALL_RPATH "$ORIGIN/../${CORVANE_INSTALL_LIBDIR}")
set_target_properties(corvane-gui PROPERTIES INSTALL_RPATH "$ORIGIN")
