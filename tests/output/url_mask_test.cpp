// How an output URL is shown in messages: every form that FFmpeg accepts
// for a network protocol keeps its stream key, password and query values
// out of the text.
#include <gtest/gtest.h>

#include "output/url_mask.h"

namespace lumeno {
namespace {

struct MaskCase {
  const char* url;
  const char* shown;
};

void PrintTo(const MaskCase& c, std::ostream* os) { *os << '"' << c.url << '"'; }

class UrlMask : public ::testing::TestWithParam<MaskCase> {};

TEST_P(UrlMask, HidesTheSecretsOnly) { EXPECT_EQ(MaskUrl(GetParam().url), GetParam().shown); }

INSTANTIATE_TEST_SUITE_P(
    Urls, UrlMask,
    ::testing::Values(
        MaskCase{"rtmp://host/live/key", "rtmp://host/live/****"},
        MaskCase{"rtmp://127.0.0.1:1935/live/k3y", "rtmp://127.0.0.1:1935/live/****"},
        MaskCase{"rtmps://host/app/inst/key?token=a/b", "rtmps://host/app/inst/****?token=****"},
        MaskCase{"rtmp://host/live/key/", "rtmp://host/live/****"},
        MaskCase{"rtmp://host/", "rtmp://host/"},
        MaskCase{"rtmp://host", "rtmp://host"},
        // One slash, none, or backslashes: FFmpeg streams them all.
        MaskCase{"rtmp:/127.0.0.1:1935/live/key", "rtmp:/127.0.0.1:1935/live/****"},
        MaskCase{"rtmp:127.0.0.1:1935/live/key", "rtmp:127.0.0.1:1935/live/****"},
        MaskCase{"rtmp://h:1935\\live\\key", "rtmp://h:1935\\live\\****"},
        MaskCase{"rtmp://h\\live\\key", "rtmp://h\\live\\****"},
        // The stream name is all that follows the application, slashes and all.
        MaskCase{"rtmp://host/live/mp4:dir/key", "rtmp://host/live/****"},
        MaskCase{"rtmpe://host/app/inst/dir/key", "rtmpe://host/app/inst/****"},
        MaskCase{"rtmpt://host:80/ondemand/dir/key", "rtmpt://host:80/ondemand/****"},
        MaskCase{"rtmpte://host/app/inst/dir/key.flv", "rtmpte://host/app/inst/****"},
        MaskCase{"rtmpts://host/live/mp4:dir/key.mp4", "rtmpts://host/live/****"},
        MaskCase{"https://host/live/mp4:dir/key", "https://host/live/mp4:dir/****"},
        // Passwords, tokens for a user, query values and fragments.
        MaskCase{"rtmp://user:pass@host/live/key", "rtmp://user:****@host/live/****"},
        MaskCase{"rtmp://t0ken@host/live/key", "rtmp://****@host/live/****"},
        MaskCase{"rtmp://host?key", "rtmp://host?****"},
        MaskCase{"rtmp://host/app?slist=key&x=1&&y=", "rtmp://host/****?slist=****&x=****&&y="},
        MaskCase{"rtmp://host/live/key#part", "rtmp://host/live/****#****"},
        MaskCase{"srt://127.0.0.1:9000?streamid=#!::r=live/key,m=publish&passphrase=pass12345",
                 "srt://127.0.0.1:9000?streamid=****&passphrase=****"},
        // File names.
        MaskCase{"/videos/game/out.mp4", "/videos/game/out.mp4"},
        MaskCase{"file:///videos/out.flv", "file:///videos/out.flv"},
        MaskCase{"C:\\videos\\out.mp4", "C:\\videos\\out.mp4"},
        MaskCase{"", ""}));

}  // namespace
}  // namespace lumeno
