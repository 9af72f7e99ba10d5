# Writes the user documents as an install holds them, so that every link in
# them leads to a file the install holds: a link to a file installed (in the
# documents' folder or near it) is pointed at it, a link to any other file
# becomes its text alone, and an image not installed is left out.
#
#   cmake -DSOURCE_DIR=DIR -DOUTPUT_DIR=DIR -DDOCUMENTS="README.md;doc/page.md"
#         -DINSTALLED="README.md=README.md.gz;LICENSE=copyright" -P cmake/render-docs.cmake
#
# DOCUMENTS are written to OUTPUT_DIR under the same names. INSTALLED maps
# each file of the tree that the install holds to where it is, relative to
# the documents' folder; a document's own entry says where it is itself.
foreach(name SOURCE_DIR OUTPUT_DIR DOCUMENTS INSTALLED)
  if(NOT DEFINED ${name})
    message(FATAL_ERROR "render-docs.cmake: ${name} is not set")
  endif()
endforeach()

# Where each installed file is, below a stand-in for the documents' folder
# deep enough for a path that leaves it.
set(root "/r/1/2/3/4")
function(installed_path source result)
  set(found "")
  foreach(entry IN LISTS INSTALLED)
    string(FIND "${entry}" "=" at)
    string(SUBSTRING "${entry}" 0 ${at} from)
    if(from STREQUAL source)
      math(EXPR at "${at} + 1")
      string(SUBSTRING "${entry}" ${at} -1 to)
      set(found "${root}/${to}")
      cmake_path(NORMAL_PATH found)
    endif()
  endforeach()
  set(${result} "${found}" PARENT_SCOPE)
endfunction()

foreach(document IN LISTS DOCUMENTS)
  installed_path("${document}" document_installed)
  if(NOT document_installed)
    message(FATAL_ERROR "render-docs.cmake: ${document} is not among the installed files")
  endif()
  cmake_path(GET document_installed PARENT_PATH installed_folder)
  cmake_path(GET document PARENT_PATH source_folder)

  file(READ "${SOURCE_DIR}/${document}" text)
  set(rendered "")
  # Each inline link [text](target), or image ![text](target), in turn.
  set(link_regex "(!?)\\[([^]]*)\\]\\(([^)]*)\\)")
  while(text MATCHES "${link_regex}")
    set(link "${CMAKE_MATCH_0}")
    set(image "${CMAKE_MATCH_1}")
    set(label "${CMAKE_MATCH_2}")
    set(target "${CMAKE_MATCH_3}")
    string(FIND "${text}" "${link}" at)
    string(SUBSTRING "${text}" 0 ${at} before)
    string(LENGTH "${link}" length)
    math(EXPR after "${at} + ${length}")
    string(SUBSTRING "${text}" ${after} -1 text)
    string(APPEND rendered "${before}")

    if(target MATCHES "^#" OR target MATCHES "^[a-z]+:")
      string(APPEND rendered "${link}")  # an anchor of the same file, or an address
      continue()
    endif()
    set(anchor "")
    if(target MATCHES "^([^#]*)(#.*)$")
      set(target "${CMAKE_MATCH_1}")
      set(anchor "${CMAKE_MATCH_2}")
    endif()
    if(source_folder)
      set(target "${source_folder}/${target}")
    endif()
    cmake_path(NORMAL_PATH target)
    installed_path("${target}" target_installed)
    if(target_installed)
      cmake_path(RELATIVE_PATH target_installed BASE_DIRECTORY "${installed_folder}" OUTPUT_VARIABLE relative)
      string(APPEND rendered "${image}[${label}](${relative}${anchor})")
    elseif(NOT image)
      string(APPEND rendered "${label}")
    endif()
  endwhile()
  string(APPEND rendered "${text}")
  file(WRITE "${OUTPUT_DIR}/${document}" "${rendered}")
endforeach()
