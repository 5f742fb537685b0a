# The fuzz targets: fuzz/fuzz_<name>.cpp each, with a seed folder <name> written by
# make_fuzz_corpus. Shared by fuzz/ (libFuzzer builds) and tests/fuzz_replay/ (seed replays).
set(tavrel_fuzz_targets bank_bytes record_bytes texts def_file encoders)
