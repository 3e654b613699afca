# Stages a runnable layout beside the build (cmake -P):
#   <STAGE_DIR>/VelumoSample                 the sample project
#   <STAGE_DIR>/VelumoSample/Plugins/Velumo  the plugin as it ships (the module itself is linked straight into
#                                            its Binaries/Linux by the build)
#   <STAGE_DIR>/Engine                       modules manifest and a few engine plugin descriptors
# file(COPY) keeps time stamps and skips unchanged files, so a refresh only touches what changed or what a
# run modified in the staged copy.

foreach(Var SOURCE_DIR STAGE_DIR)
	if(NOT DEFINED ${Var})
		message(FATAL_ERROR "Stage.cmake needs -D${Var}=...")
	endif()
endforeach()

set(ProjectSource "${SOURCE_DIR}/Samples/VelumoSample")
set(ProjectStage "${STAGE_DIR}/VelumoSample")
set(PluginSource "${SOURCE_DIR}/Velumo")
set(PluginStage "${ProjectStage}/Plugins/Velumo")
set(EngineStage "${STAGE_DIR}/Engine")

function(stage_tree From To)
	if(IS_DIRECTORY "${From}")
		file(MAKE_DIRECTORY "${To}")
		file(COPY "${From}/" DESTINATION "${To}" PATTERN ".gitkeep" EXCLUDE)
	endif()
endfunction()

function(stage_file From ToDir)
	if(EXISTS "${From}")
		file(COPY "${From}" DESTINATION "${ToDir}")
	endif()
endfunction()

# The sample project, without anything a local run may have left in the work tree.
file(MAKE_DIRECTORY "${ProjectStage}")
if(IS_DIRECTORY "${ProjectSource}")
	file(COPY "${ProjectSource}/" DESTINATION "${ProjectStage}"
		PATTERN "Saved" EXCLUDE
		PATTERN "Intermediate" EXCLUDE
		PATTERN "Plugins" EXCLUDE
		PATTERN ".gitkeep" EXCLUDE)
endif()
file(MAKE_DIRECTORY "${ProjectStage}/Content")

# The plugin's data files.
file(MAKE_DIRECTORY "${PluginStage}/Binaries/Linux")
stage_file("${PluginSource}/Velumo.uplugin" "${PluginStage}")
stage_tree("${PluginSource}/Resources" "${PluginStage}/Resources")
stage_tree("${PluginSource}/Content" "${PluginStage}/Content")
stage_tree("${PluginSource}/Tests/Fixtures/Archives" "${PluginStage}/Tests/Fixtures/Archives")
file(MAKE_DIRECTORY "${PluginStage}/Tests/Fixtures/Archives")

# The RAR fixtures have no writer here; they live outside the repository and only ever reach the staged copy.
if(DEFINED SHARED_FIXTURES_DIR AND IS_DIRECTORY "${SHARED_FIXTURES_DIR}")
	file(GLOB RarFixtures "${SHARED_FIXTURES_DIR}/*.rar")
	foreach(Rar IN LISTS RarFixtures)
		file(COPY "${Rar}" DESTINATION "${PluginStage}/Tests/Fixtures/Archives")
	endforeach()
else()
	message(STATUS "RAR fixtures not found at '${SHARED_FIXTURES_DIR}'; the RAR cases of the suite will fail")
endif()

# The small engine folder that FPaths::EngineDir() points to.
stage_tree("${SOURCE_DIR}/cmake/StagedEngine" "${EngineStage}")
file(MAKE_DIRECTORY "${EngineStage}/Content" "${EngineStage}/Config" "${EngineStage}/Saved")
