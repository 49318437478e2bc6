# The fuzz targets and the sources each is built from (below the source root): the one list that the native
# build, CTest and `make fuzz` use.
set(QR_FUZZ_TARGETS fuzz_base64 fuzz_script_escaping fuzz_file_url fuzz_relay_texts)
set(QR_FUZZ_SOURCES_fuzz_base64 tests/fuzz/FuzzBase64.cpp Src/relay/TextCodecs.cpp)
set(QR_FUZZ_SOURCES_fuzz_script_escaping tests/fuzz/FuzzScriptEscaping.cpp Src/palettes/ScriptEscaping.cpp)
set(QR_FUZZ_SOURCES_fuzz_file_url tests/fuzz/FuzzFileUrl.cpp Src/palettes/FileUrl.cpp)
set(QR_FUZZ_SOURCES_fuzz_relay_texts tests/fuzz/FuzzRelayTexts.cpp Src/relay/HttpTaskEngine.cpp
    Src/relay/RequestText.cpp Src/relay/TextCodecs.cpp)
