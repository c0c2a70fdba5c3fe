// The web page's HTTP API, on a server started in this process on free loopback ports.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "server.h"
#include "store.h"

namespace krompreview::web {
namespace {

using nlohmann::json;

// Binds a socket to port 0 so that the kernel picks a port, reads the choice back with getsockname
// and closes the socket. The number is not reserved once this returns, so the caller should bind
// it soon.
int free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed struct leaves sin_port at 0, which is what asks the kernel for any free port.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    ::close(fd);
    // The port comes back in network byte order, while callers put it into an address string in
    // decimal.
    return ntohs(a.sin_port);
}

// Sends one job to a raw TCP printer, as the library's socket:// target does: connect, write, close.
bool print_raw(int port, const std::string& bytes) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = false;
    // Up to 100 attempts 20 ms apart, so a listener that is not accepting yet gets about two
    // seconds before the job counts as failed.
    for (int i = 0; i < 100 && !ok; ++i) {
        ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        if (!ok) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A short write counts as failure too: a job cut in the middle would otherwise show up later
    // as a puzzling mismatch in a test.
    if (ok) ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    ::close(fd);
    return ok;
}

// A server of the page on a free port, served from a thread for the length of a test.
class Served {
public:
    explicit Served(WebOptions options = {}, bool live = false) {
        // Replaces whatever address the caller set. Port 0 lets bind() choose, and the chosen port
        // is what the tests read from `port`.
        options.http = "127.0.0.1:0";
        if (live) {
            // The raw port is fixed here instead of being left to the server because print_raw
            // needs its number.
            raw_port = free_port();
            options.listen = "127.0.0.1:" + std::to_string(raw_port);
        }
        server_ = std::make_unique<WebServer>(std::move(options));
        std::string error;
        // Binding happens on the test's thread, before the serving thread exists, so that the port
        // is known when the client is made and a bind error is reported with its text.
        port = server_->bind(error);
        EXPECT_GT(port, 0) << error;
        // The thread captures `this` and run() holds a reference to stop_, so this object must
        // stay in place and outlive the thread. The destructor's join ensures that.
        thread_ = std::thread([this] { server_->run(stop_); });
        client = std::make_unique<httplib::Client>("127.0.0.1", port);
        // Long enough for the heavy streams of the bounds test, whose answer may come only after
        // much rendering.
        client->set_read_timeout(60, 0);
    }
    // The order matters: drop the client, raise the flag, wake the server, then join. Only after
    // the join may server_ and stop_ be destroyed, and a std::thread destroyed while still
    // joinable ends the whole process.
    ~Served() {
        client.reset();   // an idle keep-alive connection would hold a worker until it times out
        stop_ = true;
        server_->stop();
        thread_.join();
    }

    // The result holds no response when the exchange itself failed, which is why tests assert on
    // it before they look at the status or the body.
    httplib::Result post(const std::string& path, const std::string& body) {
        return client->Post(path.c_str(), body, "application/octet-stream");
    }

    int port = 0;
    // Stays 0 unless the server was made with `live`.
    int raw_port = 0;
    std::unique_ptr<httplib::Client> client;

private:
    std::atomic<bool> stop_{false};
    std::unique_ptr<WebServer> server_;
    std::thread thread_;
};

// The fields of a PNG header that the tests compare. All zeros means the bytes were not a PNG, so
// a size check then fails by itself.
struct PngSize {
    std::uint32_t width = 0, height = 0;
    int depth = 0;
};

PngSize png_size(const std::string& png) {
    // Reads a big-endian 32-bit number. Each byte goes through unsigned char first, because a
    // plain char may be signed and a byte such as 0x90 would then fill the upper bits. Example: 00
    // 00 01 90 gives 256 + 144 = 400.
    auto be32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(png[at])) << 24 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(png[at + 1])) << 16 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(png[at + 2])) << 8 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(png[at + 3]));
    };
    // A PNG opens with an 8-byte signature, then the IHDR chunk: 4 bytes of length, 4 of type, 13
    // of data and 4 of checksum, 33 in all. The size check comes first so that the fixed offsets
    // read afterwards are inside the string.
    if (png.size() < 33 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || png.compare(12, 4, "IHDR") != 0) return {};
    // IHDR data starts at byte 16: width at 16, height at 20, bit depth at 24.
    return {be32(16), be32(20), static_cast<unsigned char>(png[24])};
}

// One format 400 dots wide and 300 high, printed twice by P2. Tests rely on it giving two labels
// of 400 x 300 and no messages.
const std::string kTwoLabels =
    "N\r\nq400\r\nQ300,24\r\nA50,50,0,3,1,1,N,\"Hello\"\r\nX10,10,2,390,290\r\nP2\r\n";

// The stream sets its size in dots, so the picture must stay 400 x 300 at both resolutions while
// the reported dpi follows the query.
TEST(WebRender, AnswersEachLabelWithItsSummaryAndAPngOfItsSize) {
    Served s;
    for (int dpi : {203, 300}) {
        auto res = s.post("/render?dpi=" + std::to_string(dpi), kTwoLabels);
        ASSERT_TRUE(res);
        ASSERT_EQ(res->status, 200) << res->body;
        EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
        const json j = json::parse(res->body);
        EXPECT_EQ(j["dpi"], dpi);
        EXPECT_TRUE(j["error"].is_null());
        EXPECT_TRUE(j["messages"].empty()) << j["messages"].dump();
        ASSERT_EQ(j["labels"].size(), 2u);
        for (const auto& l : j["labels"]) {
            EXPECT_EQ(l["width"], 400);
            EXPECT_EQ(l["height"], 300);
            EXPECT_EQ(l["dpi"], dpi);
            EXPECT_FALSE(l["summary"].get<std::string>().empty());
            // The JSON carries only a URL. The picture is fetched by a second request, so this
            // also checks that the label was stored under the number in that URL.
            auto png = s.client->Get(l["png"].get<std::string>().c_str());
            ASSERT_TRUE(png);
            ASSERT_EQ(png->status, 200);
            EXPECT_EQ(png->get_header_value("Content-Type"), "image/png");
            const PngSize size = png_size(png->body);
            EXPECT_EQ(size.width, 400u);
            EXPECT_EQ(size.height, 300u);
            // One bit per pixel: the labels are pure black and white.
            EXPECT_EQ(size.depth, 1);
            EXPECT_EQ(l["png_bytes"], png->body.size());
        }
    }
}

TEST(WebRender, MalformedStreamsAnswerWithMessagesOnTheSameConnection) {
    Served s;
    // With keep-alive the cases share a connection as long as the server leaves it open, so a bad
    // stream that upset the connection would disturb the next case.
    s.client->set_keep_alive(true);
    struct Case {
        const char* name;
        std::string stream;
        std::uint32_t line;   // of the first message; 0: no message expected
    };
    const Case cases[] = {
        {"unknown command", "N\r\nq400\r\nWHAT IS THIS\r\nP1\r\n", 3},
        {"unterminated quote", "N\r\nA10,10,0,3,1,1,N,\"open\r\nP1\r\n", 2},
        {"truncated graphic", "N\r\nGM\"LOGO\",5000\n\x0a\x05\x01", 2},
        {"2 GB graphic length", "N\r\nGM\"BIG\",2147483648\nxyz\r\nP1\r\n", 2},
        {"binary noise", std::string("\x00\xff\x1b\x80\r\n\x00\x00P\r\n", 11), 1},
        {"empty body", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto res = s.post("/render", c.stream);

        ASSERT_TRUE(res) << "the connection was dropped";
        ASSERT_EQ(res->status, 200) << res->body;
        const json j = json::parse(res->body);
        if (c.line == 0) {
            EXPECT_TRUE(j["messages"].empty());
            // Nothing more to check: with no messages there is no first one to index.
            continue;
        }
        ASSERT_FALSE(j["messages"].empty());
        const auto& m = j["messages"][0];
        EXPECT_EQ(m["line"], c.line);
        EXPECT_FALSE(m["text"].get<std::string>().empty());
        // The offset is inside the line it names: the page selects that line from it.
        const auto offset = m["offset"].get<std::size_t>();
        std::uint32_t line = 1;
        for (std::size_t i = 0; i < offset && i < c.stream.size(); ++i) line += c.stream[i] == '\n';
        EXPECT_EQ(line, c.line);
    }
    // A good stream after all the bad ones must still give both labels, so nothing of a failed
    // parse may carry over to the next request.
    auto again = s.post("/render", kTwoLabels);
    ASSERT_TRUE(again);
    EXPECT_EQ(json::parse(again->body)["labels"].size(), 2u);
}

TEST(WebRender, TakesTheStreamWhateverTheBodyClaimsToBe) {
    Served s;
    // curl --data-binary calls its body a form; the stream is still the bytes as they are.
    std::string long_stream;
    for (int i = 0; i < 4000; ++i) long_stream += "N\r\n";
    // After 12,000 bytes of N lines comes text that looks like a form field. If the body were
    // parsed as a form, dpi would become 300; the checks expect the default 203 and a byte count
    // equal to the whole body.
    long_stream += "dpi=300&" + kTwoLabels;
    auto form = s.client->Post("/render", long_stream, "application/x-www-form-urlencoded");
    ASSERT_TRUE(form);
    ASSERT_EQ(form->status, 200) << form->body;
    json j = json::parse(form->body);
    EXPECT_EQ(j["dpi"], 203);
    EXPECT_EQ(j["bytes"], long_stream.size());
    EXPECT_EQ(j["labels"].size(), 2u);

    // curl -F stream=@label.prn: the file's bytes.
    httplib::MultipartFormDataItems items = {{"note", "ignored", "", ""}, {"stream", kTwoLabels, "label.prn", "application/octet-stream"}};
    // In a multipart upload the dpi comes from the query and the stream from the part of that
    // name. The byte count proves that neither the other part nor the multipart framing reached
    // the renderer.
    auto upload = s.client->Post("/render?dpi=300", items);
    ASSERT_TRUE(upload);
    ASSERT_EQ(upload->status, 200) << upload->body;
    j = json::parse(upload->body);
    EXPECT_EQ(j["dpi"], 300);
    EXPECT_EQ(j["bytes"], kTwoLabels.size());
    EXPECT_EQ(j["labels"].size(), 2u);
}

TEST(WebRender, RefusesBadRequests) {
    Served s;
    auto dpi = s.post("/render?dpi=250", kTwoLabels);
    ASSERT_TRUE(dpi);
    EXPECT_EQ(dpi->status, 400);
    // The message must name the accepted values, so that the user can correct the request from it.
    EXPECT_NE(json::parse(dpi->body)["error"].get<std::string>().find("152, 203, 300 or 600"), std::string::npos);

    // One byte above 64 MB.
    const std::string big((64u << 20) + 1, 'N');
    auto res = s.post("/render", big);
    // The refusal has to arrive as an answer; a connection dropped in the middle of the upload
    // would fail here.
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 413);
    EXPECT_NE(json::parse(res->body)["error"].get<std::string>().find("64 MB"), std::string::npos);

    // The first two paths match no route. The last two have a valid form, but a fresh server has
    // no label 999 and, without a live printer, no job 1.
    for (const char* path : {"/etc/passwd", "/../../etc/passwd", "/render/999.png", "/jobs/1/stream"}) {
        auto r = s.client->Get(path);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 404) << path;
    }
}

TEST(WebRender, StopsAtItsBoundsWithAnError) {
    std::string many;
    // Each label is 812 x 1218 dots, about 124 KB even at one bit per dot. Forty of them come to
    // nearly 5 MB, which passes both the 10-label bound and the 1 MB memory bound.
    for (int i = 0; i < 40; ++i) many += "N\r\nq812\r\nQ1218,24\r\nA50,50,0,3,1,1,N,\"Label\"\r\nP1\r\n";
    std::string endless;
    for (int i = 0; i < 20000; ++i) endless += "N\r\nq812\r\nQ1218,24\r\nA50,50,0,5,2,2,N,\"SLOW SLOW\"\r\nP1\r\n";

    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*tune)(Limits&);
        const std::string* stream;
        const char* error;
    };
    // Each case tightens one limit. The time case also raises the other two, to about a million
    // labels and 1 TB, so that the 50 ms budget is what ends its 20,000 labels.
    const Case cases[] = {
        {"labels", [](Limits& l) { l.max_labels = 10; }, &many, "more than 10 labels"},
        {"memory", [](Limits& l) { l.max_render_bytes = 1u << 20; }, &many, "MB of image memory"},
        {"time", [](Limits& l) { l.time_budget = std::chrono::milliseconds(50); l.max_labels = 1u << 20;
                                 l.max_render_bytes = std::size_t(1) << 40; }, &endless, "ms"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WebOptions o;
        c.tune(o.limits);
        // Limits are handed over when the server is constructed, so each case starts a server of
        // its own.
        Served s(o);
        const auto start = std::chrono::steady_clock::now();
        auto res = s.post("/render", *c.stream);
        ASSERT_TRUE(res);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30)) << "the bound did not stop it";
        EXPECT_EQ(res->status, 422);
        const json j = json::parse(res->body);
        EXPECT_NE(j["error"].get<std::string>().find(c.error), std::string::npos) << j["error"];
        // The answer must hold fewer labels than the stream prints, 40 or 20,000, which shows that
        // the rendering was really cut short.
        EXPECT_LT(j["labels"].size(), c.stream == &many ? 40u : 20000u);
    }
}

TEST(WebRender, KeepsOnlyTheNewestPictures) {
    WebOptions o;
    // Two entries are exactly one render of kTwoLabels, so the second render pushes out both
    // pictures of the first.
    o.limits.render_store_labels = 2;
    Served s(o);
    const json first = json::parse(s.post("/render", kTwoLabels)->body);
    const json second = json::parse(s.post("/render", kTwoLabels)->body);
    ASSERT_EQ(first["labels"].size(), 2u);
    ASSERT_EQ(second["labels"].size(), 2u);
    EXPECT_EQ(s.client->Get(first["labels"][0]["png"].get<std::string>().c_str())->status, 404);
    EXPECT_EQ(s.client->Get(second["labels"][1]["png"].get<std::string>().c_str())->status, 200);
}

TEST(WebStore, DropsTheOldestFirst) {
    BoundedStore<int> store(3, 100);
    std::vector<std::uint64_t> ids;
    // Five items of 10 bytes go into room for three entries. The entry limit drops the first two,
    // leaving numbers 3, 4 and 5 with 30 bytes in use.
    for (int i = 0; i < 5; ++i) ids.push_back(store.add(std::make_shared<int>(i), 10));
    EXPECT_EQ(store.get(ids[0]), nullptr);
    EXPECT_EQ(store.get(ids[1]), nullptr);
    EXPECT_EQ(*store.get(ids[4]), 4);
    EXPECT_EQ(store.since(0).size(), 3u);

    // 30 + 90 is over 100, so the oldest goes; 20 + 90 is still over, so the next goes; 10 + 90 is
    // exactly 100 and fits. A total equal to the limit is allowed.
    const auto big = store.add(std::make_shared<int>(5), 90);   // drops the two oldest of the three
    EXPECT_EQ(store.since(0).size(), 2u);
    EXPECT_EQ(*store.get(big), 5);
    EXPECT_EQ(store.add(std::make_shared<int>(6), 101), 0u);     // larger than the store itself
    // The refused item must not have cost a stored one: add() checks the item's own size before it
    // starts to drop entries.
    EXPECT_EQ(*store.get(big), 5);
}

TEST(WebPage, IsServedWithAStrictPolicyToLocalNamesOnly) {
    Served s;
    auto page = s.client->Get("/");
    ASSERT_TRUE(page);
    ASSERT_EQ(page->status, 200);
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
    const auto csp = page->get_header_value("Content-Security-Policy");
    for (const char* part : {"default-src 'none'", "script-src 'self'", "style-src 'self'", "connect-src 'self'"})
        EXPECT_NE(csp.find(part), std::string::npos) << part;
    // Rules out keywords such as 'unsafe-inline' and 'unsafe-eval' in any directive.
    EXPECT_EQ(csp.find("unsafe"), std::string::npos);
    // No directive may name an http or https origin, so the page loads nothing from another host.
    EXPECT_EQ(csp.find("http"), std::string::npos);
    // Every script is a file of this server, none inline.
    for (std::size_t at = page->body.find("<script"); at != std::string::npos; at = page->body.find("<script", at + 1))
        EXPECT_EQ(page->body.compare(at, 20, "<script src=\"/app.js"), 0);
    for (const char* asset : {"/app.js", "/style.css", "/example.prn", "/info"}) {
        auto r = s.client->Get(asset);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200) << asset;
        EXPECT_FALSE(r->body.empty()) << asset;
    }

    // A page of another site whose name was made to point at 127.0.0.1 is not answered.
    auto foreign = s.client->Get("/labels", {{"Host", "printer.attacker.example:" + std::to_string(s.port)}});
    // Both requests reach the same address and port; only the Host header differs, so the 403 here
    // and the 200 below come from the name alone.
    ASSERT_TRUE(foreign);
    EXPECT_EQ(foreign->status, 403);
    auto local = s.client->Get("/labels", {{"Host", "localhost:" + std::to_string(s.port)}});
    ASSERT_TRUE(local);
    EXPECT_EQ(local->status, 200);
}

TEST(WebPage, TheExampleRendersItsThreeShippingLabels) {
    Served s;
    auto example = s.client->Get("/example.prn");
    ASSERT_TRUE(example);
    auto res = s.post("/render?dpi=203", example->body);
    ASSERT_TRUE(res);
    const json j = json::parse(res->body);
    EXPECT_TRUE(j["messages"].empty()) << j["messages"].dump();
    ASSERT_EQ(j["labels"].size(), 3u);
    // A 4 x 6 inch label at 203 dpi: 4 x 203 = 812 and 6 x 203 = 1218.
    EXPECT_EQ(j["labels"][0]["width"], 812);
    EXPECT_EQ(j["labels"][0]["height"], 1218);
}

TEST(WebLive, JobsPrintedToTheRawPortAreListedAndStreamed) {
    Served s({}, true);
    // The event stream is open before the job comes, as on a page that is already showing.
    std::string events;
    // The request blocks for as long as its receiver returns true, so it needs its own thread.
    // That thread alone writes `events`, and the test reads it only after the join, so no lock is
    // needed.
    std::thread listener([&] {
        httplib::Client c("127.0.0.1", s.port);
        c.set_read_timeout(20, 0);
        c.Get("/events", [&](const char* data, std::size_t n) {
            events.append(data, n);
            // Keeps reading until a job event has arrived together with the blank line that ends
            // it, since one event may come split over several chunks. Returning false then cancels
            // the request, which would otherwise stay open.
            return events.find("event: job") == std::string::npos || events.find("\n\n", events.find("event: job")) == std::string::npos;
        });
    });
    const std::string job = "N\r\nq600\r\nQ400,24\r\nA20,20,0,4,1,1,N,\"LIVE\"\r\nP1\r\n";
    ASSERT_TRUE(print_raw(s.raw_port, job));
    listener.join();
    const auto data = events.find("data: ");
    ASSERT_NE(data, std::string::npos) << events;
    // Skips the 6 characters of "data: " and reads to the end of that line, so the server must
    // send an event's JSON on a single line.
    const json event = json::parse(events.substr(data + 6, events.find('\n', data) - data - 6));
    EXPECT_EQ(event["labels"].size(), 1u);
    // rfind with position 0 tests for a prefix, so the peer may carry more after the address, such
    // as a port.
    EXPECT_EQ(event["peer"].get<std::string>().rfind("127.0.0.1", 0), 0u) << event["peer"];

    // Read once, without retrying: a job must already be listed when its event goes out, because a
    // page may ask for it as soon as the event arrives.
    auto labels = json::parse(s.client->Get("/labels")->body)["labels"];
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(labels[0]["width"], 600);
    EXPECT_EQ(labels[0]["job"], event["id"]);
    auto png = s.client->Get(labels[0]["png"].get<std::string>().c_str());
    ASSERT_EQ(png->status, 200);
    EXPECT_EQ(png_size(png->body).height, 400u);
    // The job's bytes come back unchanged, to be opened in the editor.
    EXPECT_EQ(s.client->Get(event["stream"].get<std::string>().c_str())->body, job);
}

TEST(WebAddress, SplitsHostAndPort) {
    struct Case {
        const char* text;
        bool ok;
        const char* host;
        int port;
    };
    const Case cases[] = {
        {"127.0.0.1:8080", true, "127.0.0.1", 8080}, {"8080", true, "127.0.0.1", 8080},
        {":9100", true, "127.0.0.1", 9100},          {"[::1]:80", true, "::1", 80},
        {"0.0.0.0:0", true, "0.0.0.0", 0},           {"host:65536", false, "", 0},
        {"host:", false, "", 0},                     {"::1:80", false, "", 0},
        {"host:80x", false, "", 0},
    };
    for (const auto& c : cases) {
        std::string host;
        int port = -1;
        EXPECT_EQ(split_host_port(c.text, host, port), c.ok) << c.text;
        // The outputs are compared only on success; this test promises nothing about their content
        // after a false.
        if (c.ok) {
            EXPECT_EQ(host, c.host) << c.text;
            EXPECT_EQ(port, c.port) << c.text;
        }
    }
}


// POST /render answers with what Accept asks for: the JSON, one label's PNG, or the PDF of all.
TEST(WebApi, AnswersWithThePictureAcceptAsksFor) {
    Served s;
    auto post = [&](const std::string& path, const char* accept) {
        return s.client->Post(path.c_str(), {{"Accept", accept}}, kTwoLabels, "application/octet-stream");
    };
    auto png = post("/render", "image/png");
    ASSERT_TRUE(png);
    EXPECT_EQ(png->status, 200);
    EXPECT_EQ(png->get_header_value("Content-Type"), "image/png");
    EXPECT_EQ(png_size(png->body).width, 400u);
    EXPECT_EQ(png_size(png->body).height, 300u);
    // Labels count from 1. Number 2 exists, 3 is a valid number with no label behind it and gives
    // 404, and 0 can never be a label and gives 400.
    EXPECT_EQ(post("/render?label=2", "image/png")->status, 200);
    EXPECT_EQ(post("/render?label=3", "image/png")->status, 404);
    EXPECT_EQ(post("/render?label=0", "image/png")->status, 400);

    auto pdf = post("/render", "application/pdf");
    ASSERT_TRUE(pdf);
    EXPECT_EQ(pdf->status, 200);
    EXPECT_EQ(pdf->get_header_value("Content-Type"), "application/pdf");
    EXPECT_EQ(pdf->body.rfind("%PDF-", 0), 0u);
    // two pages, each 400 x 300 dots at 203 dpi in points
    std::size_t pages = 0;
    // Counts page objects by the text after the name, a newline here and a space in the next loop.
    // Including that character keeps "/Type /Pages", the page tree, out of the count.
    for (std::size_t at = 0; (at = pdf->body.find("/Type /Page\n", at)) != std::string::npos; ++at) ++pages;
    for (std::size_t at = 0; (at = pdf->body.find("/Type /Page ", at)) != std::string::npos; ++at) ++pages;
    EXPECT_EQ(pages, 2u);

    // JSON by default, and when it is asked for first or with the higher q
    for (const char* accept : {"*/*", "application/json", "image/png;q=0.5, application/json", "text/html"}) {
        // An entry without q counts as 1, so JSON wins over image/png at 0.5. A type the endpoint
        // does not offer, text/html, falls back to JSON and is not refused.
        auto j = post("/render", accept);
        ASSERT_TRUE(j);
        EXPECT_EQ(j->get_header_value("Content-Type"), "application/json") << accept;
        EXPECT_EQ(json::parse(j->body)["labels"].size(), 2u) << accept;
    }
}

TEST(WebApi, DpiSizeAndTurnApply) {
    Served s;
    // Sets neither q nor Q, so the size must come from the request or the default. Its lines end
    // in a bare newline, unlike the other streams here.
    const std::string no_size = "N\nA10,10,0,3,1,1,N,\"Hi\"\nP1\n";
    struct Case {
        const char* query;
        int width, height, dpi;
    };
    // Without a size the label is 4 x 6 inches, so it grows with the dpi: 4 x 600 = 2400 by 6 x
    // 600 = 3600. Inches use the request's dpi, 2 x 203 = 406 and 1.5 x 300 = 450, while a bare
    // number or "dots" is taken as it is. A turn by 90 or 270 swaps 200 x 100 into 100 x 200; 180
    // keeps it.
    const Case cases[] = {
        {"", 812, 1218, 203},
        {"?dpi=600", 2400, 3600, 600},
        {"?dpi=152", 608, 912, 152},
        {"?width=2in&length=100", 406, 100, 203},
        {"?width=300dots&length=1.5in&dpi=300", 300, 450, 300},
        {"?width=200&length=100&rotate=90", 100, 200, 203},
        {"?width=200&length=100&rotate=270", 100, 200, 203},
        {"?width=200&length=100&rotate=180", 200, 100, 203},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        auto res = s.client->Post((std::string("/render") + c.query).c_str(), {{"Accept", "image/png"}}, no_size,
                                  "application/octet-stream");
        ASSERT_TRUE(res);
        ASSERT_EQ(res->status, 200) << res->body;
        EXPECT_EQ(png_size(res->body).width, static_cast<std::uint32_t>(c.width));
        EXPECT_EQ(png_size(res->body).height, static_cast<std::uint32_t>(c.height));
        // The same query is sent again for JSON, because the dpi is reported there and png_size
        // does not read it from the picture.
        const json j = json::parse(s.post(std::string("/render") + c.query, no_size)->body);
        EXPECT_EQ(j["labels"][0]["dpi"], c.dpi);
    }
    // a stream's own q and Q win over the request's size
    EXPECT_EQ(json::parse(s.post("/render?width=100&length=100", kTwoLabels)->body)["labels"][0]["width"], 400);
    // Sizes must be positive and use a known unit, and the angle must be one of the four quarter
    // turns. A parameter that is present but empty is an error, not a request for the default.
    for (const char* bad : {"?dpi=250", "?width=0", "?width=-4", "?width=4cm", "?length=1e9", "?rotate=45", "?rotate="}) {
        auto res = s.post(std::string("/render") + bad, no_size);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 400) << bad;
    }
}

TEST(WebApi, WrongMethodsAreRefusedWithAllow) {
    Served s;
    auto get = s.client->Get("/render");
    ASSERT_TRUE(get);
    EXPECT_EQ(get->status, 405);
    EXPECT_EQ(get->get_header_value("Allow"), "POST");
    // /render/1.png is refused for its method although no label is stored yet, so the method is
    // judged before the number is looked up.
    for (const char* path : {"/", "/info", "/jobs", "/render/1.png"}) {
        auto res = s.client->Post(path, "x", "text/plain");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 405) << path;
        EXPECT_EQ(res->get_header_value("Allow"), "GET, HEAD") << path;
    }
    auto del = s.client->Delete("/info");
    ASSERT_TRUE(del);
    EXPECT_EQ(del->status, 405);
    // 405 is kept for known paths; an unknown one answers 404 to a POST as well.
    EXPECT_EQ(s.client->Post("/nothing", "x", "text/plain")->status, 404);
}

// A second server on a port in use fails, and says why; the first keeps every connection.
TEST(WebAddress, ASecondServerOnThePortIsRefused) {
    Served first;
    WebOptions o;
    o.http = "127.0.0.1:" + std::to_string(first.port);
    WebServer second(o);
    std::string error;
    // Only bind() is called on this server and it is never run, so destroying it in that state has
    // to work too.
    EXPECT_EQ(second.bind(error), -1);
    EXPECT_NE(error.find("Address already in use"), std::string::npos) << error;

    // a busy raw port is refused the same way before the page is bound
    WebOptions live;
    // Port 0 cannot clash, so a failure of this server can only come from the raw address.
    live.http = "127.0.0.1:0";
    live.listen = "127.0.0.1:" + std::to_string(first.port);
    WebServer third(live);
    EXPECT_EQ(third.bind(error), -1);
    EXPECT_NE(error.find("Address already in use"), std::string::npos) << error;
}

// Offsets and lines of a live job's messages count from the job, not from the listener's start.
TEST(WebLive, AJobsMessagesCountFromTheJob) {
    Served s({}, true);
    ASSERT_TRUE(print_raw(s.raw_port, "N\r\nq600\r\nQ400,24\r\nP1\r\n"));
    // Gives the first job time to be taken before the second arrives, so that the newest-first
    // list has the second job at index 0.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    ASSERT_TRUE(print_raw(s.raw_port, "N\r\nWHAT\r\nP1\r\n"));
    json jobs;
    // A job is listed some time after its bytes were sent, so this polls every 50 ms for up to
    // about five seconds.
    for (int i = 0; i < 100; ++i) {
        jobs = json::parse(s.client->Get("/jobs")->body)["jobs"];
        if (jobs.size() == 2) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(jobs.size(), 2u);
    const json& messages = jobs[0]["messages"];
    ASSERT_EQ(messages.size(), 1u) << jobs.dump();
    EXPECT_EQ(messages[0]["offset"], 3);
    EXPECT_EQ(messages[0]["line"], 2);
}


// A client that trickles its request is cut at the deadline of its headers or of its body,
// not kept for as long as it sends a byte now and then; headers past their cap are refused.
TEST(WebConnections, SlowRequestsMeetTheirDeadlinesAndHeadersTheirCap) {
    WebOptions o;
    // Both deadlines are far longer than the 100 ms between trickled bytes, so a timer restarted
    // by each byte would never expire and the test would notice.
    o.connections.header_deadline = std::chrono::milliseconds(800);
    o.connections.body_deadline = std::chrono::milliseconds(800);
    Served s(o);
    struct Case {
        const char* name;
        std::string head;   // sent at once
        char trickle;       // then a byte every 100 ms
        const char* answer;
    };
    // The first request never sends the blank line that ends its headers. The second finishes them
    // and promises 1000 bytes of body, which at one byte per 100 ms would take 100 seconds.
    const Case cases[] = {
        {"headers", "GET /info HTTP/1.1\r\nHost: localhost\r\n", 'X', "HTTP/1.1 408"},
        {"body", "POST /render HTTP/1.1\r\nHost: localhost\r\nContent-Length: 1000\r\n\r\n", 'N', "HTTP/1.1 408"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A raw socket, because the HTTP client offers no way to send half a request and then
        // trickle the rest.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(s.port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        // MSG_NOSIGNAL makes a send on a closed connection return an error; otherwise SIGPIPE
        // would end the whole test program.
        ASSERT_EQ(::send(fd, c.head.data(), c.head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(c.head.size()));
        const auto start = std::chrono::steady_clock::now();
        std::string answer;
        while (std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
            if (::send(fd, &c.trickle, 1, MSG_NOSIGNAL) != 1) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            char buf[256];
            // Does not wait, so the trickle continues while there is nothing to read. A result of
            // -1 then means no answer yet, and 0 means that the server closed the connection.
            const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n > 0) answer.append(buf, static_cast<std::size_t>(n));
            if (n == 0 || !answer.empty()) break;
        }
        ::close(fd);
        // Leaves ample room above the 800 ms deadline for a slow machine, yet stays below the
        // loop's own 5 second limit, so running into that limit fails the test.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3)) << "still reading after 3 s";
        EXPECT_EQ(answer.rfind(c.answer, 0), 0u) << answer;
    }

    // 64 KB of headers in all, however short each line
    httplib::Headers many;
    // Each line is about 46 bytes, so 2000 of them are some 93,000 bytes, above 65,536. The 200
    // lines sent further down are about 9,000 bytes and must pass.
    for (int i = 0; i < 2000; ++i) many.emplace("X-Filler-" + std::to_string(i), std::string(30, 'a'));
    auto res = s.client->Get("/info", many);
    // The server may refuse while the client is still sending, so a broken connection without a
    // response is accepted as well as a 431.
    EXPECT_TRUE(!res || res->status == 431) << (res ? res->status : 0);
    httplib::Headers some;
    for (int i = 0; i < 200; ++i) some.emplace("X-Filler-" + std::to_string(i), std::string(30, 'a'));
    // A new client, because the refused request may have left the old connection closed.
    httplib::Client fresh("127.0.0.1", s.port);
    auto ok = fresh.Get("/info", some);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status, 200);
}

}  // namespace
}  // namespace krompreview::web
