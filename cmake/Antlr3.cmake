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
#
# The tree walkers are tree grammars kept the same way in folders of their
# own: vq_generate_tree_grammar(<name> <fragment_dir> <out_var>) joins
# <fragment_dir>/*.g into <name>.g (under generated/<name>/), generates it
# against the parser's token vocabulary and sets <out_var> to the generated
# source and <name>_INCLUDE_DIR to its folder.
#
# The analysis walkers share one common grammar: vq_generate_analysis_grammar(
# <name> <own_file> <common_file> <out_var>) composes <name>.g from the
# walker's own file and the common one (cmake/Antlr3Compose.cmake: every
# common rule the walker overrides becomes super_<rule>), then generates it
# as vq_generate_tree_grammar does.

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
set(VQ_ANTLR3_COMPOSE_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/Antlr3Compose.cmake)

# The patched templates, once per build tree: sets template_stamp and
# VQ_ANTLR3_CLASSPATH in the caller's scope.
macro(vq_antlr3_patched_templates)
  set(template_dir ${CMAKE_BINARY_DIR}/generated/antlr3-templates)
  set(template_stamp ${template_dir}/patched.stamp)
  set(VQ_ANTLR3_CLASSPATH "${template_dir}:${VQ_ANTLR3_JAR}:${VQ_ANTLR3_RUNTIME_JAR}:${VQ_ST4_JAR}")
  get_property(templates_made GLOBAL PROPERTY VQ_ANTLR3_TEMPLATES_MADE)
  if(NOT templates_made)
    set_property(GLOBAL PROPERTY VQ_ANTLR3_TEMPLATES_MADE TRUE)
    add_custom_command(OUTPUT ${template_stamp}
      COMMAND ${CMAKE_COMMAND} -DJAR=${VQ_ANTLR3_JAR} -DOUT=${template_dir}
              -DPATCH=${VQ_ANTLR3_TEMPLATE_PATCH} -DSTAMP=${template_stamp}
              -P ${VQ_ANTLR3_TEMPLATE_SCRIPT}
      DEPENDS ${VQ_ANTLR3_TEMPLATE_PATCH} ${VQ_ANTLR3_TEMPLATE_SCRIPT} ${VQ_ANTLR3_JAR}
      COMMENT "Patching the ANTLR 3 C templates"
      VERBATIM)
  endif()
endmacro()

function(vq_generate_roz_grammar out_var)
  set(grammar_dir ${CMAKE_SOURCE_DIR}/engine/compiler/grammar)
  set(gen_dir ${CMAKE_BINARY_DIR}/generated/roz)
  file(GLOB fragments CONFIGURE_DEPENDS ${grammar_dir}/*.g)
  list(SORT fragments)
  set(vocab ${grammar_dir}/EngineProgramVocab.tokens)

  vq_antlr3_patched_templates()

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

function(vq_generate_tree_grammar name fragment_dir out_var)
  set(gen_dir ${CMAKE_BINARY_DIR}/generated/${name})
  file(GLOB fragments CONFIGURE_DEPENDS ${fragment_dir}/*.g)
  list(SORT fragments)

  set(grammar_file ${gen_dir}/${name}.g)
  add_custom_command(OUTPUT ${grammar_file}
    COMMAND ${CMAKE_COMMAND} -DOUT=${grammar_file} "-DFRAGMENTS=${fragments}" -P ${VQ_ANTLR3_CONCAT_SCRIPT}
    DEPENDS ${fragments} ${VQ_ANTLR3_CONCAT_SCRIPT}
    COMMENT "Joining the ${name} grammar fragments"
    VERBATIM)
  vq_antlr3_tree_walker(${name} ${grammar_file} sources)
  set(${out_var} ${sources} PARENT_SCOPE)
  set(${name}_INCLUDE_DIR ${gen_dir} PARENT_SCOPE)
endfunction()

function(vq_generate_analysis_grammar name own_file common_file out_var)
  set(gen_dir ${CMAKE_BINARY_DIR}/generated/${name})
  set(grammar_file ${gen_dir}/${name}.g)
  add_custom_command(OUTPUT ${grammar_file}
    COMMAND ${CMAKE_COMMAND} -DOUT=${grammar_file} -DOWN=${own_file} -DCOMMON=${common_file}
            -P ${VQ_ANTLR3_COMPOSE_SCRIPT}
    DEPENDS ${own_file} ${common_file} ${VQ_ANTLR3_COMPOSE_SCRIPT}
    COMMENT "Composing the ${name} grammar"
    VERBATIM)
  vq_antlr3_tree_walker(${name} ${grammar_file} sources)
  if(VQ_SANITIZE)
    # The walks recurse once per tree level, up to the deepest tree a parse
    # accepts; with the sanitizers' redzones, the predicates and helpers
    # inlined into a recursive rule would multiply its frame past the
    # compiler's big stacks.
    set_property(SOURCE ${sources} APPEND PROPERTY COMPILE_OPTIONS "-fno-inline")
  endif()
  set(${out_var} ${sources} PARENT_SCOPE)
  set(${name}_INCLUDE_DIR ${gen_dir} PARENT_SCOPE)
endfunction()

# Generates the walker of grammar_file into generated/<name>/ and sets
# out_var to its source.
function(vq_antlr3_tree_walker name grammar_file out_var)
  set(vocab_dir ${CMAKE_SOURCE_DIR}/engine/compiler/grammar)
  set(gen_dir ${CMAKE_BINARY_DIR}/generated/${name})
  vq_antlr3_patched_templates()
  set(outputs ${gen_dir}/${name}.c ${gen_dir}/${name}.h)
  add_custom_command(OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} -DJAVA=${Java_JAVA_EXECUTABLE} "-DCLASSPATH=${VQ_ANTLR3_CLASSPATH}"
            -DLIB=${vocab_dir} -DOUT_DIR=${gen_dir} -DGRAMMAR=${grammar_file} -P ${VQ_ANTLR3_RUN_SCRIPT}
    DEPENDS ${grammar_file} ${vocab_dir}/EngineProgramVocab.tokens ${template_stamp} ${VQ_ANTLR3_RUN_SCRIPT}
    COMMENT "Generating the ${name} tree walker"
    VERBATIM)

  set(sources ${gen_dir}/${name}.c)
  # Compiled as C++ so that the rule actions' exceptions unwind through it.
  set_source_files_properties(${sources} PROPERTIES
    LANGUAGE CXX
    GENERATED TRUE
    COMPILE_OPTIONS "-fno-builtin-log;-w")
  set(${out_var} ${sources} PARENT_SCOPE)
endfunction()
