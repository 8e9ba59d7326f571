# Tests of the ZRT stream, the transcoder and the decoder (kvq_test is defined in CMakeLists.txt).
