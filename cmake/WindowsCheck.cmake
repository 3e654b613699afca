# Compile-only check of the plugin's Windows code. Nothing here runs on Windows, so every PLATFORM_WINDOWS branch
# of the plugin (the Credential Manager store, the wide-name archive open, ...) would otherwise go unbuilt until
# someone builds the plugin in the engine on Windows. Each plugin .cpp becomes one CTest test,
# "WindowsCompile.<path>", that runs MinGW-w64's g++ with -fsyntax-only as the engine's Win64 build would see the
# file: PLATFORM_WINDOWS=1, PLATFORM_LINUX=0, UNICODE, the host's public headers (which then make TCHAR wchar_t, as
# the engine does on Windows, so a TCHAR* passed where a Windows call wants LPCWSTR or a const wchar_t** compiles
# exactly when MSVC would compile it), MinGW's real windows.h and wincred.h, and the third-party headers of the
# plugin's Win64 dependencies. A typo or a wrong Windows call in a Windows branch fails the test run.
# Run it alone with `ctest -L WindowsCompile`.
#
# Needs: VELUMO_PLUGIN_SOURCE_DIR, VELUMO_PLUGIN_SOURCES, VELUMO_HOST_PUBLIC_DIRS, LibArchive_INCLUDE_DIR,
# OPENSSL_INCLUDE_DIR.

find_program(VELUMO_MINGW_CXX NAMES x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-g++
	DOC "MinGW-w64 C++ compiler for the compile-only check of the Windows code")

set(VELUMO_WINCHECK_INCLUDE_DIR "${CMAKE_BINARY_DIR}/WindowsCheck/include")

# Only the libraries' own headers go into the check's include folder: the rest of the Linux /usr/include would
# hide what the Windows SDK lacks. Debian's libarchive and OpenSSL headers are platform-neutral; each switches
# on _WIN32 itself.
function(_velumo_wincheck_stage_headers)
	file(MAKE_DIRECTORY "${VELUMO_WINCHECK_INCLUDE_DIR}/openssl")

	# The headers of the plugin's own Win64 libarchive when they are there; else Debian's. The Win64 build carries
	# libarchive 3.7.3 or later, which declares the wide multi-volume open on Windows only; Debian's 3.6 does not
	# have it yet, so the check's copy gains the declaration the newer header has.
	set(ArchiveDir "${VELUMO_PLUGIN_SOURCE_DIR}/../../ThirdParty/libarchive/include")
	if(NOT EXISTS "${ArchiveDir}/archive.h")
		set(ArchiveDir "${LibArchive_INCLUDE_DIR}")
	endif()
	file(READ "${ArchiveDir}/archive.h" ArchiveHeader)
	string(FIND "${ArchiveHeader}" "archive_read_open_filenames_w" Found)
	if(Found EQUAL -1)
		set(WideOpen "archive_read_open_filename_w\\(struct archive \\*,[^;]*;")
		string(REGEX MATCH "${WideOpen}" Anchor "${ArchiveHeader}")
		if(NOT Anchor)
			message(FATAL_ERROR "WindowsCheck: ${ArchiveDir}/archive.h has no archive_read_open_filename_w")
		endif()
		string(REPLACE "${Anchor}" "${Anchor}
#if defined(_WIN32) && !defined(__CYGWIN__)
__LA_DECL int archive_read_open_filenames_w(struct archive *,
		     const wchar_t **_filenames, size_t _block_size);
#endif" ArchiveHeader "${ArchiveHeader}")
	endif()
	file(WRITE "${VELUMO_WINCHECK_INCLUDE_DIR}/archive.h" "${ArchiveHeader}")
	configure_file("${ArchiveDir}/archive_entry.h" "${VELUMO_WINCHECK_INCLUDE_DIR}/archive_entry.h" COPYONLY)

	# Debian splits OpenSSL's headers: the generated configuration ones live in the multiarch folder.
	file(GLOB OpenSslHeaders "${OPENSSL_INCLUDE_DIR}/openssl/*.h")
	if(CMAKE_LIBRARY_ARCHITECTURE)
		file(GLOB OpenSslArchHeaders "${OPENSSL_INCLUDE_DIR}/${CMAKE_LIBRARY_ARCHITECTURE}/openssl/*.h")
		list(APPEND OpenSslHeaders ${OpenSslArchHeaders})
	endif()
	foreach(Header IN LISTS OpenSslHeaders)
		get_filename_component(Name "${Header}" NAME)
		configure_file("${Header}" "${VELUMO_WINCHECK_INCLUDE_DIR}/openssl/${Name}" COPYONLY)
	endforeach()
endfunction()

function(velumo_add_windows_check)
	if(NOT VELUMO_MINGW_CXX)
		message(WARNING "No MinGW-w64 g++ (Debian: g++-mingw-w64-x86-64-posix): the Windows compile check fails")
		add_test(NAME WindowsCompile.Compiler
			COMMAND sh -c "echo 'no MinGW-w64 g++: install g++-mingw-w64-x86-64-posix (./velumo.sh setup)'; exit 1")
		set_tests_properties(WindowsCompile.Compiler PROPERTIES LABELS WindowsCompile)
		return()
	endif()
	_velumo_wincheck_stage_headers()

	set(Flags
		-std=c++20 -fsyntax-only -Wall -Wextra
		-DPLATFORM_WINDOWS=1 -DPLATFORM_LINUX=0
		# The engine builds Windows targets with the wide Windows API: CredReadW, not CredReadA, behind CredRead.
		-DUNICODE -D_UNICODE
		-DVELUMO_API=DLLEXPORT
		"-I${VELUMO_PLUGIN_SOURCE_DIR}/Public"
		"-I${VELUMO_PLUGIN_SOURCE_DIR}/Private")
	foreach(Dir IN LISTS VELUMO_HOST_PUBLIC_DIRS)
		list(APPEND Flags "-I${Dir}")
	endforeach()
	list(APPEND Flags
		"-I${CMAKE_BINARY_DIR}/Generated/UnrealEditor-Velumo"
		"-I${CMAKE_BINARY_DIR}/Generated/UnrealHost"
		-isystem "${VELUMO_WINCHECK_INCLUDE_DIR}")

	foreach(Source IN LISTS VELUMO_PLUGIN_SOURCES)
		file(RELATIVE_PATH Name "${VELUMO_PLUGIN_SOURCE_DIR}" "${Source}")
		add_test(NAME "WindowsCompile.${Name}" COMMAND "${VELUMO_MINGW_CXX}" ${Flags} "${Source}")
		set_tests_properties("WindowsCompile.${Name}" PROPERTIES LABELS WindowsCompile)
	endforeach()
endfunction()
