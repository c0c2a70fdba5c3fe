// A recording wrapper around the barcode drawing library: every call with its arguments,
// passed on to the real drawing, so that tests see both the calls and real pictures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fake_bcl {

struct Call {
    std::string name;             // "CreateBarCodeIndirect", "DrawBarCodeToFile", "DeleteBarCode"
    std::vector<intptr_t> args;   // Create: the 28 values; Draw: the six after the path; Delete: the handle
    std::string path;             // Draw: the file's path
    intptr_t result = 0;
    // Delete: whether the file of the last draw still existed when the symbol was deleted.
    bool picture_present = false;
};

void reset();
std::vector<Call>& calls();
std::vector<std::string> names();

}  // namespace fake_bcl
