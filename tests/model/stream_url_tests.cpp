#include "model/stream_url.h"

#include "model/protocol_table.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using testing::HasSubstr;

constexpr int kTsUdp = 1, kTsMulti = 2, kTsTcp = 3, kTsTcpPull = 4, kRtspUdp = 5, kRtspMulti = 6, kRtspTcp = 7,
              kCdsUdp = 8;

struct SourceRow {
    const char* text;
    int protocol;
    const char* host;
    int32_t port;
    const char* streamName;
};

TEST(StreamUrl, ReadsTheSourcesThatCamerasAndEncodersDocument)
{
    const SourceRow rows[] = {
        {"rtsp://10.0.0.5:554/stream1", kRtspTcp, "10.0.0.5", 554, "stream1"},
        {"rtsp://cam.example/live/main", kRtspTcp, "cam.example", 554, "live/main"},
        {"RTSP://Cam-2.local:8554/ch1?subtype=0&x=%20y", kRtspTcp, "Cam-2.local", 8554, "ch1?subtype=0&x=%20y"},
        {"rtsp://10.0.0.5", kRtspTcp, "10.0.0.5", 554, ""},
        {"rtsp://10.0.0.5:/s", kRtspTcp, "10.0.0.5", 554, "s"},
        {"rtsp://@10.0.0.5/s", kRtspTcp, "10.0.0.5", 554, "s"},
        {"rtspt://10.0.0.5:00554/s", kRtspTcp, "10.0.0.5", 554, "s"},
        {"  rtsp://10.0.0.5/s\r\n", kRtspTcp, "10.0.0.5", 554, "s"},
        {"udp://@239.1.1.1:1234", kTsMulti, "239.1.1.1", 1234, ""},
        {"udp://239.255.0.9:5000/", kTsMulti, "239.255.0.9", 5000, ""},
        {"udp://@224.0.0.1:1?pkt_size=1316", kTsMulti, "224.0.0.1", 1, ""},
        {"rtp://@239.1.1.1:5004", kTsMulti, "239.1.1.1", 5004, ""},
        {"udp://@:1234", kTsUdp, "", 1234, ""},
        {"udp://:65535", kTsUdp, "", 65535, ""},
        {"udp://0.0.0.0:9710", kTsUdp, "", 9710, ""},
        {"tcp://encoder.local:5000", kTsTcpPull, "encoder.local", 5000, ""},
        {"tcp://@:9710", kTsTcp, "", 9710, ""},
        {"tcp://0.0.0.0:9711?listen", kTsTcp, "", 9711, ""},
        {"tcp://0.0.0.0:9711?listen=1", kTsTcp, "", 9711, ""},
        // An "@" in the path names no user when no "/" follows it.
        {"rtsp://10.0.0.5/live@main", kRtspTcp, "10.0.0.5", 554, "live@main"},
        // Copied from a web page or a PDF: no-break, thin and ideographic
        // spaces, a zero-width space, a byte order mark.
        {"\xC2\xA0rtsp://10.0.0.5/s\xC2\xA0", kRtspTcp, "10.0.0.5", 554, "s"},
        {"\xEF\xBB\xBFudp://@239.1.1.1:1234\xE2\x80\x8B", kTsMulti, "239.1.1.1", 1234, ""},
        {"\xE3\x80\x80rtsp://h/B\xC3\xBChne\xE2\x80\x89\r\n", kRtspTcp, "h", 554, "B\xC3\xBChne"},
    };
    for (const SourceRow& row : rows) {
        SCOPED_TRACE(row.text);
        const StreamUrl url = readStreamUrl(row.text);
        ASSERT_EQ(url.reading, UrlReading::source) << url.refusal;
        EXPECT_EQ(url.protocol, row.protocol);
        EXPECT_EQ(url.host, row.host);
        EXPECT_EQ(url.port, row.port);
        EXPECT_EQ(url.streamName, row.streamName);
    }
    EXPECT_TRUE(readStreamUrl("rtsp://h/s").anyRtspVariant);
    EXPECT_FALSE(readStreamUrl("rtspt://h/s").anyRtspVariant);
}

TEST(StreamUrl, TextThatIsNoSingleUrlIsJustText)
{
    for (const char* text : {"", "10.0.0.5", "live/main", "rtsp:/10.0.0.5/s", "see rtsp://10.0.0.5/s", "://x",
                             "1rtsp://h/s", "rtsp://h/my stream", "rtsp://h/a\nrtsp://h/b", "C:\\streams\\a.ts",
                             "rtsp://h/my\xC2\xA0stream", "rtsp://h/\xFF"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(readStreamUrl(text).reading, UrlReading::notAUrl);
    }
}

struct RefusalRow {
    const char* text;
    const char* because;
};

TEST(StreamUrl, UrlsThatNoPresetCanHoldAreRefusedWithTheirReason)
{
    const std::string longHost(129, 'h');
    const std::string longPath = "rtsp://h/" + std::string(251, 's');
    const std::string longHostUrl = "tcp://" + longHost + ":5000";
    const RefusalRow rows[] = {
        {"rtsp://admin:secret@10.0.0.5/s", "no place for a user name and password"},
        {"rtsp://admin@10.0.0.5/s", "no place for a user name and password"},
        {"rtsp://user:p@ss@10.0.0.5/s", "no place for a user name and password"},
        {"tcp://user:pw@10.0.0.5:5000", "no place for a user name and password"},
        {"rtsp://[fe80::1]:554/s", "not IPv6 addresses"},
        {"udp://@[ff02::1]:1234", "not IPv6 addresses"},
        {"rtsp://fe80::1/s", "not IPv6 addresses"},
        {"srt://10.0.0.5:9000", "srt:// is not among the plug-in's protocols"},
        {"https://example.com/manual", "https:// is not among"},
        {"udp://10.0.0.9@239.1.1.1:1234", "Source-specific multicast"},
        {"udp://@239.1.1.1:1234?sources=10.0.0.9", "Source-specific multicast"},
        {"rtsp://10.0.0.5:65536/s", "port 65536 is out of range"},
        {"udp://@:0", "port 0 is out of range"},
        {"tcp://h:99999999999999999999", "out of range"},
        {"rtsp://10.0.0.5:55a/s", "\"55a\" is not a number"},
        {"udp://@239.1.1.1", "needs a port"},
        {"tcp://encoder", "needs a port"},
        {"udp://@10.0.0.5:1234", "not from \"10.0.0.5\""},
        {"udp://@239.1.1.256:1234", "not from"},
        {"rtp://@:5004", "must be a multicast group"},
        {"udp://@239.1.1.1:1234/feed", "has no path"},
        {"tcp://10.0.0.5:9710?listen", "listens on every address"},
        {"tcp://@10.0.0.5:9710", "listens on every address"},
        {"rtsp:///s", "names no host"},
        {"rtsp://cam%20a/s", "is not a host name"},
        {longHostUrl.c_str(), "longer than the 128 characters"},
        {longPath.c_str(), "longer than the 250 characters"},
    };
    for (const RefusalRow& row : rows) {
        SCOPED_TRACE(row.text);
        const StreamUrl url = readStreamUrl(row.text);
        EXPECT_EQ(url.reading, UrlReading::refused);
        EXPECT_THAT(url.refusal, HasSubstr(row.because));
    }
}

// Camera pages rarely percent-encode passwords. Wherever the password ends
// up, the URL is refused, and the refusal holds no piece of it.
TEST(StreamUrl, CredentialsAreFoundWhereverTheyStandAndNoPieceOfThemIsTold)
{
    const char* urls[] = {
        "rtsp://admin:Zq7/Xk9@10.0.0.5/stream1",
        "rtsp://admin:Zq7/Xk9@10.0.0.5",
        "rtsp://admin:Zq7?Xk9@cam/stream",
        "rtsp://admin:Zq7#Xk9@cam/stream",
        "rtsp://admin:Zq7@Xk9@cam/stream",
        "rtsp://admin:Zq7:Xk9@cam/stream",
        "rtsp://Zq7/Xk9@cam/stream",
        "rtspt://admin:Zq7/Xk9@[fe80::1]/s",
        "tcp://admin:Zq7/Xk9@10.0.0.5:5000",
        "udp://admin:Zq7/Xk9@239.1.1.1:1234",
        "srt://admin:Zq7/Xk9@10.0.0.5:9000",
    };
    for (const char* text : urls) {
        SCOPED_TRACE(text);
        const StreamUrl url = readStreamUrl(text);
        EXPECT_EQ(url.reading, UrlReading::refused);
        EXPECT_EQ(url.refusal.find("Zq7"), std::string::npos) << url.refusal;
        EXPECT_EQ(url.refusal.find("Xk9"), std::string::npos) << url.refusal;
    }
    EXPECT_THAT(readStreamUrl("rtsp://admin:Zq7/Xk9@10.0.0.5/stream1").refusal,
                HasSubstr("no place for a user name and password"));
}

// Characters that cannot be seen would reach the camera and make it answer
// "not found"; the refusal names them.
TEST(StreamUrl, InvisibleCharactersInsideAreRefusedByName)
{
    EXPECT_THAT(readStreamUrl("rtsp://cam\xE2\x80\x8B.local/s").refusal,
                HasSubstr("The host holds an invisible character (U+200B)"));
    EXPECT_THAT(readStreamUrl("tcp://10.0.0.5:50\xC2\xAD" "00").refusal, HasSubstr("host holds an invisible character (U+00AD)"));
    EXPECT_THAT(readStreamUrl("rtsp://cam/live\xE2\x80\x8Emain").refusal,
                HasSubstr("The stream name holds an invisible character (U+200E)"));
}

// A camera's address is typed or pasted as a URL is: the same rules for what
// cannot be seen and for a password, which no refusal repeats.
TEST(CameraAddress, TakesHostPortOrDeviceServiceWithTheRulesOfAPastedUrl)
{
    const CameraAddress host = readCameraAddress("\xE2\x80\x8B 10.1.0.23\xC2\xA0");
    EXPECT_TRUE(host.read);
    EXPECT_EQ(host.host, "10.1.0.23");
    EXPECT_EQ(host.port, 80);
    EXPECT_EQ(host.path, "/onvif/device_service");
    EXPECT_FALSE(host.serviceGiven);  // the camera's own answer may name its port
    const CameraAddress port = readCameraAddress("cam-2.local:8080");
    EXPECT_EQ(port.port, 8080);
    EXPECT_TRUE(port.serviceGiven);
    const CameraAddress url = readCameraAddress("HTTP://10.1.0.23/onvif/device");
    EXPECT_EQ(url.port, 80);
    EXPECT_EQ(url.path, "/onvif/device");
    EXPECT_TRUE(url.serviceGiven);

    for (const char* text : {"admin:Zq7/Xk9@10.0.0.5", "Zq7/Xk9@cam", "http://admin:Zq7Xk9@10.0.0.5:8080/onvif",
                             "10.0.0.5/onvif?user=Zq7@Xk9"}) {
        SCOPED_TRACE(text);
        const CameraAddress refused = readCameraAddress(text);
        EXPECT_FALSE(refused.read);
        EXPECT_THAT(refused.refusal, HasSubstr("no place for a user name and password"));
        EXPECT_EQ(refused.refusal.find("Zq7"), std::string::npos);
    }
    EXPECT_THAT(readCameraAddress("cam\xE2\x80\x8B.local").refusal, HasSubstr("invisible character (U+200B)"));
    EXPECT_THAT(readCameraAddress("https://10.0.0.5").refusal, HasSubstr("https://"));
    EXPECT_THAT(readCameraAddress("10.0.0.5:70000").refusal, HasSubstr("out of range"));
    EXPECT_THAT(readCameraAddress("fe80::1").refusal, HasSubstr("IPv6"));
    EXPECT_FALSE(readCameraAddress("  ").read);
}

TEST(StreamUrl, ApplyingSetsTheFieldsThroughTheSettersAndKeepsTheRtspVariant)
{
    StreamSettings preset;
    applyStreamUrl(preset, readStreamUrl("rtsp://10.0.0.5:8554/cam"));
    EXPECT_TRUE(preset.isChanged());
    EXPECT_EQ(preset.protocol(), kRtspTcp);
    for (int shared : {kRtspUdp, kRtspMulti, kRtspTcp}) {
        EXPECT_EQ(preset.endpoint(shared).host_, "10.0.0.5");
        EXPECT_EQ(preset.endpoint(shared).port_, 8554);
        EXPECT_EQ(preset.endpoint(shared).streamName_, "cam");
    }

    preset.selectProtocol(kRtspMulti);
    preset.clearChanged();
    applyStreamUrl(preset, readStreamUrl("rtsp://10.0.0.5:8554/cam"));
    EXPECT_EQ(preset.protocol(), kRtspMulti);
    EXPECT_FALSE(preset.isChanged()) << "the same values are no change";
    applyStreamUrl(preset, readStreamUrl("rtspt://10.0.0.5:8554/cam"));
    EXPECT_EQ(preset.protocol(), kRtspTcp);

    // Only the fields of the protocol change: TS over UDP keeps its host, and
    // shares the port with TS over TCP, not with Corvane Streaming.
    applyStreamUrl(preset, readStreamUrl("udp://@:6000"));
    EXPECT_EQ(preset.protocol(), kTsUdp);
    EXPECT_EQ(preset.endpoint(kTsTcp).port_, 6000);
    EXPECT_EQ(preset.endpoint(kCdsUdp).port_, 9710);
    EXPECT_EQ(preset.endpoint(kTsUdp).host_, "");

    const StreamSettings before = preset;
    applyStreamUrl(preset, readStreamUrl("rtsp://admin:pw@10.0.0.6/x"));
    applyStreamUrl(preset, readStreamUrl("plain text"));
    EXPECT_EQ(preset.protocol(), before.protocol());
    EXPECT_EQ(preset.endpoint(kRtspTcp).host_, "10.0.0.5");
}

TEST(StreamUrl, EachSourceWritesTheUrlThatReadsBackToIt)
{
    const char* urls[] = {
        "rtsp://10.0.0.5:554/stream1",
        "rtsp://cam.example:8554/live/main?channel=1&subtype=0",
        "rtsp://10.0.0.5:554/",
        "udp://@239.1.1.1:1234",
        "udp://@:9710",
        "tcp://encoder.local:5000",
        "tcp://0.0.0.0:9711?listen",
    };
    for (const char* written : urls) {
        SCOPED_TRACE(written);
        StreamSettings preset;
        applyStreamUrl(preset, readStreamUrl(written));
        EXPECT_EQ(sourceUrl(preset), written);
    }
}

TEST(StreamUrl, PresetsGiveThePlayersUrlOrNoneWhereNoPlayerReceives)
{
    StreamSettings preset;
    EXPECT_EQ(sourceUrl(preset), "");
    preset.selectProtocol(kCdsUdp);
    EXPECT_EQ(sourceUrl(preset), "");
    preset.selectProtocol(kTsMulti);
    EXPECT_EQ(sourceUrl(preset), "udp://@239.192.10.40:2000");
    preset.selectProtocol(kTsTcpPull);
    EXPECT_EQ(sourceUrl(preset), "tcp://192.168.0.10:5000");
    preset.selectProtocol(kTsTcp);
    EXPECT_EQ(sourceUrl(preset), "tcp://0.0.0.0:9710?listen");

    // Typed by hand: a leading slash, blanks, characters beyond ASCII and an
    // IPv6 address still make a URL that reads as one piece.
    preset.selectProtocol(kRtspUdp);
    preset.setStreamName("/my stream\t\xE9");
    EXPECT_EQ(sourceUrl(preset), "rtsp://192.168.0.10:554/my%20stream%09\xE9");
    preset.setHost("fe80::1");
    EXPECT_EQ(streamUrl(kRtspUdp, preset.endpoint(kRtspUdp)), "rtsp://[fe80::1]:554/my%20stream%09\xE9");
}

}  // namespace
