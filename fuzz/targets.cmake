# SPDX-License-Identifier: GPL-3.0-or-later
# The fuzz targets: fuzz/fuzz_<name>.cpp each, with a seed folder <name> written by
# make_fuzz_corpus. Shared by fuzz/ (libFuzzer builds) and tests/fuzz_replay/ (seed replays).
set(tavrel_fuzz_targets bank_bytes record_bytes texts def_file encoders bank_writer)
# The editor's hand-over request parser: plain C++, so it builds without Qt. Sources beyond
# the target's own file are listed in tavrel_fuzz_sources_<name>.
list(APPEND tavrel_fuzz_targets shell_open_request)
set(tavrel_fuzz_sources_shell_open_request ${PROJECT_SOURCE_DIR}/app/shell/shell_open_request.cpp)
# The apply document reader of tavrel-cli, with the reader's own source.
list(APPEND tavrel_fuzz_targets apply_document)
set(tavrel_fuzz_sources_apply_document ${PROJECT_SOURCE_DIR}/cli/apply_document.cpp)
