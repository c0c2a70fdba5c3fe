// What one print line may cost: labels handed on one at a time, a sink that says no, and the
// time budget between the copies of one P.
#include <chrono>
#include <thread>

#include "preview_support.h"

namespace {

const std::uint8_t* bytes(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

TEST(Bounds, EachLabelIsHandedOnAsItIsMadeAndTheSinkCanStop) {
    const std::string stream = "q8\nQ8,0\nN\nP1,3000000\nN\nP1\n";
    krompreview::Printer printer;
    std::size_t taken = 0;
    printer.feed(bytes(stream), stream.size(), [&](krompreview::Label&& l) {
        EXPECT_EQ(l.width, 8);
        return ++taken < 1000;
    });
    // the refusal stops the print line there and the rest of the input
    EXPECT_EQ(taken, 1000u);
    EXPECT_TRUE(printer.take_messages().empty());
    // the next feed() starts afresh
    const std::string more = "N\nP2\n";
    printer.feed(bytes(more), more.size(), [&](krompreview::Label&&) { return ++taken, true; });
    EXPECT_EQ(taken, 1002u);
}

TEST(Bounds, TheTimeBudgetStopsTheCopiesOfOnePrintLine) {
    krompreview::Options options;
    options.time_budget = std::chrono::milliseconds(50);
    krompreview::Printer printer(options);
    // each copy costs the taker a millisecond (a PNG, a file): 4,000 of them would take seconds
    const std::string stream = "N\nq812\nQ1218,0\nA10,10,0,5,2,2,N,\"COPY\"\nP1,4000\n";
    std::size_t taken = 0;
    const auto start = std::chrono::steady_clock::now();
    printer.feed(bytes(stream), stream.size(), [&](krompreview::Label&&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return ++taken, true;
    });
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_LT(taken, 4000u);
    const auto messages = printer.take_messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_NE(messages.back().text.find("time budget"), std::string::npos) << messages.back().text;
}

}  // namespace
