# SPDX-License-Identifier: GPL-3.0-or-later
# Include paths per library. Headers are spelled from the repository's root ("model/x.h",
# "app/editor/x.h"), but a library offers only its own folders: for each target the build tree
# holds include/<target>/ with a link to each folder it offers, and that is the target's one
# PUBLIC include path. A source that includes a folder it does not link to fails to compile:
# the model sees only model/, tavrel-cli only cli/, words/ and model/, the editor nothing of the
# shell nor of tavrel-cli.
# Test, fuzz and benchmark programs see the whole repository (PRIVATE, see tests/, fuzz/ and
# bench/).
#   tavrel_offer_headers(<target> <folder>...)
function(tavrel_offer_headers target)
  set(base ${PROJECT_BINARY_DIR}/include/${target})
  foreach(folder ${ARGN})
    get_filename_component(parent ${base}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    # Made again at every configure, so that it follows a source tree that moved.
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${base}/${folder} SYMBOLIC)
  endforeach()
  target_include_directories(${target} PUBLIC ${base})
endfunction()
