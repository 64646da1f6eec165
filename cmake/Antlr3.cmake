# Generation of the ROZ lexer and parser with ANTLR 3's C target.
#
# The grammar is kept as ordered fragment files in engine/compiler/grammar/
# (one owner each); the build joins them in file-name order into
# EngineProgram.g in the build tree, and runs the Debian antlr3 tool (3.5.3)
# over it. The tool's C templates carry bugs that break the generated code,
# so its C.stg and ASTTreeParser.stg are taken out of the tool's jar at build
# time, patched with the committed cmake/antlr3-templates.patch, and put
# first on the tool's class path. The generated C files compile as C++ (the
# rule actions call the compiler's C++ classes) against libantlr3c 3.4.
#
# vq_generate_roz_grammar(<out_var>) sets <out_var> to the generated sources
# and VQ_ROZ_GRAMMAR_INCLUDE_DIR to the folder holding their headers.

find_package(Java 11 REQUIRED COMPONENTS Runtime)
find_file(VQ_ANTLR3_JAR antlr3.jar PATHS /usr/share/java REQUIRED NO_DEFAULT_PATH)
find_file(VQ_ANTLR3_RUNTIME_JAR antlr3-runtime.jar PATHS /usr/share/java REQUIRED NO_DEFAULT_PATH)
find_file(VQ_ST4_JAR stringtemplate4.jar PATHS /usr/share/java REQUIRED NO_DEFAULT_PATH)
find_path(VQ_ANTLR3C_INCLUDE_DIR antlr3.h REQUIRED)
find_library(VQ_ANTLR3C_LIBRARY antlr3c REQUIRED)

set(VQ_ANTLR3_TEMPLATE_PATCH ${CMAKE_CURRENT_LIST_DIR}/antlr3-templates.patch)
set(VQ_ANTLR3_TEMPLATE_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/Antlr3Templates.cmake)
set(VQ_ANTLR3_CONCAT_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/Antlr3Concat.cmake)
set(VQ_ANTLR3_RUN_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/Antlr3Run.cmake)

function(vq_generate_roz_grammar out_var)
  set(grammar_dir ${CMAKE_SOURCE_DIR}/engine/compiler/grammar)
  set(gen_dir ${CMAKE_BINARY_DIR}/generated/roz)
  set(template_dir ${CMAKE_BINARY_DIR}/generated/antlr3-templates)
  file(GLOB fragments CONFIGURE_DEPENDS ${grammar_dir}/*.g)
  list(SORT fragments)
  set(vocab ${grammar_dir}/EngineProgramVocab.tokens)

  # The patched templates, once per build tree.
  set(template_stamp ${template_dir}/patched.stamp)
  set(VQ_ANTLR3_CLASSPATH "${template_dir}:${VQ_ANTLR3_JAR}:${VQ_ANTLR3_RUNTIME_JAR}:${VQ_ST4_JAR}")
  add_custom_command(OUTPUT ${template_stamp}
    COMMAND ${CMAKE_COMMAND} -DJAR=${VQ_ANTLR3_JAR} -DOUT=${template_dir}
            -DPATCH=${VQ_ANTLR3_TEMPLATE_PATCH} -DSTAMP=${template_stamp}
            -P ${VQ_ANTLR3_TEMPLATE_SCRIPT}
    DEPENDS ${VQ_ANTLR3_TEMPLATE_PATCH} ${VQ_ANTLR3_TEMPLATE_SCRIPT} ${VQ_ANTLR3_JAR}
    COMMENT "Patching the ANTLR 3 C templates"
    VERBATIM)

  # The joined grammar.
  set(grammar_file ${gen_dir}/EngineProgram.g)
  add_custom_command(OUTPUT ${grammar_file}
    COMMAND ${CMAKE_COMMAND} -DOUT=${grammar_file} "-DFRAGMENTS=${fragments}" -P ${VQ_ANTLR3_CONCAT_SCRIPT}
    DEPENDS ${fragments} ${VQ_ANTLR3_CONCAT_SCRIPT}
    COMMENT "Joining the ROZ grammar fragments"
    VERBATIM)

  set(outputs ${gen_dir}/EngineProgramLexer.c ${gen_dir}/EngineProgramLexer.h
              ${gen_dir}/EngineProgramParser.c ${gen_dir}/EngineProgramParser.h)
  add_custom_command(OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} -DJAVA=${Java_JAVA_EXECUTABLE} "-DCLASSPATH=${VQ_ANTLR3_CLASSPATH}"
            -DLIB=${grammar_dir} -DOUT_DIR=${gen_dir} -DGRAMMAR=${grammar_file} -P ${VQ_ANTLR3_RUN_SCRIPT}
    DEPENDS ${grammar_file} ${vocab} ${template_stamp} ${VQ_ANTLR3_RUN_SCRIPT}
    COMMENT "Generating the ROZ lexer and parser"
    VERBATIM)

  set(sources ${gen_dir}/EngineProgramLexer.c ${gen_dir}/EngineProgramParser.c)
  # Generated code: our warnings are not its author's. The rule "log"
  # becomes a C function "log", which must not meet libm's built-in.
  set_source_files_properties(${sources} PROPERTIES
    LANGUAGE CXX
    GENERATED TRUE
    COMPILE_OPTIONS "-fno-builtin-log;-w")
  set(${out_var} ${sources} PARENT_SCOPE)
  set(VQ_ROZ_GRAMMAR_INCLUDE_DIR ${gen_dir} PARENT_SCOPE)
endfunction()
