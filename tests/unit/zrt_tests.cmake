# Tests of the ZRT stream, the transcoder and the decoder (kvq_test is defined in CMakeLists.txt).

set(KVQ_TEST_LIBS kvq_format)
kvq_test(zrt_format_test unit/zrt_format_test.cpp)
kvq_test(kvq_format_test unit/kvq_format_test.cpp)

set(KVQ_TEST_LIBS kvq_transcode_program)
kvq_test(transcoder_test unit/transcoder_test.cpp)

# Checks the embedded byte tables against the step tables they were written from.
set(KVQ_TEST_LIBS kvq_decoder kvq_compressor)
kvq_test(byte_tables_test unit/byte_tables_test.cpp)

set(KVQ_TEST_LIBS kvq_decode_program)
kvq_test(decoder_test unit/decoder_test.cpp)

# Random streams through both readers, checked against the reference KVQ reader.
set(KVQ_TEST_LIBS kvq_transcoder kvq_decoder)
kvq_test(zrt_robustness_test unit/zrt_robustness_test.cpp)
