# Makes DST a link to SRC when SRC exists and DST does not (run at build time).
if(EXISTS "${SRC}" AND NOT EXISTS "${DST}")
  if(IS_SYMLINK "${DST}")
    file(REMOVE "${DST}")
  endif()
  file(CREATE_LINK "${SRC}" "${DST}" SYMBOLIC)
endif()
