// The stream's parts that need no screen: its parameters, and the viewer
// loop over real sockets fed with frames of the test's own.
#include "cmlib/sockets/connection.h"
#include "kzsvc/services/remote/stream/stream_part.h"
#include "kzsvc/services/remote/stream/stream_request.h"
#include "kzsvc/services/remote/stream/tests/stream_client.h"
#include "kzsvc/services/remote/stream/viewer_loop.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <atomic>
#include <cstring>
#include <optional>
#include <thread>

namespace {

using namespace kzsvc;
using namespace std::chrono_literals;

struct RequestCase {
    const char* url;
    const char* query;
    int fps, quality;
    double zoom;
    int gray;
};

TEST(StreamRequest, ReadsRateAndQualityBesidesTheScreenshotsParameters) {
    const RequestCase cases[] = {
        {"stream", "", 15, 75, 1.0, 0},
        {"stream;fps30;quality60;zoom0.5;gray1;", "", 30, 60, 0.5, 1},
        {"stream;fps30;", "fps=5&quality=90", 5, 90, 1.0, 0},
        {"stream;fps0;quality0;", "", 15, 75, 1.0, 0},
        {"stream;fps1000;quality500;", "", 60, 100, 1.0, 0},
        {"stream;fps-3;quality-1;", "", 1, 1, 1.0, 0},
        {"stream;fpsx;", "fps=nan", 15, 75, 1.0, 0},
        {"stream;fps7.6;", "", 8, 75, 1.0, 0},
    };
    for (const RequestCase& c : cases) {
        SCOPED_TRACE(std::string(c.url) + "?" + c.query);
        const stream_request r = ReadStreamRequest(c.url, c.query);
        EXPECT_EQ(r.fps, c.fps);
        EXPECT_EQ(r.quality, c.quality);
        EXPECT_EQ(r.picture.zoom, c.zoom);
        EXPECT_EQ(r.picture.gray, c.gray);
    }
    EXPECT_EQ(ReadStreamRequest("stream;fps30;").Key(), ReadStreamRequest("stream", "fps=30").Key());
    EXPECT_NE(ReadStreamRequest("stream;fps30;").Key(), ReadStreamRequest("stream;fps30;gray1;").Key());
    EXPECT_NE(ReadStreamRequest("stream;quality50;").Key(), ReadStreamRequest("stream").Key());
}

TEST(StreamRequest, IsTheStreamsPathAloneOrWithParameters) {
    EXPECT_TRUE(IsStreamPath("stream"));
    EXPECT_TRUE(IsStreamPath("stream;fps30;"));
    EXPECT_FALSE(IsStreamPath("streams.html"));
    EXPECT_FALSE(IsStreamPath("screenshot"));
    EXPECT_FALSE(IsStreamPath(""));
}

// A frame whose JPEG bytes start with its sequence number.
std::shared_ptr<const stream_frame> Frame(uint64_t sequence, size_t bytes) {
    auto frame = std::make_shared<stream_frame>();
    frame->sequence = sequence;
    frame->jpegBytes = bytes;
    std::string jpeg(bytes, char(sequence));
    std::memcpy(jpeg.data(), &sequence, sizeof sequence);
    frame->part = StreamPartHeader(bytes) + jpeg;
    return frame;
}

uint64_t SequenceOf(const std::string& jpeg) {
    uint64_t sequence = 0;
    if (jpeg.size() >= sizeof sequence) std::memcpy(&sequence, jpeg.data(), sizeof sequence);
    return sequence;
}

TEST(StreamPart, HeadAndPartsAreMadeByTheResponseBuilder) {
    const std::string head = StreamAnswerHead("test");
    ASSERT_TRUE(head.starts_with("HTTP/1.1 200 OK\r\n")) << head;
    EXPECT_TRUE(head.ends_with("\r\n\r\n")) << head;
    for (const char* field :
         {"\r\nDate: ", "\r\nServer: test\r\n",
          "\r\nContent-Type: multipart/x-mixed-replace; boundary=glasspane-frame\r\n", "\r\nConnection: close\r\n"})
        EXPECT_NE(head.find(field), std::string::npos) << field << " in " << head;
    EXPECT_EQ(StreamAnswerHead("test\r\nSet-Cookie: x"), "") << "a name that would add a field is refused";
    EXPECT_EQ(StreamPartHeader(1234),
              "\r\n--glasspane-frame\r\nContent-Type: image/jpeg\r\nContent-Length: 1234\r\n\r\n");
}

// The far end of a viewer's connection, read as a viewer reads it.
class FarEnd {
public:
    explicit FarEnd(platform::UniqueFd socket) : socket_(std::move(socket)) {}
    // Reads what has come within wait; false when the connection ended.
    bool Read(std::chrono::milliseconds wait) {
        pollfd ready{socket_.get(), POLLIN, 0};
        if (::poll(&ready, 1, int(wait.count())) <= 0) return true;
        char buffer[65536];
        const ssize_t got = ::recv(socket_.get(), buffer, sizeof buffer, MSG_DONTWAIT);
        if (got == 0) return false;
        if (got < 0) return true;
        std::string_view bytes(buffer, size_t(got));
        if (!headSeen_) {
            head_.append(bytes);
            const size_t end = head_.find("\r\n\r\n");
            if (end == std::string::npos) return true;
            headSeen_ = true;
            bytes = std::string_view(head_).substr(end + 4);
            parts.Feed(bytes);
            return true;
        }
        parts.Feed(bytes);
        return true;
    }
    // Bytes that have come and were not read.
    size_t Unread() const {
        int count = 0;
        return ::ioctl(socket_.get(), FIONREAD, &count) == 0 ? size_t(count) : 0;
    }
    stream_test::PartReader parts{std::string(kStreamBoundary)};

private:
    platform::UniqueFd socket_;
    std::string head_;
    bool headSeen_ = false;
};

class ViewerLoop : public testing::Test {
protected:
    void Start(const stream_limits& limits) {
        loop_.OnViewerGone([this] { ++gone_; });
        loop_.Start(limits);
    }
    // A viewer of the default request; returns its far end.
    FarEnd AddViewer() {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) throw std::runtime_error("socketpair");
        cmlib::connection served(platform::UniqueFd(ends[0]), 0, "test", nullptr);
        loop_.Add(MakeViewerSocket(std::move(served)), request_, StreamAnswerHead("test"));
        return FarEnd(platform::UniqueFd(ends[1]));
    }

    stream_request request_;
    std::atomic<int> joined_{0}, left_{0}, gone_{0};
    viewer_loop loop_{viewer_loop::group_events{[this](const stream_request&) { ++joined_; },
                                                [this](const std::string&) { ++left_; }}};
};

TEST_F(ViewerLoop, AViewerThatNeverReadsHoldsNoOtherBackAndIsDroppedWhenLate) {
    stream_limits limits;
    limits.sendTimeoutMs = 1500;
    Start(limits);
    FarEnd stalled = AddViewer(); // never read
    FarEnd reader = AddViewer();
    std::atomic<bool> delivering{true};
    const uint64_t kFrames = 60;
    std::thread producer([&] {
        // Each frame is larger than what a socket holds unread.
        for (uint64_t sequence = 1; sequence <= kFrames; ++sequence) {
            loop_.Deliver(request_.Key(), Frame(sequence, 512 * 1024));
            std::this_thread::sleep_for(10ms);
        }
        delivering = false;
    });
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline &&
           (delivering || reader.parts.frames.empty() || SequenceOf(reader.parts.frames.back()) != kFrames))
        ASSERT_TRUE(reader.Read(50ms));
    producer.join();
    ASSERT_TRUE(reader.parts.Problem().empty()) << reader.parts.Problem();
    ASSERT_FALSE(reader.parts.frames.empty());
    EXPECT_EQ(SequenceOf(reader.parts.frames.back()), kFrames);
    // Frames come in order, each whole; a slow moment skips some, never repeats one.
    for (size_t i = 1; i < reader.parts.frames.size(); ++i)
        EXPECT_LT(SequenceOf(reader.parts.frames[i - 1]), SequenceOf(reader.parts.frames[i]));
    for (const std::string& jpeg : reader.parts.frames) EXPECT_EQ(jpeg.size(), 512u * 1024);
    EXPECT_GE(reader.parts.frames.size(), kFrames / 4);

    // The one that never reads goes once its frame is late; its seat is given back.
    EXPECT_TRUE(stream_test::WaitUntilTrue([&] { return loop_.ViewersDropped() == 1; }, 5s));
    EXPECT_TRUE(stream_test::WaitUntilTrue([&] { return gone_ == 1 && left_ == 1; }, 1s));
    EXPECT_EQ(joined_, 2);
    loop_.Stop();
    EXPECT_EQ(gone_, 2);
}

// The bound on bytes in flight over all viewers: while one that never reads
// holds a frame, a frame that would pass the bound waits; once that viewer is
// gone its bytes are counted no more and the frame goes out.
TEST_F(ViewerLoop, BytesInFlightAreBoundedAndGivenBackWhenAViewerLeaves) {
    stream_limits limits;
    limits.maxBytesInFlight = 1 << 20;
    Start(limits);
    std::optional<FarEnd> stalled = AddViewer(); // never reads
    ASSERT_TRUE(stream_test::WaitUntilTrue([&] { return joined_ == 1; }, 2s));
    // Larger than the bound and than what the socket holds unread: it goes
    // out alone, and most of it stays in flight.
    loop_.Deliver(request_.Key(), Frame(1, 2 << 20));
    ASSERT_TRUE(stream_test::WaitUntilTrue([&] { return stalled->Unread() > 64 * 1024; }, 2s));
    FarEnd reader = AddViewer();
    const auto quiet = std::chrono::steady_clock::now() + 500ms;
    while (std::chrono::steady_clock::now() < quiet) ASSERT_TRUE(reader.Read(50ms));
    EXPECT_TRUE(reader.parts.frames.empty()) << "the bound holds while the first viewer's frame is in flight";

    stalled.reset();
    for (int i = 0; i < 100 && reader.parts.frames.empty(); ++i) ASSERT_TRUE(reader.Read(50ms));
    ASSERT_EQ(reader.parts.frames.size(), 1u) << reader.parts.Problem();
    EXPECT_EQ(SequenceOf(reader.parts.frames[0]), 1u);
    EXPECT_TRUE(stream_test::WaitUntilTrue([&] { return gone_ == 1; }, 2s));
}

TEST_F(ViewerLoop, AQuietStreamSendsOnlyLineBreaksToKeepAlive) {
    stream_limits limits;
    limits.keepAliveMs = 100;
    Start(limits);
    FarEnd viewer = AddViewer();
    loop_.Deliver(request_.Key(), Frame(1, 1000));
    const auto end = std::chrono::steady_clock::now() + 1200ms;
    while (std::chrono::steady_clock::now() < end) ASSERT_TRUE(viewer.Read(50ms));
    ASSERT_TRUE(viewer.parts.Problem().empty()) << viewer.parts.Problem();
    EXPECT_EQ(viewer.parts.frames.size(), 1u);
    EXPECT_GE(viewer.parts.KeepAlives(), 4u);
    EXPECT_LE(viewer.parts.KeepAlives(), 13u);

    // A frame after the quiet time still starts where a part may start.
    loop_.Deliver(request_.Key(), Frame(2, 1000));
    for (int i = 0; i < 40 && viewer.parts.frames.size() < 2; ++i) ASSERT_TRUE(viewer.Read(50ms));
    ASSERT_EQ(viewer.parts.frames.size(), 2u) << viewer.parts.Problem();
    EXPECT_EQ(SequenceOf(viewer.parts.frames[1]), 2u);
}

TEST_F(ViewerLoop, AViewerJoiningLaterGetsTheNewestFrameAtOnce) {
    Start(stream_limits{});
    FarEnd first = AddViewer();
    ASSERT_TRUE(stream_test::WaitUntilTrue([&] { return joined_ == 1; }, 2s));
    loop_.Deliver(request_.Key(), Frame(7, 100));
    for (int i = 0; i < 40 && first.parts.frames.empty(); ++i) ASSERT_TRUE(first.Read(50ms));
    FarEnd second = AddViewer();
    for (int i = 0; i < 40 && second.parts.frames.empty(); ++i) ASSERT_TRUE(second.Read(50ms));
    ASSERT_EQ(second.parts.frames.size(), 1u);
    EXPECT_EQ(SequenceOf(second.parts.frames[0]), 7u);
}

} // namespace
