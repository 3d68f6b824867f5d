# Installs into the user's plug-in folders (~/.lv2, ~/.vst3) and ~/.local/bin. The bundles go as whole folders,
# with all the build put in them: descriptions, manual, and libmarlquent-shared.so.1 beside the plug-in binary
# (cmake/ProcessWide.cmake).
set(MARLQUENT_USER_HOME "$ENV{HOME}")
install(DIRECTORY "$<TARGET_FILE_DIR:Marlquent_LV2>/" DESTINATION "${MARLQUENT_USER_HOME}/.lv2/Marlquent.lv2"
    USE_SOURCE_PERMISSIONS)
foreach(form IN ITEMS MarlquentMono MarlquentStereo)
    install(DIRECTORY "$<TARGET_FILE_DIR:${form}_LV2>/" DESTINATION "${MARLQUENT_USER_HOME}/.lv2/${form}.lv2"
        USE_SOURCE_PERMISSIONS)
endforeach()
install(DIRECTORY "$<TARGET_FILE_DIR:Marlquent_VST3>/../../" DESTINATION "${MARLQUENT_USER_HOME}/.vst3/Marlquent.vst3"
    USE_SOURCE_PERMISSIONS)
install(PROGRAMS "$<TARGET_FILE:Marlquent_Standalone>" DESTINATION "${MARLQUENT_USER_HOME}/.local/bin")
# The standalone program finds its manual in share/Marlquent beside its bin folder.
install(FILES "${MARLQUENT_HELP_PDF}" DESTINATION "${MARLQUENT_USER_HOME}/.local/share/Marlquent")
install(PROGRAMS "$<TARGET_FILE:marlquent_host>" DESTINATION "${MARLQUENT_USER_HOME}/.local/bin" RENAME marlquent-host)
