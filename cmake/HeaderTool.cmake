# Reflection code generation: HeaderTool reads the UCLASS / USTRUCT / UENUM markup of a target's headers and writes
# <Header>.generated.h (included by the header) and one <Module>.gen.cpp per module (the registration tables).
#
#   velumo_generate_reflection(TARGET <target>
#       [MODULE <ModuleName>]            every header belongs to this module ("/Script/<ModuleName>")
#       [SOURCE_DIRS <dir>...]           scanned recursively for *.h
#       [HEADERS <header>...]            more headers, by absolute path
#       [OUTPUT_DIR <dir>])              default: <build>/Generated/<target>
#
# Without MODULE each header's module is the folder above its Public/Private/Classes folder
# (Host/Source/<Module>/Public/...), as the engine lays modules out. The gen.cpp files are added to the target and
# OUTPUT_DIR to its public include path. Editing a header regenerates; unchanged generated headers are not rewritten,
# so only what really changed recompiles.

find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(VELUMO_HEADERTOOL_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/../Host/Programs/HeaderTool/HeaderTool.py")
get_filename_component(VELUMO_HEADERTOOL_SCRIPT "${VELUMO_HEADERTOOL_SCRIPT}" ABSOLUTE)

function(_velumo_reflection_module_of_path Path OutModule)
	set(Current "${Path}")
	while(TRUE)
		get_filename_component(Leaf "${Current}" NAME)
		get_filename_component(Parent "${Current}" DIRECTORY)
		if(Leaf MATCHES "^(Public|Private|Classes|Internal)$")
			get_filename_component(Module "${Parent}" NAME)
			set(${OutModule} "${Module}" PARENT_SCOPE)
			return()
		endif()
		if(Parent STREQUAL Current OR Parent STREQUAL "")
			break()
		endif()
		set(Current "${Parent}")
	endwhile()
	set(${OutModule} "" PARENT_SCOPE)
endfunction()

function(velumo_generate_reflection)
	cmake_parse_arguments(PARSE_ARGV 0 ARG "" "TARGET;MODULE;OUTPUT_DIR" "SOURCE_DIRS;HEADERS")
	if(NOT ARG_TARGET)
		message(FATAL_ERROR "velumo_generate_reflection: TARGET is required")
	endif()
	if(NOT ARG_OUTPUT_DIR)
		set(ARG_OUTPUT_DIR "${CMAKE_BINARY_DIR}/Generated/${ARG_TARGET}")
	endif()

	set(Modules "")
	set(Headers "")
	set(Manifest "")
	foreach(Dir IN LISTS ARG_SOURCE_DIRS)
		if(NOT IS_DIRECTORY "${Dir}")
			continue()
		endif()
		if(ARG_MODULE)
			set(DirModule "${ARG_MODULE}")
		else()
			_velumo_reflection_module_of_path("${Dir}/x" DirModule)
			if(NOT DirModule)
				get_filename_component(DirModule "${Dir}" NAME)
			endif()
		endif()
		list(APPEND Modules "${DirModule}")
		string(APPEND Manifest "${DirModule}\n")
		file(GLOB_RECURSE DirHeaders CONFIGURE_DEPENDS "${Dir}/*.h")
		list(SORT DirHeaders)
		foreach(Header IN LISTS DirHeaders)
			list(APPEND Headers "${Header}")
			string(APPEND Manifest "${DirModule}\t${Header}\n")
		endforeach()
	endforeach()
	foreach(Header IN LISTS ARG_HEADERS)
		get_filename_component(Header "${Header}" ABSOLUTE)
		if(ARG_MODULE)
			set(HeaderModule "${ARG_MODULE}")
		else()
			_velumo_reflection_module_of_path("${Header}" HeaderModule)
			if(NOT HeaderModule)
				message(FATAL_ERROR "velumo_generate_reflection: no module for ${Header}; pass MODULE")
			endif()
		endif()
		list(APPEND Modules "${HeaderModule}")
		list(APPEND Headers "${Header}")
		string(APPEND Manifest "${HeaderModule}\t${Header}\n")
	endforeach()
	if(ARG_MODULE)
		list(APPEND Modules "${ARG_MODULE}")
		string(APPEND Manifest "${ARG_MODULE}\n")
	endif()
	list(REMOVE_DUPLICATES Modules)
	list(REMOVE_DUPLICATES Headers)

	# Written only when its content changes, so a reconfigure alone does not regenerate.
	set(ManifestFile "${ARG_OUTPUT_DIR}/HeaderTool.manifest")
	file(MAKE_DIRECTORY "${ARG_OUTPUT_DIR}")
	file(CONFIGURE OUTPUT "${ManifestFile}" CONTENT "${Manifest}" @ONLY)

	set(Outputs "")
	foreach(Module IN LISTS Modules)
		list(APPEND Outputs "${ARG_OUTPUT_DIR}/${Module}.gen.cpp")
	endforeach()

	add_custom_command(
		OUTPUT ${Outputs}
		COMMAND Python3::Interpreter "${VELUMO_HEADERTOOL_SCRIPT}"
			--output-dir "${ARG_OUTPUT_DIR}"
			--manifest "${ManifestFile}"
			--touch-module-files
		DEPENDS "${VELUMO_HEADERTOOL_SCRIPT}" "${ManifestFile}" ${Headers}
		COMMENT "HeaderTool: reflection code for ${ARG_TARGET}"
		VERBATIM)
	target_sources(${ARG_TARGET} PRIVATE ${Outputs})
	target_include_directories(${ARG_TARGET} PUBLIC "${ARG_OUTPUT_DIR}")
endfunction()
