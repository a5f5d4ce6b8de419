// The core library's tests build attribute databases with the formats
// library's fixture writer, which this library's test executable does not
// otherwise link; compiling it here makes it part of tarvo2_core_testing.
#include "lib/tarvo2-formats/testing/attrib_writer.cpp"
