// Compiled only to make the precompiled CLI11 header the programs share.
