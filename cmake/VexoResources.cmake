# Resources compiled into a program or library (plat/Resources.h): files embedded as typed blobs that
# FindResource/LoadResource/SizeofResource find through the target's own module handle.
#
# vexo_add_binary_resources(TARGET ID id TYPE type FILE file [ID id TYPE type FILE file]...)
#   ID    a number (105) or a name (LICENCE)
#   TYPE  a number (99), a standard type (RCDATA, BITMAP, DIALOG, MENU, HTML ...; "RT_" may be put in front)
#         or a name of the target's own (INI)
#   FILE  relative to the calling folder (or made by a command of the calling folder); its bytes are embedded as
#         they are, followed by one NUL byte that SizeofResource does not count
# Each call adds one generated source to the target; the target is rebuilt when a file changes.
#
# vexo_add_resource_script(TARGET FILE)
#   FILE  a resource script (relative to the calling folder): menus, dialogs, accelerators, soft-key bars
#         (SHMENUBAR), version blocks, string tables, bitmaps, icons and cursors from PNG files, raw files.
#         cmake/vexo_rc.py compiles it at build time; names of styles and ids come from the layer's headers
#         below and from the files the script #includes. The target is rebuilt when the script, an included
#         file or a picture changes.

# The layer's headers that the generated sources include; the target itself need not link the layer (a plug-in
# binds to its host's).
set(VEXO_RESOURCE_INCLUDE_DIRS
  ${CMAKE_CURRENT_LIST_DIR}/../platform/kernel/include ${CMAKE_CURRENT_LIST_DIR}/../platform/base/include)

# Headers whose "#define NAME value" lines a resource script may use by name.
set(VEXO_RESOURCE_HEADERS
  ${CMAKE_CURRENT_LIST_DIR}/../platform/gui/include/plat/Window.h
  ${CMAKE_CURRENT_LIST_DIR}/../platform/gui/include/plat/Input.h
  ${CMAKE_CURRENT_LIST_DIR}/../platform/gui/include/plat/MessageBox.h
  ${CMAKE_CURRENT_LIST_DIR}/../platform/controls/include/plat/Dialogs.h)
set(VEXO_RESOURCE_COMPILER ${CMAKE_CURRENT_LIST_DIR}/vexo_rc.py)
# The system's interpreter where there is one: a version manager's shim ahead of it in PATH costs a second or more
# at every start, and every resource script and its test starts one.
if(NOT DEFINED Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
  set(Python3_EXECUTABLE /usr/bin/python3)
endif()
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(VEXO_STANDARD_RESOURCE_TYPES
  CURSOR=1 BITMAP=2 ICON=3 MENU=4 DIALOG=5 STRING=6 FONTDIR=7 FONT=8 ACCELERATOR=9 RCDATA=10 MESSAGETABLE=11
  GROUP_CURSOR=12 GROUP_ICON=14 VERSION=16 HTML=23)

# The C++ expression of a resource key: a number or a UTF-16 name.
function(_vexo_resource_key out value allowStandard)
  if(value MATCHES "^[0-9]+$")
    if(value GREATER 65535)
      message(FATAL_ERROR "vexo_add_binary_resources: ${value} is above 65535")
    endif()
    set(${out} "${value}" PARENT_SCOPE)
    return()
  endif()
  if(NOT value MATCHES "^[A-Za-z_][A-Za-z0-9_.-]*$")
    message(FATAL_ERROR "vexo_add_binary_resources: '${value}' is no valid resource name")
  endif()
  if(allowStandard)
    string(TOUPPER "${value}" upper)
    string(REGEX REPLACE "^RT_" "" upper "${upper}")
    foreach(pair IN LISTS VEXO_STANDARD_RESOURCE_TYPES)
      string(REPLACE "=" ";" pair "${pair}")
      list(GET pair 0 name)
      list(GET pair 1 number)
      if(upper STREQUAL name)
        set(${out} "${number}" PARENT_SCOPE)
        return()
      endif()
    endforeach()
  endif()
  set(${out} "u\"${value}\"" PARENT_SCOPE)
endfunction()

function(vexo_add_binary_resources target)
  set(args ${ARGN})
  list(LENGTH args count)
  math(EXPR leftover "${count} % 6")
  if(count EQUAL 0 OR NOT leftover EQUAL 0)
    message(FATAL_ERROR "vexo_add_binary_resources(${target}): give ID, TYPE and FILE for each resource")
  endif()

  _vexo_resource_call(${target} calls)
  string(MAKE_C_IDENTIFIER "vexo_res_${target}_${calls}" prefix)

  set(assembly "")
  set(declarations "")
  set(entries "")
  set(files "")
  set(index 0)
  while(args)
    list(POP_FRONT args k1 v1 k2 v2 k3 v3)
    set(ID "")
    set(TYPE "")
    set(FILE "")
    foreach(pair IN ITEMS "${k1};${v1}" "${k2};${v2}" "${k3};${v3}")
      list(GET pair 0 key)
      list(GET pair 1 value)
      if(NOT key MATCHES "^(ID|TYPE|FILE)$")
        message(FATAL_ERROR "vexo_add_binary_resources(${target}): unexpected '${key}'")
      endif()
      set(${key} "${value}")
    endforeach()
    if(ID STREQUAL "" OR TYPE STREQUAL "" OR FILE STREQUAL "")
      message(FATAL_ERROR "vexo_add_binary_resources(${target}): each resource needs ID, TYPE and FILE")
    endif()
    get_filename_component(path "${FILE}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    # A file that the build makes (an OUTPUT of this folder's commands) exists only later.
    get_source_file_property(generated "${path}" GENERATED)
    if(NOT EXISTS "${path}" AND NOT generated)
      message(FATAL_ERROR "vexo_add_binary_resources(${target}): no file ${path}")
    endif()
    list(APPEND files "${path}")
    _vexo_resource_key(idKey "${ID}" FALSE)
    _vexo_resource_key(typeKey "${TYPE}" TRUE)

    # The path sits in an assembler string inside a C++ string.
    string(REPLACE "\\" "\\\\\\\\" quoted "${path}")
    string(REPLACE "\"" "\\\\\\\"" quoted "${quoted}")
    set(symbol "${prefix}_${index}")
    string(APPEND assembly
      "    \".balign 16\\n\"\n"
      "    \".globl ${symbol}\\n.hidden ${symbol}\\n${symbol}:\\n\"\n"
      "    \".incbin \\\"${quoted}\\\"\\n\"\n"
      "    \"${symbol}_end:\\n.byte 0\\n.balign 8\\n\"\n"
      "    \".globl ${symbol}_size\\n.hidden ${symbol}_size\\n${symbol}_size:\\n.quad ${symbol}_end - ${symbol}\\n\"\n")
    string(APPEND declarations
      "extern \"C\" __attribute__((visibility(\"hidden\"))) const unsigned char ${symbol}[];\n"
      "extern \"C\" __attribute__((visibility(\"hidden\"))) const unsigned long long ${symbol}_size;\n")
    string(APPEND entries "    {${typeKey}, ${idKey}, ${symbol}, static_cast<size_t>(${symbol}_size)},\n")
    math(EXPR index "${index} + 1")
  endwhile()

  set(source "${CMAKE_CURRENT_BINARY_DIR}/${prefix}.cpp")
  file(GENERATE OUTPUT "${source}" CONTENT
"// Resources of ${target}, generated by vexo_add_binary_resources.
#include \"plat/Resources.h\"

__asm__(
    \".pushsection .rodata.vexo_resources,\\\"a\\\",@progbits\\n\"
${assembly}    \".popsection\\n\");

${declarations}
PLAT_RESOURCES(
${entries});
")
  set_source_files_properties("${source}" PROPERTIES
    GENERATED TRUE
    OBJECT_DEPENDS "${files}"
    INCLUDE_DIRECTORIES "${VEXO_RESOURCE_INCLUDE_DIRS}")
  target_sources(${target} PRIVATE "${source}")
endfunction()

# A call number per target, so that the generated sources of several calls never share a name.
function(_vexo_resource_call target out)
  get_property(calls TARGET ${target} PROPERTY VEXO_RESOURCE_CALLS)
  if(NOT calls)
    set(calls 0)
  endif()
  math(EXPR next "${calls} + 1")
  set_property(TARGET ${target} PROPERTY VEXO_RESOURCE_CALLS ${next})
  set(${out} ${calls} PARENT_SCOPE)
endfunction()

function(vexo_add_resource_script target file)
  get_filename_component(script "${file}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  if(NOT EXISTS "${script}")
    message(FATAL_ERROR "vexo_add_resource_script(${target}): no file ${script}")
  endif()
  _vexo_resource_call(${target} call)
  string(MAKE_C_IDENTIFIER "vexo_rc_${target}_${call}" prefix)
  # Icon and cursor pictures get numbers of their own, apart from every other call's.
  math(EXPR imageIdBase "20000 + ${call} * 500")
  set(output "${CMAKE_CURRENT_BINARY_DIR}/${prefix}.cpp")
  set(headerArgs "")
  foreach(header IN LISTS VEXO_RESOURCE_HEADERS)
    list(APPEND headerArgs --header "${header}")
  endforeach()
  add_custom_command(
    OUTPUT "${output}"
    COMMAND Python3::Interpreter "${VEXO_RESOURCE_COMPILER}" "${script}" "${output}" "${output}.d" ${imageIdBase}
      ${headerArgs}
    DEPENDS "${VEXO_RESOURCE_COMPILER}" "${script}" ${VEXO_RESOURCE_HEADERS}
    DEPFILE "${output}.d"
    COMMENT "Compiling resources ${file} of ${target}"
    VERBATIM)
  set_source_files_properties("${output}" PROPERTIES INCLUDE_DIRECTORIES "${VEXO_RESOURCE_INCLUDE_DIRS}")
  target_sources(${target} PRIVATE "${output}")
endfunction()
