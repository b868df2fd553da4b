# The external engines must sit beside the executables. They come from Debian packages;
# configuration stops with the package's name when one is missing.
function(tessalune_require_engine var program package)
  find_program(${var} NAMES ${program})
  if(NOT ${var})
    message(FATAL_ERROR "'${program}' was not found. Install the Debian package '${package}' (scripts/install-deps.sh does it).")
  endif()
endfunction()

tessalune_require_engine(TESSALUNE_7ZZ 7zz 7zip)
tessalune_require_engine(TESSALUNE_ZSTD zstd zstd)
tessalune_require_engine(TESSALUNE_BSDTAR bsdtar libarchive-tools)

file(MAKE_DIRECTORY ${TESSALUNE_BIN_DIR})
file(CREATE_LINK ${TESSALUNE_7ZZ} ${TESSALUNE_BIN_DIR}/7zz SYMBOLIC)
file(CREATE_LINK ${TESSALUNE_ZSTD} ${TESSALUNE_BIN_DIR}/zstd SYMBOLIC)
