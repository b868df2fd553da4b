# The external engines must sit beside the executables. They come from Debian packages;
# configuration stops with the package's name when one is missing.
function(tessalune_require_engine var program package)
  find_program(${var} NAMES ${program})
  if(NOT ${var})
    message(FATAL_ERROR "'${program}' was not found. Install the Debian package '${package}' (scripts/install-deps.sh does it).")
  endif()
endfunction()

if(WIN32)
  # 7-Zip's console (7z.exe with its 7z.dll) and zstd.exe are not part of Windows: they come from
  # a folder the builder names, and are copied beside the executables. tar.exe is the system's.
  set(TESSALUNE_ENGINES_DIR "" CACHE PATH "Folder holding 7z.exe, 7z.dll and zstd.exe")
  foreach(engine 7z.exe 7z.dll zstd.exe)
    if(NOT EXISTS "${TESSALUNE_ENGINES_DIR}/${engine}")
      message(FATAL_ERROR "${engine} was not found: set TESSALUNE_ENGINES_DIR to the folder holding 7z.exe, 7z.dll and zstd.exe.")
    endif()
    file(COPY "${TESSALUNE_ENGINES_DIR}/${engine}" DESTINATION ${TESSALUNE_BIN_DIR})
    list(APPEND TESSALUNE_WINDOWS_ENGINES "${TESSALUNE_ENGINES_DIR}/${engine}")
  endforeach()
  return()
endif()

tessalune_require_engine(TESSALUNE_7ZZ 7zz 7zip)
tessalune_require_engine(TESSALUNE_ZSTD zstd zstd)
tessalune_require_engine(TESSALUNE_BSDTAR bsdtar libarchive-tools)

file(MAKE_DIRECTORY ${TESSALUNE_BIN_DIR})
file(CREATE_LINK ${TESSALUNE_7ZZ} ${TESSALUNE_BIN_DIR}/7zz SYMBOLIC)
file(CREATE_LINK ${TESSALUNE_ZSTD} ${TESSALUNE_BIN_DIR}/zstd SYMBOLIC)
