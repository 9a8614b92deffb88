# Build-time tooling: where an engine installation keeps its Android project templates.
#
# These describe the engine installation's own layout, relative to its base directory:
#   HALCYRA_ENGINE_ANDROID_GRADLE_TEMPLATES_DIR  folder of the Gradle templates (mainTemplate.gradle ...)
#   HALCYRA_ENGINE_ANDROID_APK_TEMPLATES_DIR     folder of the manifest templates (LauncherManifest.xml ...)
#   HALCYRA_ENGINE_EDITOR_DATA_DIR               the editor-data folder of the second installation layout,
#                                                under which the two folders above are looked for when
#                                                the first layout does not have them
#   HALCYRA_ENGINE_MANIFEST_TEMPLATE_NAME        file name of the engine's own manifest template
set(HALCYRA_ENGINE_ANDROID_GRADLE_TEMPLATES_DIR "platforms/android/templates/gradle" CACHE STRING
    "Engine installation: relative folder of the Android Gradle templates")
set(HALCYRA_ENGINE_ANDROID_APK_TEMPLATES_DIR "platforms/android/templates/apk" CACHE STRING
    "Engine installation: relative folder of the Android Apk (manifest) templates")
set(HALCYRA_ENGINE_EDITOR_DATA_DIR "editor-data" CACHE STRING
    "Engine installation: editor-data folder of the second installation layout")
set(HALCYRA_ENGINE_MANIFEST_TEMPLATE_NAME "AndroidManifest.xml" CACHE STRING
    "Engine installation: file name of the engine's own Android manifest template")
configure_file(${CMAKE_CURRENT_LIST_DIR}/tools/ToolsSettings.h.in ${CMAKE_BINARY_DIR}/generated/tools/tools/ToolsSettings.h @ONLY)
