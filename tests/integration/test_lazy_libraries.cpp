// FreeType, fontconfig and the barcode drawing library are loaded the first time a font or
// a library-drawn symbol needs them. Here broken stand-ins of them come first on the
// search path: a label of text, lines and printer-drawn barcodes prints without loading
// them, and a call that needs one says which library is missing with its own code.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "test_port_util.h"

using namespace port_test;

namespace {

// The shipping label reads its logo from the examples' folder.
const char* const kExamples = KROM_SOURCE_DIR "/examples";

struct Stubbed {
    TempDir dir;
    std::string err = (dir / "stderr").string();
    std::vector<std::string> env(const char* stub_dir) const {
        return {std::string("LD_LIBRARY_PATH=") + stub_dir, "KROM_STUB_MARK_DIR=" + dir.path().string()};
    }
    bool loaded(const char* name) const { return std::filesystem::exists(dir / name); }
};

TEST(LazyLibraries, AFormOfTextAndBarcodesLoadsNeither) {
    for (const char* stubs : {STUB_FREETYPE_DIR, STUB_BCLW32_DIR}) {
        Stubbed s;
        const std::string file = (s.dir / "form.prn").string();
        EXPECT_EQ(run_with({PRODUCT_FORM_EXE, file}, s.env(stubs), s.err), 0) << read_file(s.err);
        EXPECT_FALSE(read_file(file).empty());
        EXPECT_FALSE(s.loaded("freetype") || s.loaded("bclw32")) << "loaded for a form of text";
    }
}

TEST(LazyLibraries, TrueTypeTextNamesTheMissingFontLibrary) {
    Stubbed s;
    const std::string file = (s.dir / "label.prn").string();
    EXPECT_EQ(run_with({SHIPPING_LABEL_EXE, file}, s.env(STUB_FREETYPE_DIR), s.err, kExamples), 1);
    EXPECT_TRUE(s.loaded("freetype")) << "the stand-in was not the FreeType looked for";
    const std::string err = read_file(s.err);
    EXPECT_NE(err.find("2441"), std::string::npos) << err;
    EXPECT_NE(err.find("libfreetype.so.6 cannot be loaded: install libfreetype6 and libfontconfig1"),
              std::string::npos) << err;
}

TEST(LazyLibraries, ALibraryDrawnSymbolNamesTheMissingDrawingLibrary) {
    Stubbed s;
    const std::string file = (s.dir / "label.prn").string();
    // The shipping label's QR Code is drawn by the library, through the MaxiCode call.
    EXPECT_EQ(run_with({SHIPPING_LABEL_EXE, file}, s.env(STUB_BCLW32_DIR), s.err, kExamples), 1);
    EXPECT_TRUE(s.loaded("bclw32")) << "the stand-in was not the drawing library looked for";
    const std::string err = read_file(s.err);
    EXPECT_NE(err.find("2000"), std::string::npos) << err;
    EXPECT_NE(err.find("libbclw32.so.3 lacks the barcode drawing calls"), std::string::npos) << err;
}

}  // namespace
