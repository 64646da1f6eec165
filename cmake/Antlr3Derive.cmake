# Derives one build of a generated tree walker from its generated source:
# the walker named FROM (FROM.c and FROM.h in FROM_DIR) becomes the walker
# NAME (NAME.c and NAME.h in OUT_DIR): every "FROM" in the text is renamed,
# so several builds link into one program, and the header first defines
# VQ_CG_BUILDER as BUILDER after including BUILDER_HEADER, the builder the
# walker's rule actions are compiled against.
foreach(ext c h)
  file(READ ${FROM_DIR}/${FROM}.${ext} text)
  string(REPLACE "${FROM}" "${NAME}" text "${text}")
  if(ext STREQUAL "h")
    set(text "// The ${NAME} build of the ${FROM} walker.\n#include \"${BUILDER_HEADER}\"\n#define VQ_CG_BUILDER ${BUILDER}\n${text}")
  endif()
  file(WRITE ${OUT_DIR}/${NAME}.${ext}.tmp "${text}")
  file(COPY_FILE ${OUT_DIR}/${NAME}.${ext}.tmp ${OUT_DIR}/${NAME}.${ext} ONLY_IF_DIFFERENT)
  file(REMOVE ${OUT_DIR}/${NAME}.${ext}.tmp)
endforeach()
